import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { TaskService } from '../../services/cloud-tasks';
import type { Project } from '../../services/projects';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { fakeAssetStore } from '../../test/assetStore';
import { readIgnoreList } from '../storyboard';
import { dispatchArtifactUpdated, type VideoClipModelOption } from '../workspace';
import { CLIP_FAILURE_INDEX_PATH, CLIP_INDEX_PATH } from './model/indexes';
import { clearSnapshot, getSnapshot, runtimeKey, updateSnapshot } from './runtime/snapshots';
import { clearLegacyMigrationAsked } from './section/LegacyMigrationDialog';
import { clearGroupListMemory } from './section/sectionModel';
import { ClipSectionPage, type ClipPageStore } from './VideoClipsSection';

// The video clips section over a tiny project in memory: three episodes (two confirmed, one whose
// groups were saved but not confirmed), a clip and a failure on record.

const PROJECT_DIR = '/p/demo';
const SECTION = { id: 'premium-pipeline-video-clips', title: '视频片段生成' };
const KEY = runtimeKey('p', SECTION.id);
const json = (value: unknown) => JSON.stringify(value, null, 2);
const shot = (id: string, duration: number) => ({ scene_number: id, duration, scene_title: id });
const confirmed = {
  current_signature: 'abc',
  current_mode: 'AI 帮我分组',
  current_generated_at: 5,
  confirmed_signature: 'abc',
  confirmed_mode: 'AI 帮我分组',
  confirmed_generated_at: 5,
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
const OPTION_KEY = 'svc::r2v_standard::reference::标准模型';

const projectFiles = (confirmation: unknown): Record<string, string> => ({
  'assets/script/voice_scenes_out_part01.json': json({ scenes: [shot('EP01_SC01', 3), shot('EP01_SC02', 2), shot('EP01_SC03', 4)] }),
  'assets/script/voice_scenes_out_part02.json': json({ scenes: [shot('EP02_SC01', 5)] }),
  'assets/script/voice_scenes_out_part03.json': json({ scenes: [shot('EP03_SC01', 6)] }),
  'assets/script/video_group_part01.json': json({ '1': { group: ['EP01_SC01', 'EP01_SC02'], reason: '同一场景' }, '2': ['EP01_SC03'] }),
  'assets/script/video_group_part02.json': json({ '1': ['EP02_SC01'] }),
  'assets/script/video_group_part03.json': json({ '1': ['EP03_SC01'] }),
  'assets/script/video_group_prompt_part02.json': json({ '1': { prompt: '人物走进房间', updated_at: 1 } }),
  'assets/script/video_group_confirmation.json': json(confirmation),
  [CLIP_INDEX_PATH]: json({ EP01_SC01: 'output/videos/EP01/GROUP01_5s.mp4' }),
  [CLIP_FAILURE_INDEX_PATH]: json({ 'EP01-1': { errorMessage: '生成超时' } }),
});
const CONFIRMATION = {
  parts: { '1': confirmed, '2': confirmed, '3': { current_signature: 'zzz', current_mode: 'AI 帮我分组', current_generated_at: 7 } },
};

function sectionStore(files: Record<string, string>) {
  const base = fakeAssetStore(files);
  const project = { id: 'p', projectPath: PROJECT_DIR, projectType: '', characterReferenceImageMode: '' } as unknown as Project;
  return Object.assign(base, {
    async get() {
      return project;
    },
    async listProjectDirectories() {
      return [];
    },
    async openLocalPath(path: string) {
      base.calls.push({ name: 'openLocalPath', args: [path] });
      return true;
    },
    async readProjectFileBundle(projectId: string, relativeDirs: string[], relativePaths: string[]) {
      base.calls.push({ name: 'readProjectFileBundle', args: [projectId, relativeDirs, relativePaths] });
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
type Store = ReturnType<typeof sectionStore>;

let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;

// jsdom lacks what the model list's pointer handling calls.
beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
});

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell({ label: 'project-workspace-p' });
  clearGroupListMemory();
  clearLegacyMigrationAsked();
  clearSnapshot(KEY);
  statuses = [];
  stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
});

afterEach(() => {
  stopStatus();
  clearSnapshot(KEY);
});

function renderSection(
  store: Store,
  options: VideoClipModelOption[] = [OPTION],
  taskService?: () => Promise<TaskService>,
  projectFields: Record<string, unknown> = {},
) {
  const project = { id: 'p', projectPath: PROJECT_DIR, projectType: '', projectName: '演示', ...projectFields } as unknown as Project;
  return render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <Toaster />
      <ClipSectionPage
        project={project}
        section={SECTION}
        stamps={{ storyboard: 0, videoGroups: 0 }}
        models={{ options, isLoading: false, error: null }}
        store={store as unknown as ClipPageStore}
        readIgnoreList={readIgnoreList}
        {...(taskService ? { taskService } : {})}
      />
    </UiLanguageProvider>,
  );
}

const cards = () => screen.queryAllByTestId('group-card').map((card) => card.getAttribute('data-group-id'));
const card = (id: string) => within(screen.getAllByTestId('group-card').find((entry) => entry.getAttribute('data-group-id') === id)!);
const shortcuts = () => within(screen.getByRole('navigation', { name: '分片' }));
// Each load starts with one bundle read of the script folder and the confirmation file.
const loads = (store: Store) =>
  store.calls.filter(
    (call) => call.name === 'readProjectFileBundle' && (call.args[2] as string[]).includes('assets/script/video_group_confirmation.json'),
  ).length;
const loaded = () => waitFor(() => expect(statuses.some((s) => s.message === '视频分组已加载')).toBe(true));

// A task service that notes each clip prompt it is sent and refuses it.
function refusingService() {
  const sent: string[] = [];
  const service = {
    projectCancelCheck: () => false,
    async submit_video_task_result(options: { input_params: { prompt: string } }) {
      sent.push(options.input_params.prompt);
      throw new Error('云端拒绝');
    },
  };
  return { sent, service: service as unknown as TaskService };
}

describe('video clips section', () => {
  it('shows skeletons, then the last confirmed episode as cards and reports the load', async () => {
    renderSection(sectionStore(projectFiles(CONFIRMATION)));
    expect(screen.getAllByTestId('card-skeleton')).toHaveLength(4);
    expect(screen.getAllByTestId('shortcut-skeleton')).toHaveLength(5);
    await loaded();
    expect(statuses.map((s) => [s.message, s.detail])).toContainEqual([
      '加载视频分组',
      'voice_scenes_out_part*.json / video_group_part*.json',
    ]);
    expect(statuses.map((s) => [s.message, s.detail])).toContainEqual(['视频分组已加载', '3 个分组｜1 个已生成']);
    // EP02 is the last confirmed episode; EP03 is listed as pending grouping.
    await waitFor(() => expect(cards()).toEqual(['EP02-1']));
    expect(screen.getByTestId('list-counts')).toHaveTextContent('3 个分组｜1 个已生成');
    expect(shortcuts().getByRole('button', { name: /EP01/ })).toHaveTextContent('EP011/2');
    expect(shortcuts().getByRole('button', { name: /EP03/ })).toHaveTextContent('EP03待分组');
    expect(screen.getByTestId('grouping-status')).toHaveTextContent('EP03 分组待确认');
  });

  it('the list header’s toggle says what it does: "收起" hides the controls above, "展开" brings them back', async () => {
    const user = userEvent.setup();
    renderSection(sectionStore(projectFiles(CONFIRMATION)));
    await loaded();
    const collapse = screen.getByRole('button', { name: '收起' });
    expect(collapse).toHaveAttribute('aria-expanded', 'true');
    expect(screen.getByTestId('grouping-status')).toBeInTheDocument();
    await user.click(collapse);
    expect(screen.queryByTestId('grouping-status')).toBeNull();
    const expand = screen.getByRole('button', { name: '展开' });
    expect(expand).toHaveAttribute('aria-expanded', 'false');
    await user.click(expand);
    expect(screen.getByTestId('grouping-status')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '收起' })).toBeInTheDocument();
  });

  it('a card whose last run failed shows the failure and cannot play; the episode still plays from the start', async () => {
    const user = userEvent.setup();
    renderSection(sectionStore(projectFiles(CONFIRMATION)));
    await loaded();
    await user.click(shortcuts().getByRole('button', { name: /EP01/ }));
    await waitFor(() => expect(cards()).toEqual(['EP01-1', 'EP01-2']));
    const failed = card('EP01-1');
    expect(failed.getByText('生成失败')).toBeInTheDocument();
    expect(failed.getByRole('button', { name: '播放视频' })).toBeDisabled();
    await waitFor(() => expect(failed.getByRole('button', { name: '从头播放 EP01 分片' })).toBeEnabled());
    expect(card('EP01-2').getByText('当前还没有视频')).toBeInTheDocument();
    expect(card('EP01-2').getByRole('button', { name: '播放视频' })).toBeDisabled();
  });

  it.each([
    ['no group file yet', {}],
    ['only an unsaved grouping', { parts: { '3': CONFIRMATION.parts['3'] } }],
  ])('with %s, "开始生成" is off and says why beside it; a saved grouping turns it on', async (_, confirmation) => {
    const files = projectFiles(confirmation);
    if (Object.keys(confirmation).length === 0) {
      for (const path of Object.keys(files)) if (path.includes('video_group_')) delete files[path];
    }
    const store = sectionStore(files);
    renderSection(store);
    await loaded();
    const start = screen.getByRole('button', { name: '开始生成' });
    expect(start).toBeDisabled();
    expect(start).toHaveAccessibleDescription('还没有可生成的分组：请先分组并保存分组方案');

    store.files['assets/script/video_group_part01.json'] = json({ '1': ['EP01_SC01'] });
    store.files['assets/script/video_group_confirmation.json'] = json(CONFIRMATION);
    act(() => dispatchArtifactUpdated({ projectId: 'p', artifact: 'video-groups', changedFiles: [] }));
    await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());
    expect(screen.queryByText('还没有可生成的分组：请先分组并保存分组方案')).toBeNull();
  });

  it('an unconfirmed episode asks for its grouping to be saved; a chosen group then another episode shows the whole episode', async () => {
    const user = userEvent.setup();
    const store = sectionStore(projectFiles(CONFIRMATION));
    const first = renderSection(store);
    await loaded();
    await user.click(shortcuts().getByRole('button', { name: /EP03/ }));
    expect(screen.getByText('请先保存当前分组方案')).toBeInTheDocument();
    expect(cards()).toEqual([]);

    await user.click(shortcuts().getByRole('button', { name: /EP01/ }));
    await user.click(shortcuts().getByRole('button', { name: '第二组' }));
    expect(cards()).toEqual(['EP01-2']);
    await user.click(shortcuts().getByRole('button', { name: /EP02/ }));
    expect(cards()).toEqual(['EP02-1']);
    await user.click(shortcuts().getByRole('button', { name: /EP01/ }));
    expect(cards()).toEqual(['EP01-1', 'EP01-2']);

    // The choice is remembered for the next visit of the section.
    await user.click(shortcuts().getByRole('button', { name: '第一组 ✓' }));
    first.unmount();
    statuses = [];
    renderSection(store);
    await loaded();
    await waitFor(() => expect(cards()).toEqual(['EP01-1']));
  });

  it('defers a reload while a run goes, shows a new clip at once, and reloads once the run ends', async () => {
    const store = sectionStore(projectFiles(CONFIRMATION));
    renderSection(store);
    await loaded();
    await waitFor(() => expect(cards()).toEqual(['EP02-1']));
    const before = loads(store);

    act(() => {
      updateSnapshot(KEY, { isGenerating: true, activeGroupTasks: [{ groupId: 'EP02-1', type: 'video', startedAt: Date.now() }] });
    });
    expect(card('EP02-1').getByText('正在生成中，请稍后')).toBeInTheDocument();
    store.files[CLIP_INDEX_PATH] = json({ EP01_SC01: 'output/videos/EP01/GROUP01_5s.mp4', EP02_SC01: 'output/videos/EP02/GROUP01_5s.mp4' });
    act(() => {
      dispatchArtifactUpdated({
        projectId: 'p',
        artifact: 'video-groups',
        videoResult: { profileId: 'standard-15s', sceneIds: ['EP02_SC01'], videoPath: 'output/videos/EP02/GROUP01_5s.mp4' },
      });
    });
    // The clip shows at once in the shortcuts, but the files are not read again while the run goes.
    await waitFor(() => expect(shortcuts().getByRole('button', { name: /EP02/ })).toHaveTextContent('EP021/1'));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(loads(store)).toBe(before);

    statuses = [];
    act(() => clearSnapshot(KEY));
    await loaded();
    expect(loads(store)).toBe(before + 1);
    expect(statuses.map((s) => s.detail)).toContain('3 个分组｜2 个已生成');
  });

  it('asks before stopping a run and before regenerating a group', async () => {
    const user = userEvent.setup();
    const store = sectionStore(projectFiles(CONFIRMATION));
    renderSection(store);
    await loaded();
    await waitFor(() => expect(card('EP02-1').getByRole('button', { name: '重新生成视频' })).toBeEnabled());

    await user.click(card('EP02-1').getByRole('button', { name: '重新生成视频' }));
    const regenerate = await screen.findByRole('alertdialog');
    expect(regenerate).toHaveTextContent('确认重新生成 EP02 · 第一组 · SC01 · 5秒 吗？');
    expect(regenerate).toHaveTextContent('新结果保存前会先把旧版本归档到同目录下的 history 文件夹。');
    await user.click(within(regenerate).getByRole('button', { name: '取消' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(store.calls.filter((call) => call.name === 'writeProjectTextFile')).toEqual([]);

    act(() => {
      updateSnapshot(KEY, { isGenerating: true, activeGroupTasks: [{ groupId: 'EP01-2', type: 'video', startedAt: Date.now() }] });
    });
    await user.click(screen.getByRole('button', { name: '停止生成' }));
    const stop = await screen.findByRole('alertdialog');
    expect(within(stop).getByText('是否确定停止视频生成?')).toBeInTheDocument();
    expect(stop).toHaveTextContent('本次已扣除的积分将无法退回。');
    await user.click(within(stop).getByRole('button', { name: '停止生成' }));
    expect(getSnapshot(KEY)).toMatchObject({ isGenerating: false, stopRequested: true, activeGroupTasks: [] });
    await waitFor(() => expect(screen.queryByRole('button', { name: '停止生成' })).toBeNull());
    expect(statuses.map((s) => s.message)).toContain('已请求停止当前视频片段生成');
  });

  it('the two episode pickers of the bar say which episodes they pick: for grouping and for generation', async () => {
    renderSection(sectionStore(projectFiles(CONFIRMATION)));
    await loaded();
    for (const [zone, label] of [
      ['选择分组方式', '分组分片'],
      ['视频生成', '生成分片'],
    ]) {
      const region = within(screen.getByRole('region', { name: zone }));
      expect(region.getByText(label)).toBeVisible();
      expect(region.getByRole('button', { name: `${label}：全部分片` })).toHaveTextContent('全部分片');
    }
  });

  it.each([
    ['portrait', { width: 720, height: 1280, aspectRatio: '9:16' }, '720 / 1280'],
    ['landscape', { width: 1280, height: 720, aspectRatio: '16:9' }, '1280 / 720'],
  ])('a %s project previews its clips in its own shape', async (_, videoResolution, aspect) => {
    const files = { ...projectFiles(CONFIRMATION), [CLIP_INDEX_PATH]: json({ EP02_SC01: 'output/videos/EP02/GROUP01_5s.mp4' }) };
    renderSection(sectionStore(files), [OPTION], undefined, { videoResolution });
    await loaded();
    const preview = await waitFor(() => card('EP02-1').getByRole('button', { name: /预览视频 EP02_SC01/ }));
    expect(preview.style.aspectRatio).toBe(aspect);
  });

  it('a group with more prop pictures than the model takes shows the merged prop board it will send, not a planned one', async () => {
    shell.answer('media_merge_images_contact_sheet', (args) => args.outputImage);
    const props = Array.from({ length: 11 }, (_, i) => `道具${i + 1}`);
    const files = {
      ...projectFiles(CONFIRMATION),
      'assets/script/voice_scenes_out_part02.json': json({ scenes: [{ ...shot('EP02_SC01', 5), props }] }),
      ...Object.fromEntries(props.map((name) => [`assets/props/prop_${name}.png`, 'png'])),
    };
    renderSection(sectionStore(files));
    await loaded();
    await waitFor(() => expect(shell.callsOf('media_merge_images_contact_sheet')).toHaveLength(1));
    const [merge] = shell.callsOf('media_merge_images_contact_sheet');
    expect(String(merge.outputImage)).toMatch(/^\/p\/demo\/assets\/props\/.+\.png$/);
    await waitFor(() =>
      expect(card('EP02-1').getAllByRole('button', { name: /打开参考文件 道具\d+ \+ 道具\d+/ }).length).toBeGreaterThan(0),
    );
    expect(card('EP02-1').queryAllByLabelText(/计划合并道具/)).toEqual([]);
  });

  it('opens the groups editor on the saved groups of every grouped episode', async () => {
    const user = userEvent.setup();
    renderSection(sectionStore(projectFiles(CONFIRMATION)));
    await loaded();
    await user.click(screen.getByRole('button', { name: '编辑分组' }));
    const editor = await screen.findByRole('dialog', { name: '编辑分组' });
    expect(editor).toHaveTextContent(/EP01.*EP02.*EP03/);
  });

  it('edits a group prompt: saved into the episode override file, the card highlighted and reloaded', async () => {
    const user = userEvent.setup();
    const store = sectionStore(projectFiles(CONFIRMATION));
    renderSection(store);
    await loaded();
    await waitFor(() => expect(card('EP02-1').getByRole('button', { name: '修改提示词' })).toBeEnabled());
    await user.click(card('EP02-1').getByRole('button', { name: '修改提示词' }));
    const body = await screen.findByLabelText<HTMLTextAreaElement>('提示词正文');
    await user.clear(body);
    await user.type(body, '人物停在门口');
    statuses = [];
    await user.click(screen.getByRole('button', { name: '保存提示词' }));
    await waitFor(() => expect(screen.queryByLabelText('提示词正文')).toBeNull());
    const saved = JSON.parse(store.files['assets/script/video_group_prompt_part02.json']) as Record<string, { prompt: string }>;
    expect(saved['1'].prompt).toContain('人物停在门口');
    await loaded();
    await waitFor(() => expect(card('EP02-1').getByText(/人物停在门口/)).toBeInTheDocument());
  });

  it('the prompt editor and a run take the override saved after the section loaded, not the loaded copy', async () => {
    const user = userEvent.setup();
    const store = sectionStore(projectFiles(CONFIRMATION));
    const { sent, service } = refusingService();
    renderSection(store, [OPTION], () => Promise.resolve(service));
    await loaded();
    await waitFor(() => expect(card('EP02-1').getByRole('button', { name: '修改提示词' })).toBeEnabled());
    const overrides = 'assets/script/video_group_prompt_part02.json';

    // Another window saves the group's prompt after this one loaded.
    store.files[overrides] = json({ '1': { prompt: '人物跑出房间', updated_at: 2 } });
    await user.click(card('EP02-1').getByRole('button', { name: '修改提示词' }));
    const body = await screen.findByLabelText<HTMLTextAreaElement>('提示词正文');
    await waitFor(() => expect(body.value).toContain('人物跑出房间'));
    expect(body.value).not.toContain('人物走进房间');
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByLabelText('提示词正文')).toBeNull());

    // And again before the run starts: the run sends what the file holds when it starts.
    await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());
    store.files[overrides] = json({ '1': { prompt: '人物坐在窗边', updated_at: 3 } });
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(sent).toHaveLength(1));
    expect(sent[0]).toContain('人物坐在窗边');
    expect(sent[0]).not.toMatch(/人物跑出房间|人物走进房间/);
  });

  it('a voice mapping that does not parse shows the cards but stops a run before anything is sent, naming it', async () => {
    const user = userEvent.setup();
    const mapping = 'assets/characters/voices/character_voice_mapping.json';
    const store = sectionStore({ ...projectFiles(CONFIRMATION), [mapping]: '{"character_voice_mapping": {"林月": ' });
    const { sent, service } = refusingService();
    renderSection(store, [OPTION], () => Promise.resolve(service));
    await loaded();
    await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() =>
      expect(screen.getByText(new RegExp(`参考信息所需的文件无法读取.*${mapping.replace(/\./g, '\\.')}`))).toBeInTheDocument(),
    );
    expect(sent).toEqual([]);
    expect(store.files[mapping]).toBe('{"character_voice_mapping": {"林月": ');
  });

  it.each([
    ['开始生成', false],
    ['重新生成视频', true],
  ])(
    'a run reads its references when it starts: a file unreadable since the page loaded fine stops "%s" before anything is sent or written, naming it',
    async (_name, fromCard) => {
      const user = userEvent.setup();
      const mapping = 'assets/characters/voices/character_voice_mapping.json';
      const store = sectionStore({ ...projectFiles(CONFIRMATION), [mapping]: json({ character_voice_mapping: {} }) });
      const { sent, service } = refusingService();
      renderSection(store, [OPTION], () => Promise.resolve(service));
      await loaded();
      await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());
      expect(screen.queryByText(/此处按空白显示/)).toBeNull();

      // The mapping cannot be read any more: the page still shows what it loaded.
      const read = store.readProjectTextFile.bind(store);
      store.readProjectTextFile = async (projectId: string, path: string) => {
        if (path === mapping) throw new Error('Permission denied');
        return read(projectId, path);
      };
      const before = store.calls.length;
      if (fromCard) {
        await user.click(card('EP02-1').getByRole('button', { name: '重新生成视频' }));
        await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: '确定' }));
      } else {
        await user.click(screen.getByRole('button', { name: '开始生成' }));
      }
      await waitFor(() =>
        expect(
          screen.getByText(new RegExp(`参考信息所需的文件无法读取.*${mapping.replace(/\./g, '\\.')}.*Permission denied`)),
        ).toBeInTheDocument(),
      );
      expect(sent).toEqual([]);
      expect(store.calls.slice(before).filter((call) => /write|move|download/i.test(call.name))).toEqual([]);
      expect(statuses.some((s) => s.state === 'error' && s.message === '视频片段生成失败')).toBe(true);
    },
  );

  it.each([
    ['the confirmation file', 'assets/script/video_group_confirmation.json'],
    ["a target episode's group file", 'assets/script/video_group_part02.json'],
    ['a storyboard file', 'assets/script/voice_scenes_out_part01.json'],
  ])(
    'a run reads the episode states and shots it prepares from when it starts: %s unreadable since the page loaded stops it before anything is written or sent, naming it',
    async (_name, path) => {
      const user = userEvent.setup();
      const store = sectionStore(projectFiles(CONFIRMATION));
      const { sent, service } = refusingService();
      renderSection(store, [OPTION], () => Promise.resolve(service));
      await loaded();
      await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());

      const read = store.readProjectTextFile.bind(store);
      store.readProjectTextFile = async (projectId: string, relativePath: string) => {
        if (relativePath === path) throw new Error('Permission denied');
        return read(projectId, relativePath);
      };
      const before = store.calls.length;
      await user.click(screen.getByRole('button', { name: '开始生成' }));
      await waitFor(() =>
        expect(
          screen.getByText(new RegExp(`本次生成所需的文件无法读取.*${path.replace(/\./g, '\\.')}.*Permission denied`)),
        ).toBeInTheDocument(),
      );
      expect(sent).toEqual([]);
      expect(store.calls.slice(before).filter((call) => /write|move|download|delete/i.test(call.name))).toEqual([]);
      expect(statuses.some((s) => s.state === 'error' && s.message === '视频片段生成失败')).toBe(true);
    },
  );

  it('a run takes the episode states on disk when it starts: an episode unsaved since the page loaded it confirmed stops the run', async () => {
    const user = userEvent.setup();
    const store = sectionStore(projectFiles(CONFIRMATION));
    const { sent, service } = refusingService();
    renderSection(store, [OPTION], () => Promise.resolve(service));
    await loaded();
    await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());
    expect(cards()).toContain('EP02-1');

    // EP02 was regrouped elsewhere and not saved: the page still shows it confirmed.
    store.files['assets/script/video_group_confirmation.json'] = json({
      parts: { ...CONFIRMATION.parts, '2': { current_signature: 'new', current_mode: 'AI 帮我分组', current_generated_at: 9 } },
    });
    const before = store.calls.length;
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(screen.getByText(/请先保存当前分组方案：/)).toBeInTheDocument());
    expect(sent).toEqual([]);
    expect(store.calls.slice(before).filter((call) => /write|move|download|delete/i.test(call.name))).toEqual([]);
  });

  it('"跳过已有" skips the groups whose clips the index names when the run starts, not those the page could show', async () => {
    const user = userEvent.setup();
    // The clip index does not parse while the page loads: the cards show no clips, and say why.
    const store = sectionStore({ ...projectFiles(CONFIRMATION), [CLIP_INDEX_PATH]: '{"EP01_SC01": ' });
    const { sent, service } = refusingService();
    renderSection(store, [OPTION], () => Promise.resolve(service));
    await loaded();
    expect(screen.getByRole('status', { name: '未能读取的文件' })).toHaveTextContent(CLIP_INDEX_PATH);
    await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());

    // Mended before the run: EP02's only shot has its clip, so its group is skipped as made.
    store.files[CLIP_INDEX_PATH] = json({ EP02_SC01: 'output/videos/EP02/GROUP01_5s.mp4' });
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    // EP02's group is the one with a prompt: nothing is left to generate, and nothing is sent.
    await waitFor(() => expect(screen.getByText('当前没有可生成的分组任务')).toBeInTheDocument());
    expect(sent).toEqual([]);
    expect(store.files[CLIP_FAILURE_INDEX_PATH]).toBe(projectFiles(CONFIRMATION)[CLIP_FAILURE_INDEX_PATH]);
  });

  it("a tile's voice button opens the role's voice file, never a path made of the voice source label", async () => {
    const user = userEvent.setup();
    const files = {
      ...projectFiles(CONFIRMATION),
      'assets/script/voice_scenes_out_part02.json': json({
        scenes: [{ ...shot('EP02_SC01', 5), characters: ['林晚'], voice_content: '你好', narrator_instructions: '林晚' }],
      }),
      'assets/characters/林晚.png': 'png',
      'assets/characters/voices/林晚.mp3': 'mp3',
      'assets/characters/voices/character_voice_mapping.json': json({ character_voice_mapping: { 林晚: { voice_source: '音色文件' } } }),
    };
    const store = sectionStore(files);
    renderSection(store);
    await loaded();
    const voice = await waitFor(() => card('EP02-1').getAllByRole('button', { name: '播放音色 林晚' })[0]);
    await user.click(voice);
    const opened = () => store.calls.filter((call) => call.name === 'openLocalPath').map((call) => call.args[0]);
    await waitFor(() => expect(opened()).toEqual([`${PROJECT_DIR}/assets/characters/voices/林晚.mp3`]));
  });

  it('"恢复系统提示词" stores the system prompt and highlights the prompt panel', async () => {
    const user = userEvent.setup();
    const store = sectionStore(projectFiles(CONFIRMATION));
    renderSection(store);
    await loaded();
    const restore = await waitFor(() => {
      const button = card('EP02-1').getByRole('button', { name: '恢复系统提示词' });
      expect(button).toBeEnabled();
      return button;
    });
    expect(document.querySelector('[data-highlighted]')).toBeNull();
    await user.click(restore);
    await waitFor(() => expect(document.querySelector('[data-group-id="EP02-1"] [data-highlighted]')).not.toBeNull());
    const saved = JSON.parse(store.files['assets/script/video_group_prompt_part02.json']) as Record<string, { prompt: string }>;
    expect(saved['1'].prompt).not.toBe('人物走进房间');
  });

  it('groups join a generating run while it has room: refused while its own groups still wait, then sent beside it', async () => {
    const user = userEvent.setup();
    const store = sectionStore(projectFiles(CONFIRMATION));
    const { sent, service } = refusingService();
    renderSection(store, [OPTION], () => Promise.resolve(service));
    await loaded();
    const start = screen.getByRole('button', { name: '开始生成' });
    await waitFor(() => expect(start).toBeEnabled());

    // Another run generates EP01's second group and still has groups to submit.
    act(() => {
      updateSnapshot(KEY, {
        isGenerating: true,
        pendingGroupCount: 2,
        activeGroupTasks: [{ groupId: 'EP01-2', type: 'video', startedAt: Date.now() }],
      });
    });
    expect(screen.getByRole('button', { name: '停止生成' })).toBeInTheDocument();
    expect(start).toBeEnabled();
    await user.click(start);
    expect(await screen.findByText('批量视频片段生成仍有待发起分组，请稍后再追加')).toBeInTheDocument();
    expect(sent).toEqual([]);

    // Every group of that run submitted: EP02's group goes beside the running one.
    act(() => {
      updateSnapshot(KEY, { pendingGroupCount: 0 });
    });
    await waitFor(() => expect(start).toBeEnabled());
    await user.click(start);
    await waitFor(() => expect(sent).toHaveLength(1));
    expect(sent[0]).toContain('人物走进房间');
  });

  it('"上一组" into another episode opens that group with its candidates and, in tail-frame mode, the tail-frame slot', async () => {
    const user = userEvent.setup();
    const files = {
      ...projectFiles(CONFIRMATION),
      'assets/script/voice_scenes_out_part01.json': json({
        scenes: [shot('EP01_SC01', 3), shot('EP01_SC02', 2), { ...shot('EP01_SC03', 4), characters: ['林晚'] }],
      }),
      'assets/characters/林晚.png': 'png',
      // EP01's second group uses none of its system references: 林晚 is left as a candidate.
      'assets/script/video_group_prompt_part01.json': json({
        '2': {
          prompt: '雨夜',
          reference_asset_infos: [],
          reference_selection_manual: true,
          reference_selection_touched: true,
          updated_at: 1,
        },
      }),
    };
    renderSection(sectionStore(files));
    await loaded();
    await user.click(screen.getByRole('switch', { name: '尾帧连续' }));
    await waitFor(() => expect(card('EP02-1').getByRole('button', { name: '修改提示词' })).toBeEnabled());
    await user.click(card('EP02-1').getByRole('button', { name: '修改提示词' }));
    const editor = await screen.findByRole('dialog');
    await waitFor(() => expect(within(editor).getByLabelText<HTMLTextAreaElement>('提示词正文').value).toContain('人物走进房间'));
    // The first group of its episode has no earlier clip to follow.
    expect(within(editor).queryByText('自动参考 · 上一 GROUP 尾帧')).toBeNull();

    await user.click(within(editor).getByRole('button', { name: '上一组' }));
    await waitFor(() => expect(within(editor).getByLabelText<HTMLTextAreaElement>('提示词正文').value).toContain('雨夜'));
    expect(within(editor).getByText('自动参考 · 上一 GROUP 尾帧')).toBeInTheDocument();
    expect(within(editor).getByText(/未采用的参考（1/)).toBeInTheDocument();
    // The slot takes one of the images although no reference is enabled.
    expect(editor).toHaveTextContent('图片 1/9');
  });

  it('the model list shows each option with its icon, description and service · task code · mode line; the closed list its name', async () => {
    const user = userEvent.setup();
    const second: VideoClipModelOption = {
      ...OPTION,
      name: '竖屏模型',
      description: '',
      subtitle: '适合短剧',
      task_code: 'r2v_portrait',
      mode: '',
      profile_id: 'standard-15s',
    };
    renderSection(sectionStore(projectFiles(CONFIRMATION)), [{ ...OPTION, description: '画面稳定，适合叙事' }, second]);
    await loaded();
    const picker = screen.getByRole('combobox', { name: '视频模型' });
    expect(picker).toHaveTextContent('标准模型');
    expect(picker).not.toHaveTextContent('svc');
    await user.click(picker);
    const first = await screen.findByRole('option', { name: /标准模型/ });
    expect(first.querySelector('img')).not.toBeNull();
    expect(first).toHaveTextContent('画面稳定，适合叙事');
    expect(first).toHaveTextContent('svc · r2v_standard · reference');
    const other = screen.getByRole('option', { name: /竖屏模型/ });
    expect(other).toHaveTextContent('适合短剧');
    expect(other).toHaveTextContent('svc · r2v_portrait');
    expect(other).not.toHaveTextContent('r2v_portrait ·');
  });

  it.each([
    ['nothing recorded: the first option is stored', { needs_regroup_parts: [] }, OPTION_KEY],
    ['groups recorded: the file keeps its value', CONFIRMATION, undefined],
    ['a regroup recorded: the file keeps its value', { needs_regroup_parts: [2] }, undefined],
  ])('model choice — %s', async (_, confirmation, stored) => {
    const store = sectionStore(projectFiles(confirmation));
    renderSection(store);
    await loaded();
    const file = JSON.parse(store.files['assets/script/video_group_confirmation.json']) as Record<string, unknown>;
    expect(file.selected_video_service_value).toBe(stored);
    expect(screen.getByRole('combobox', { name: '视频模型' })).toHaveTextContent('标准模型');
  });
});
