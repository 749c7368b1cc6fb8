import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { Project } from '../../services/projects';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell } from '../../shell/testing';
import { fakeAssetStore } from '../../test/assetStore';
import { CLIP_INDEX_PATH } from './model/indexes';
import { reloadSupplementSections, resetSupplementRuntime } from './supplement/data/runtime';
import { TASKS_PATH, supplementGroupKey } from './supplement/model/files';
import type { SupplementGroup } from './supplement/model/groups';
import { runningEntryId, type RunningEntry } from './supplement/model/taskRecords';
import { clearSupplementListMemory } from './supplement/section/sectionModel';
import type { SupplementSync } from './supplement/section/useSupplementSection';
import { SupplementSectionPage, type SupplementSectionPageProps } from './SupplementSection';

// The clip revision section over a tiny project in memory: episode 1 with a revised group and a
// group whose generation a previous window left running, episode 2 with one untouched group.

const PROJECT_DIR = '/p/demo';
const SECTION = { id: 'premium-pipeline-supplement', title: '补镜头' };
const json = (value: unknown) => JSON.stringify(value, null, 2);
const shot = (id: string) => ({ scene_number: id, scene_title: id, duration: 3 });
const FIRST = supplementGroupKey(['EP01_SC01', 'EP01_SC02']);
const SECOND = supplementGroupKey(['EP01_SC03']);
const REVISION = 'output/videos/reference_video_clips/EP01/supplement/EP01_SC01_SC02.mp4';

const projectFiles = (): Record<string, string> => ({
  'assets/script/voice_scenes_out_part01.json': json({ chapters: [{ scenes: [shot('EP01_SC01'), shot('EP01_SC02'), shot('EP01_SC03')] }] }),
  'assets/script/voice_scenes_out_part02.json': json({ chapters: [{ scenes: [shot('EP02_SC01')] }] }),
  'assets/script/video_group_part01.json': json({ '1': { group: ['EP01_SC01', 'EP01_SC02'] }, '2': ['EP01_SC03'] }),
  'assets/script/video_group_part02.json': json({ '1': ['EP02_SC01'] }),
  [TASKS_PATH]: json({
    [FIRST]: {
      tasks: {
        task_a: {
          status: 'success',
          output_path: REVISION,
          selected_scene_ids: ['EP01_SC01', 'EP01_SC02'],
          updated_at: '2026-01-02 10:00:00',
        },
      },
    },
    [SECOND]: {
      tasks: { task_b: { status: 'running', task_no: 'T-9', selected_scene_ids: ['EP01_SC03'], updated_at: '2026-01-03 09:00:00' } },
    },
  }),
  [CLIP_INDEX_PATH]: json({ EP01_SC01: 'output/videos/EP01/GROUP01.mp4' }),
});

function sectionStore(files: Record<string, string>) {
  const base = fakeAssetStore(files);
  return Object.assign(base, {
    async get() {
      return { id: 'p', projectPath: PROJECT_DIR } as Project;
    },
    async listProjectDirectories() {
      return [];
    },
    async readProjectFileBundle(): Promise<never> {
      throw new Error('no bundle');
    },
    async openLocalPath(path: string) {
      base.calls.push({ name: 'openLocalPath', args: [path] });
      return true;
    },
  });
}
type Store = ReturnType<typeof sectionStore>;

const project = (resolution = { width: 1280, height: 720, aspectRatio: '16:9' }) =>
  ({ id: 'p', projectPath: PROJECT_DIR, projectName: '演示', videoResolution: resolution }) as unknown as Project;

let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;

beforeEach(() => {
  installFakeShell({ label: 'project-workspace-p' });
  clearSupplementListMemory();
  statuses = [];
  stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
});

afterEach(() => {
  stopStatus();
  vi.useRealTimers();
  resetSupplementRuntime();
});

function page(store: Store, props: Partial<SupplementSectionPageProps> = {}) {
  return (
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <Toaster />
      <SupplementSectionPage
        project={project()}
        section={SECTION}
        models={{ options: [], isLoading: false, error: null }}
        store={store}
        extractThumbnail={async () => ''}
        {...props}
      />
    </UiLanguageProvider>
  );
}

const cards = () => screen.queryAllByTestId('supplement-card');
const card = (label: string) => screen.getByRole('article', { name: label });
const episodeButton = (name: RegExp) => screen.getByRole('button', { name });

// A sync that only notes which records it was asked about.
function recordingSync() {
  const asked: string[][] = [];
  const sync: SupplementSync = async (entries) => {
    asked.push(entries.map((entry) => entry.recordId));
    return false;
  };
  return { asked, sync };
}

// A generation of the first group that this window started.
const ownGeneration = (): RunningEntry => ({
  id: runningEntryId(FIRST, 'task_new'),
  recordId: 'task_new',
  groupKey: FIRST,
  status: 'running',
  statusText: '',
  outputPath: '',
  taskNo: '',
  selectedSceneIds: ['EP01_SC01'],
  updatedAt: '2026-01-04 09:00:00',
});

describe('SupplementSectionPage', () => {
  it('shows every group as a card with its state, counts and actions, and the episode column', async () => {
    const played: [string, string][] = [];
    const opened: SupplementGroup[] = [];
    const store = sectionStore(projectFiles());
    render(
      page(store, {
        playVideo: async (path, title) => void played.push([path, title]),
        onOpenGroup: (group) => void opened.push(group),
        renderDialog: (group, close) => (
          <div role="dialog" aria-label={`dialog ${group.id}`}>
            <button type="button" onClick={close}>
              close
            </button>
          </div>
        ),
      }),
    );

    await waitFor(() => expect(cards()).toHaveLength(3));
    expect(screen.getByRole('heading', { name: '视频分组' })).toBeInTheDocument();
    expect(screen.getByTestId('supplement-running')).toHaveTextContent('当前有 1 个生成中的视频任务');
    expect(episodeButton(/^EP01/)).toHaveTextContent('已补 1/2');
    expect(episodeButton(/^EP02/)).toHaveTextContent('已补 0/1');

    const revised = within(card('EP01 第一组'));
    expect(revised.getByText('已补 2 个')).toBeInTheDocument();
    expect(revised.getByText('SC01、SC02')).toBeInTheDocument();
    expect(revised.getByText('EP01_SC01, EP01_SC02')).toBeInTheDocument();
    expect(revised.getByTestId('scene-count')).toHaveTextContent('2');
    expect(revised.getByTestId('revision-count')).toHaveTextContent('2');

    const running = within(card('EP01 第二组'));
    expect(running.getByText('生成中')).toBeInTheDocument();
    expect(running.queryByRole('button', { name: '播放补镜头' })).toBeNull();
    expect(running.getByText('暂无源视频')).toBeInTheDocument();
    expect(within(card('EP02 第一组')).queryByText(/已补|生成中/)).toBeNull();

    expect(statuses.at(-1)).toMatchObject({ state: 'success', message: '补镜头分组已加载', detail: '3 个分组｜1 个已完成' });

    const user = userEvent.setup();
    await user.click(revised.getByRole('button', { name: '播放补镜头' }));
    await user.click(revised.getByRole('button', { name: /EP01_SC01/ }));
    expect(played).toEqual([
      [`${PROJECT_DIR}/${REVISION}`, 'EP01_SC01_SC02'],
      [`${PROJECT_DIR}/output/videos/EP01/GROUP01.mp4`, 'GROUP01'],
    ]);

    await user.click(running.getByRole('button', { name: '进入补镜头' }));
    expect(opened.map((group) => group.id)).toEqual(['EP01-2']);
    await user.click(within(screen.getByRole('dialog', { name: 'dialog EP01-2' })).getByRole('button', { name: 'close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows the chosen episode only, remembers it for the next time the section opens, and opens the revisions folder', async () => {
    const store = sectionStore(projectFiles());
    const user = userEvent.setup();
    const first = render(page(store));
    await waitFor(() => expect(cards()).toHaveLength(3));

    await user.click(episodeButton(/^EP02/));
    expect(cards().map((node) => node.dataset.groupId)).toEqual(['EP02-1']);
    await user.click(screen.getByRole('button', { name: '打开补镜头文件夹' }));
    // EP02 has no revision yet: the root of every revision opens.
    expect(store.calls.filter((call) => call.name === 'openLocalPath').map((call) => call.args[0])).toEqual([
      `${PROJECT_DIR}/output/videos/reference_video_clips`,
    ]);
    first.unmount();

    render(page(store));
    await waitFor(() => expect(cards().map((node) => node.dataset.groupId)).toEqual(['EP02-1']));
    expect(episodeButton(/^EP02/)).toHaveAttribute('aria-pressed', 'true');
    // Choosing it again shows every group.
    await user.click(episodeButton(/^EP02/));
    expect(cards()).toHaveLength(3);
    // EP01 has a revision: its own folder opens.
    await user.click(episodeButton(/^EP01/));
    await user.click(screen.getByRole('button', { name: '打开补镜头文件夹' }));
    expect(store.calls.filter((call) => call.name === 'openLocalPath').map((call) => call.args[0])[1]).toBe(
      `${PROJECT_DIR}/output/videos/reference_video_clips/EP01/supplement`,
    );
  });

  it('frames the source clips of a portrait project in its aspect ratio', async () => {
    render(page(sectionStore(projectFiles()), { project: project({ width: 0, height: 0, aspectRatio: '9:16' }) }));
    const frame = await screen.findByRole('button', { name: /EP01_SC01/ });
    expect(frame).toHaveStyle({ aspectRatio: '9 / 16' });
  });

  it('says so when there are no groups, and tells a failed load', async () => {
    const empty = render(page(sectionStore({})));
    expect(await screen.findByText('当前没有生成中的视频分组')).toBeInTheDocument();
    empty.unmount();

    const broken = sectionStore(projectFiles());
    broken.failing.add('assets/script');
    render(page(broken));
    expect(await screen.findByText(/^加载补镜头分组失败：/)).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ state: 'error', message: '加载补镜头分组失败' });
  });

  it('polls the generations a previous window left after each load and loads again when one ended', async () => {
    const store = sectionStore(projectFiles());
    const seen: { entries: RunningEntry[]; groups: string[] }[] = [];
    const sync: SupplementSync = async (entries, groups) => {
      seen.push({ entries: [...entries], groups: groups.map((group) => group.id) });
      // The generation ended: its record now reads success.
      const tasks = JSON.parse(store.files[TASKS_PATH]);
      tasks[SECOND].tasks.task_b = { ...tasks[SECOND].tasks.task_b, status: 'success', output_path: 'output/x.mp4' };
      store.files[TASKS_PATH] = json(tasks);
      return true;
    };
    render(page(store, { sync }));

    await waitFor(() => expect(within(card('EP01 第二组')).getByText('已补 1 个')).toBeInTheDocument());
    expect(screen.getByTestId('supplement-running')).toHaveTextContent('当前有 0 个生成中的视频任务');
    // Asked once with the running record; the load after it found nothing left to ask about.
    expect(seen).toHaveLength(1);
    expect(seen[0].entries).toMatchObject([{ groupKey: SECOND, recordId: 'task_b', taskNo: 'T-9' }]);
    expect(seen[0].groups).toEqual(['EP01-1', 'EP01-2', 'EP02-1']);
  });

  it('keeps the generations this window started across loads and never polls them', async () => {
    const store = sectionStore(projectFiles());
    const { asked, sync } = recordingSync();
    const own = ownGeneration();
    render(page(store, { sync, onOpenGroup: (_, section) => section.track(own) }));
    await waitFor(() => expect(asked).toEqual([['task_b']]));

    const user = userEvent.setup();
    await user.click(within(card('EP01 第一组')).getByRole('button', { name: '进入补镜头' }));
    expect(within(card('EP01 第一组')).getByText('生成中')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '刷新列表' }));
    await waitFor(() => expect(asked).toEqual([['task_b'], ['task_b']]));
    expect(screen.getByTestId('supplement-running')).toHaveTextContent('当前有 2 个生成中的视频任务');
    expect(within(card('EP01 第一组')).getByText('生成中')).toBeInTheDocument();
  });

  it('mounted again, shows the generation this window still runs, never polls it, and loads again when a job ends', async () => {
    const store = sectionStore(projectFiles());
    const { asked, sync } = recordingSync();
    const own = ownGeneration();
    const first = render(page(store, { sync, onOpenGroup: (_, section) => section.track(own) }));
    await waitFor(() => expect(asked).toEqual([['task_b']]));
    await userEvent.click(within(card('EP01 第一组')).getByRole('button', { name: '进入补镜头' }));
    first.unmount();

    render(page(store, { sync }));
    await waitFor(() => expect(asked).toEqual([['task_b'], ['task_b']]));
    expect(screen.getByTestId('supplement-running')).toHaveTextContent('当前有 2 个生成中的视频任务');
    expect(within(card('EP01 第一组')).getByText('生成中')).toBeInTheDocument();

    const loads = () => store.calls.filter((call) => call.name === 'listProjectFiles' && call.args[1] === 'assets/script').length;
    const before = loads();
    await act(() => reloadSupplementSections('p'));
    expect(loads()).toBe(before + 1);
  });

  it('shows the groups and names a damaged tasks file, which it leaves as it is', async () => {
    const damaged = '{"EP01::EP01_SC01|EP01_SC02": {"status": "success"} "x": {}}';
    const store = sectionStore({ ...projectFiles(), [TASKS_PATH]: damaged });
    render(page(store));
    await waitFor(() => expect(cards()).toHaveLength(3));
    expect(await screen.findByText(new RegExp(`项目文件 ${TASKS_PATH} 无法读取`))).toBeInTheDocument();
    expect(statuses.some((status) => status.state === 'warning' && status.message === '补镜头任务记录无法读取')).toBe(true);
    expect(store.files[TASKS_PATH]).toBe(damaged);
  });

  it('polls again at each interval while generations run, never two at a time', async () => {
    vi.useFakeTimers();
    const store = sectionStore(projectFiles());
    let calls = 0;
    let inFlight = 0;
    let most = 0;
    let release: (() => void) | null = null;
    const sync: SupplementSync = async () => {
      calls += 1;
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise<void>((resolve) => (release = resolve));
      inFlight -= 1;
      return false;
    };
    render(page(store, { sync, syncIntervalMs: 1000 }));
    await vi.waitFor(() => expect(calls).toBe(1));

    // Ticks while the first poll is still waiting for the cloud are skipped.
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(calls).toBe(1);
    await act(async () => release?.());
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(calls).toBe(2);
    expect(most).toBe(1);
    await act(async () => release?.());
  });

  it('loads again with the profile of a new model list', async () => {
    const store = sectionStore({
      ...projectFiles(),
      'assets/script/video_group_confirmation.json': json({ selected_video_service_value: 'svc::code_x::std::Model X' }),
    });
    const loads = () => store.calls.filter((call) => call.name === 'listProjectFiles' && call.args[1] === 'assets/script').length;
    const view = render(page(store, { models: { options: [], isLoading: true, error: null } }));
    await act(async () => {});
    expect(loads()).toBe(0);

    view.rerender(page(store, { models: { options: [], isLoading: false, error: null } }));
    await waitFor(() => expect(cards()).toHaveLength(3));
    expect(loads()).toBe(1);

    const option = {
      name: 'Model X',
      subtitle: '',
      description: '',
      service: 'svc',
      task_code: 'code_x',
      mode: 'std',
      profile_id: 'seedance-2',
    };
    view.rerender(page(store, { models: { options: [option as never], isLoading: false, error: null } }));
    await waitFor(() => expect(loads()).toBe(2));
  });
});
