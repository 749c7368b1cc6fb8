import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { TaskService } from '../../services/cloud-tasks';
import type { Project } from '../../services/projects';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { fakeAssetStore } from '../../test/assetStore';
import { readIgnoreList } from '../storyboard';
import type { VideoClipModelOption } from '../workspace';
import { CLIP_FAILURE_INDEX_PATH } from './model/indexes';
import { clearSnapshot, runtimeKey } from './runtime/snapshots';
import { clearLegacyMigrationAsked } from './section/LegacyMigrationDialog';
import { clearGroupListMemory } from './section/sectionModel';
import { ClipSectionPage, type ClipPageStore } from './VideoClipsSection';

// A run that needs local preparation: EP01's one group has four speakers for three audio slots,
// so the run stops at the preparation dialog; its synthesis goes through the shell, and
// "生成视频" runs the remembered group with preparation done. EP02 is the episode on screen, so
// the cards' own plans make no video of EP01's speakers.

const SECTION = { id: 'premium-pipeline-video-clips', title: '视频片段生成' };
const ROLES = ['甲', '乙', '丙', '丁'];
const json = (value: unknown) => JSON.stringify(value, null, 2);
const confirmed = {
  current_signature: 'a',
  current_mode: 'AI 帮我分组',
  confirmed_signature: 'a',
  confirmed_mode: 'AI 帮我分组',
  confirmed_at: 6,
};
const OPTION: VideoClipModelOption = {
  name: '标准模型',
  subtitle: '',
  description: '',
  service: 'svc',
  task_code: 'r2v_standard',
  mode: 'reference',
  profile_id: 'standard-15s',
};

const speakingShot = (id: string, role: string) => ({
  scene_number: id,
  duration: 3,
  characters: [role],
  voice_content: '台词',
  narrator_instructions: role,
});

const files = (second = true): Record<string, string> => ({
  'assets/script/voice_scenes_out_part01.json': json({
    scenes: ROLES.map((role, i) => speakingShot(`EP01_SC0${i + 1}`, role)),
  }),
  ...(second
    ? {
        'assets/script/voice_scenes_out_part02.json': json({ scenes: [{ scene_number: 'EP02_SC01', duration: 5 }] }),
        'assets/script/video_group_part02.json': json({ '1': ['EP02_SC01'] }),
      }
    : {}),
  'assets/script/video_group_part01.json': json({ '1': ['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP01_SC04'] }),
  'assets/script/video_group_prompt_part01.json': json({ '1': { prompt: '四人争吵', updated_at: 1 } }),
  'assets/script/video_group_confirmation.json': json({ parts: { '1': confirmed, '2': confirmed } }),
  ...Object.fromEntries(
    ROLES.flatMap((role) => [
      [`assets/characters/${role}.png`, 'png'],
      [`assets/characters/voices/${role}.mp3`, 'mp3'],
    ]),
  ),
});

function sectionStore(projectDir: string, second = true) {
  const base = fakeAssetStore(files(second));
  const project = { id: 'p', projectPath: projectDir, projectType: '', characterReferenceImageMode: 'main_only' } as unknown as Project;
  return Object.assign(base, {
    get: async () => project,
    listProjectDirectories: async () => [],
    openLocalPath: async () => true,
    async readProjectFileBundle(_projectId: string, relativeDirs: string[], relativePaths: string[]) {
      const filesByDirectory = Object.fromEntries(
        relativeDirs.map((dir) => [
          dir,
          Object.keys(base.files)
            .filter((path) => path.startsWith(`${dir}/`) && !path.slice(dir.length + 1).includes('/'))
            .map((path) => path.slice(dir.length + 1)),
        ]),
      );
      const textByPath = Object.fromEntries(relativePaths.filter((path) => path in base.files).map((path) => [path, base.files[path]]));
      return { filesByDirectory, textByPath };
    },
  });
}

let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;
let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell({ label: 'project-workspace-p' });
  shell.answer('media_create_reference_video_from_image_and_audio', (args) => args.outputVideo);
  shell.answer('media_extract_first_frame', (args) => args.outputImage);
  shell.answer('media_get_duration', { duration: 4 });
  clearGroupListMemory();
  clearLegacyMigrationAsked();
  clearSnapshot(runtimeKey('p', SECTION.id));
  statuses = [];
  stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
});

afterEach(() => {
  stopStatus();
  clearSnapshot(runtimeKey('p', SECTION.id));
});

type Store = ReturnType<typeof sectionStore>;

function renderSection(projectDir: string, store: Store, taskService?: () => Promise<TaskService>) {
  return render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <ClipSectionPage
        project={{ id: 'p', projectPath: projectDir, projectType: '', projectName: '演示' } as unknown as Project}
        section={SECTION}
        stamps={{ storyboard: 0, videoGroups: 0 }}
        models={{ options: [OPTION], isLoading: false, error: null }}
        store={store as unknown as ClipPageStore}
        readIgnoreList={readIgnoreList}
        {...(taskService ? { taskService } : {})}
      />
    </UiLanguageProvider>,
  );
}

const loaded = () => waitFor(() => expect(statuses.some((s) => s.message === '视频分组已加载')).toBe(true));
const SYNTHESIS = 'media_create_reference_video_from_image_and_audio';

describe('local reference videos of the shown plans', () => {
  it('makes a planned video once, adds it to the index and plans with it', async () => {
    const projectDir = '/p/plans-once';
    const store = sectionStore(projectDir, false);
    shell.answer(SYNTHESIS, (args) => {
      store.files[String(args.outputVideo).slice(projectDir.length + 1)] = 'mp4';
      return args.outputVideo;
    });
    const user = userEvent.setup();
    renderSection(projectDir, store);
    await loaded();
    await waitFor(() => expect(shell.callsOf(SYNTHESIS)).toHaveLength(1));
    const card = await screen.findByTestId('group-card');
    // The plan is computed with the new video: no error, and the speaker's video among the references.
    await waitFor(() => expect(within(card).queryByText('正在计算实际提交素材…')).toBeNull());
    expect(card).not.toHaveTextContent('本地角色参考视频合成失败');
    expect(card).not.toHaveTextContent('参考机制计算失败');
    expect(card).not.toHaveTextContent('参考素材超限');

    statuses = [];
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await loaded();
    // Planned again (the card's actions open once planning ends), with no second video.
    await waitFor(() => expect(within(screen.getByTestId('group-card')).getByRole('button', { name: '重新生成视频' })).toBeEnabled());
    expect(shell.callsOf(SYNTHESIS)).toHaveLength(1);
  });

  it('remembers a failed video: its groups show the failure and it is not tried again', async () => {
    const projectDir = '/p/plans-failed';
    const store = sectionStore(projectDir, false);
    shell.answer(SYNTHESIS, () => Promise.reject(new Error('编码器崩溃')));
    const user = userEvent.setup();
    renderSection(projectDir, store);
    await loaded();
    const card = await screen.findByTestId('group-card');
    await waitFor(() => expect(card).toHaveTextContent('本地角色参考视频合成失败：编码器崩溃'));
    expect(shell.callsOf(SYNTHESIS)).toHaveLength(1);

    statuses = [];
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await loaded();
    await waitFor(() => expect(screen.getByTestId('group-card')).toHaveTextContent('本地角色参考视频合成失败：编码器崩溃'));
    expect(shell.callsOf(SYNTHESIS)).toHaveLength(1);
  });
});

describe('a run needing local preparation', () => {
  it('opens the preparation dialog, synthesises its video and resumes the remembered group from "生成视频"', async () => {
    const user = userEvent.setup();
    const projectDir = '/p/prepare-dialog';
    const store = sectionStore(projectDir);
    let services = 0;
    const taskService = () => {
      services += 1;
      return Promise.resolve({} as TaskService);
    };
    renderSection(projectDir, store, taskService);
    await loaded();
    const start = screen.getByRole('button', { name: '开始生成' });
    await waitFor(() => expect(start).toBeEnabled());
    await user.click(start);

    const dialog = await screen.findByRole('dialog', { name: /生成前参考优化/ });
    await waitFor(() => expect(within(dialog).getByRole('button', { name: '生成视频' })).toBeEnabled());
    const made = shell.callsOf('media_create_reference_video_from_image_and_audio');
    expect(made).toHaveLength(1);
    expect(String(made[0].outputVideo)).toMatch(/^\/p\/prepare-dialog\/assets\/characters\/videos\/.+\.mp4$/);
    expect(store.files[CLIP_FAILURE_INDEX_PATH]).toBeUndefined();

    await user.click(within(dialog).getByRole('button', { name: '生成视频' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: /生成前参考优化/ })).toBeNull());
    // The run went on with EP01's group (the fake service fails it) and did not prepare again.
    await waitFor(() => expect(store.files[CLIP_FAILURE_INDEX_PATH]).toBeDefined());
    expect(Object.keys(JSON.parse(store.files[CLIP_FAILURE_INDEX_PATH]) as object)).toEqual(['EP01-1']);
    expect(services).toBe(2);
    expect(screen.queryByRole('dialog', { name: /生成前参考优化/ })).toBeNull();
    expect(shell.callsOf('media_create_reference_video_from_image_and_audio')).toHaveLength(1);
  });
});
