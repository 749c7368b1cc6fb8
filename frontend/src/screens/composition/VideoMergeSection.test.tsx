import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { Project } from '../../services/projects';
import { onWorkspaceStatus, requestProjectCancellation, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import type { WorkspaceSection } from '../workspace';
import type { EpisodeEntry } from './model/episodes';
import type { MergeRunRequest, MergeRunResult, VideoMergeDeps } from './useVideoMergeSection';
import { VideoMergeSection } from './VideoMergeSection';

// The merge section over the fake shell (opening folders, first frames, the player window) with
// the list and the run given as fakes: the boxes and the drop-down, the lock while merging, the
// counts, stopping, and playing a merged episode with the others as playlist.

const PROJECT: Project = {
  id: 'pm-7',
  projectName: '星河旅人',
  projectType: '精品流程-手搓模式',
  projectMode: '剧情模式',
  videoResolution: { width: 1080, height: 1920, aspectRatio: '9:16' },
  style: { name: 'Ink' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
  characterReferenceImageMode: '',
  projectPath: '/home/u/QuorVel/projects/pm-7',
  createdAt: '2024-05-01 10:00:00',
  updatedAt: '2024-05-01 10:00:00',
};

const SECTION: WorkspaceSection = {
  id: 'premium-pipeline-video-merge',
  title: '视频片段合成',
  componentKey: 'premium-pipeline-tab',
  icon: '🎬',
  description: '',
  tips: ['', ''],
  textKey: 'projects.sections.premiumPipeline.videoMerge',
};

const ENTRIES: EpisodeEntry[] = [
  { episode: 'EP01', folder: 'EP01', files: ['GROUP1.mp4', 'GROUP2_8s.mp4'], merged: true, mergedFile: 'EP01.mp4' },
  { episode: 'EP02', folder: 'EP02', files: ['GROUP1.mp4', 'GROUP2.mp4', 'GROUP3.mp4'], merged: false, mergedFile: null },
  { episode: 'EP03', folder: 'ep03', files: ['GROUP1.mp4'], merged: true, mergedFile: 'ep03.MP4' },
];

interface PendingRun {
  request: MergeRunRequest;
  finish(result: MergeRunResult): void;
  fail(error: Error): void;
}

let shell: FakeShell;
let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;
let runs: PendingRun[];
let loads: number;
let stops: number;
let deps: VideoMergeDeps;

beforeEach(() => {
  runs = [];
  loads = 0;
  stops = 0;
  deps = {
    loadList: async () => {
      loads += 1;
      return { project: PROJECT, entries: ENTRIES };
    },
    runMerge: (request) => new Promise<MergeRunResult>((resolve, reject) => runs.push({ request, finish: resolve, fail: reject })),
    stopMerge: () => void (stops += 1),
  };
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('open_local_path', true)
    .answer('media_extract_first_frame', (args) => String(args.outputImage))
    .answer('plugin:window|set_focus', null)
    .answer('plugin:window|show', null)
    .answer('plugin:window|unminimize', null)
    .answer('plugin:window|set_title', null)
    .answer('plugin:window|set_min_size', null)
    .answer('plugin:window|set_always_on_top', null);
  statuses = [];
  stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
});

afterEach(() => {
  stopStatus();
  shell.uninstall();
});

function renderSection(sourceMode?: 'flat-scenes') {
  const language = 'zh-CN';
  return render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <VideoMergeSection
        project={PROJECT}
        section={SECTION}
        screen={sourceMode ? { kind: 'episode-composition', sourceMode } : { kind: 'episode-composition' }}
        stamps={{}}
        deps={deps}
      />
      <Toaster />
    </UiLanguageProvider>,
  );
}

async function ready(sourceMode?: 'flat-scenes') {
  renderSection(sourceMode);
  await waitFor(() => expect(screen.getAllByTestId('episode-card')).toHaveLength(3));
  return userEvent.setup();
}

const dropDown = () => screen.getByRole<HTMLSelectElement>('combobox', { name: '选择分片' });
const box = (name: string) => screen.getByRole('checkbox', { name });

describe('the list', () => {
  it('loads once on entry, selects everything, reports and counts', async () => {
    await ready();
    expect(screen.getByTestId('merge-counts')).toHaveTextContent('找到 6 个视频文件，共 3 集，已合成 2 集');
    expect(dropDown().value).toBe('all');
    for (const name of ['EP01', 'EP02', 'EP03', 'EP02 Group 3']) expect(box(name)).toBeChecked();
    expect(statuses.map((s) => [s.state, s.message, s.detail])).toEqual([
      ['running', '加载视频片段列表', 'output/videos/EPxx'],
      ['success', '视频片段列表已加载', '6 个视频文件｜3 集｜2 集已合成'],
    ]);
    expect(loads).toBe(1);
  });

  it('reads the clip folder itself in the flat layout', async () => {
    await ready('flat-scenes');
    expect(statuses[0]).toMatchObject({ state: 'running', detail: 'output/videos' });
  });

  it('tells a failed load and an empty folder', async () => {
    deps.loadList = () => Promise.reject(new Error('磁盘不可读'));
    const view = renderSection();
    expect(await screen.findByText('加载视频片段列表失败：磁盘不可读')).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ state: 'error', message: '加载视频片段列表失败', detail: '磁盘不可读' });
    view.unmount();
    deps.loadList = async () => ({ project: PROJECT, entries: [] });
    renderSection();
    expect(await screen.findByText('视频目录为空，请先生成视频片段')).toBeInTheDocument();
    expect(screen.getByTestId('merge-counts')).toHaveTextContent('找到 0 个视频文件，共 0 集，已合成 0 集');
  });
});

describe('the drop-down follows the boxes', () => {
  it('goes custom when a selection is partial and back when it is whole again', async () => {
    const user = await ready();
    const custom = within(dropDown()).getByRole('option', { name: '自定义选择' });
    expect(custom).toBeDisabled();

    await user.click(box('EP02 Group 2'));
    expect(box('EP02')).not.toBeChecked();
    expect(dropDown().value).toBe('custom');
    await user.click(box('EP02 Group 2'));
    expect(box('EP02')).toBeChecked();
    expect(dropDown().value).toBe('all');

    // Only one episode left with every clip: its name.
    await user.click(box('EP01'));
    await user.click(box('EP03'));
    expect(dropDown().value).toBe('EP02');
    // One clip of that episode off: custom again; its box ticks every clip back; nothing at all: custom.
    await user.click(box('EP02 Group 1'));
    expect(dropDown().value).toBe('custom');
    await user.click(box('EP02'));
    expect(box('EP02 Group 1')).toBeChecked();
    expect(dropDown().value).toBe('EP02');
    await user.click(box('EP02'));
    expect(box('EP02 Group 3')).not.toBeChecked();
    expect(dropDown().value).toBe('custom');
  });

  it('picking an episode selects exactly it, picking all selects everything', async () => {
    const user = await ready();
    await user.selectOptions(dropDown(), 'EP03');
    expect(box('EP03')).toBeChecked();
    expect(box('EP01')).not.toBeChecked();
    expect(box('EP02 Group 1')).not.toBeChecked();
    await user.selectOptions(dropDown(), 'all');
    for (const name of ['EP01', 'EP02', 'EP03']) expect(box(name)).toBeChecked();
  });
});

describe('a merge run', () => {
  it('hands over the selection and options, locks everything while it runs, and reloads and opens the output after', async () => {
    const user = await ready();
    await user.click(box('EP01 Group 2'));
    await user.click(box('添加字幕'));
    await user.selectOptions(screen.getByLabelText('字幕字体大小'), '18');
    await user.click(screen.getByRole('button', { name: '开始合成' }));

    await waitFor(() => expect(runs).toHaveLength(1));
    const { request } = runs[0];
    expect(request).toMatchObject({ projectId: 'pm-7', mode: 'episode-groups', project: PROJECT, language: 'zh' });
    expect(request.options).toMatchObject({ addSubtitles: true, subtitleFontSize: 18, skipMerged: true, addLabel: false });
    expect(request.selection.clips).toMatchObject({ 'EP01/GROUP1.mp4': true, 'EP01/GROUP2_8s.mp4': false, 'EP02/GROUP3.mp4': true });

    const locked = [
      dropDown(),
      box('EP01'),
      box('EP02 Group 1'),
      box('添加字幕'),
      box('添加左上角标识'),
      box('跳过已合成'),
      screen.getByLabelText('字幕字体大小'),
      screen.getByLabelText('左上角文案'),
      screen.getByLabelText('字体大小'),
      screen.getByRole('button', { name: '刷新' }),
      screen.getByRole('button', { name: '打开合成结果目录' }),
    ];
    for (const control of locked) expect(control).toBeDisabled();
    expect(screen.queryByRole('button', { name: '开始合成' })).toBeNull();
    expect(screen.getByRole('button', { name: '停止合成' })).toBeEnabled();

    runs[0].finish({ completed: true });
    await waitFor(() => expect(screen.getByRole('button', { name: '开始合成' })).toBeEnabled());
    for (const control of locked) expect(control).toBeEnabled();
    await waitFor(() => expect(loads).toBe(2));
    expect(shell.callsOf('open_local_path')).toEqual([{ path: `${PROJECT.projectPath}/output/merged_videos` }]);
  });

  it('a failed run is told and leaves the list as it was', async () => {
    const user = await ready();
    await user.click(screen.getByRole('button', { name: '开始合成' }));
    await waitFor(() => expect(runs).toHaveLength(1));
    runs[0].fail(new Error('EP02 合成失败'));
    expect(await screen.findByText('视频合成失败：EP02 合成失败')).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ state: 'error', message: '视频合成失败', detail: 'EP02 合成失败' });
    expect(screen.getByRole('button', { name: '开始合成' })).toBeEnabled();
    expect(loads).toBe(1);
    expect(shell.callsOf('open_local_path')).toEqual([]);
  });

  it('stop unlocks at once and a later end of that run changes nothing; a cancelled project stops too', async () => {
    const user = await ready();
    await user.click(screen.getByRole('button', { name: '开始合成' }));
    await waitFor(() => expect(runs).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: '停止合成' }));
    expect(stops).toBe(1);
    expect(screen.getByRole('button', { name: '开始合成' })).toBeEnabled();
    expect(await screen.findByText('已请求停止当前视频合成任务')).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ state: 'idle', message: '已请求停止当前视频合成任务' });

    // The old run reaches its check while a new one is under way.
    await user.click(screen.getByRole('button', { name: '开始合成' }));
    await waitFor(() => expect(runs).toHaveLength(2));
    runs[0].finish({ completed: false });
    await waitFor(() => expect(screen.getByRole('button', { name: '停止合成' })).toBeInTheDocument());

    requestProjectCancellation(PROJECT.id);
    expect(stops).toBe(2);
  });
});

describe('the options', () => {
  it('offers the portrait subtitle sizes and moves the default into them', async () => {
    await ready();
    const sizes = screen.getByLabelText<HTMLSelectElement>('字幕字体大小');
    expect([...sizes.options].map((option) => Number(option.value))).toEqual([10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]);
    expect(sizes.value).toBe('12');
    expect(screen.getByLabelText('左上角文案')).toHaveValue('故事纯属虚构 无不良引导');
    expect(screen.getByLabelText('字体大小')).toHaveAttribute('min', '10');
    expect(screen.getByLabelText('字体大小')).toHaveAttribute('max', '30');
  });
});

describe('merged episodes', () => {
  it('take the first frame once per video and picture, and play with every merged episode as playlist', async () => {
    // A folder of its own: frames taken by the other tests stay taken.
    const root = '/home/u/QuorVel/projects/pm-frames';
    deps.loadList = async () => {
      loads += 1;
      return { project: { ...PROJECT, projectPath: root }, entries: ENTRIES };
    };
    const user = await ready();
    const cards = await screen.findAllByTestId('merged-result');
    expect(cards).toHaveLength(2);
    await waitFor(() => expect(cards[0]).toHaveAttribute('data-frame', 'ready'));
    const frames = () => shell.callsOf('media_extract_first_frame');
    expect(frames().map((call) => call.videoFile)).toEqual([
      `${root}/output/merged_videos/EP01.mp4`,
      `${root}/output/merged_videos/ep03.MP4`,
    ]);
    expect(String(frames()[0].outputImage)).toMatch(
      /^\/home\/u\/QuorVel\/projects\/pm-frames\/output\/merged_videos\/thumbnails\/EP01_[0-9a-z]+_media_thumb\.jpg$/,
    );
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await waitFor(() => expect(loads).toBe(2));
    await waitFor(() => expect(screen.getAllByTestId('merged-result')[1]).toHaveAttribute('data-frame', 'ready'));
    expect(frames()).toHaveLength(2);

    await user.click(screen.getByRole('button', { name: '播放 EP03' }));
    await waitFor(() => expect(shell.callsOf('plugin:webview|create_webview_window')).toHaveLength(1));
    const { options } = shell.callsOf('plugin:webview|create_webview_window')[0] as { options: { url: string; title: string } };
    expect(options.title).toBe('播放视频 - EP03');
    const params = new URLSearchParams(options.url.slice(options.url.indexOf('?') + 1));
    const playlist = JSON.parse(params.get('playlist') ?? '[]') as { title: string; localPath: string }[];
    expect(playlist.map((item) => [item.title, item.localPath])).toEqual([
      ['播放视频 - EP01', `${root}/output/merged_videos/EP01.mp4`],
      ['播放视频 - EP03', `${root}/output/merged_videos/ep03.MP4`],
    ]);
    expect(params.get('currentIndex')).toBe('1');
  });

  it('fall back to the muted video when no frame can be taken, and ask again after remounting', async () => {
    // Another folder: a frame taken by an earlier test stays taken.
    const elsewhere = { ...PROJECT, projectPath: '/home/u/QuorVel/projects/other' };
    deps.loadList = async () => ({ project: elsewhere, entries: ENTRIES });
    let fail = true;
    shell.answer('media_extract_first_frame', (args) => {
      if (fail) throw new Error('ffmpeg failed');
      return String(args.outputImage);
    });
    const view = renderSection();
    const cards = await screen.findAllByTestId('merged-result');
    await waitFor(() => expect(cards[0]).toHaveAttribute('data-frame', 'failed'));
    const video = cards[0].querySelector('video') as HTMLVideoElement;
    expect(video.muted).toBe(true);
    expect(video).toHaveAttribute('preload', 'metadata');
    view.unmount();

    fail = false;
    const before = shell.callsOf('media_extract_first_frame').length;
    renderSection();
    const again = await screen.findAllByTestId('merged-result');
    await waitFor(() => expect(again[0]).toHaveAttribute('data-frame', 'ready'));
    expect(shell.callsOf('media_extract_first_frame').length).toBeGreaterThan(before);
  });
});

describe('a long list', () => {
  // jsdom lays nothing out: every box a view of 1,000 pixels.
  beforeEach(() => Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, value: 1000 }));
  afterEach(() => {
    delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  });

  it('draws only the episodes near the view', async () => {
    const many: EpisodeEntry[] = Array.from({ length: 400 }, (_, i) => {
      const episode = `EP${String(i + 1).padStart(3, '0')}`;
      return { episode, folder: episode, files: ['GROUP1.mp4', 'GROUP2.mp4'], merged: false, mergedFile: null };
    });
    deps.loadList = async () => ({ project: PROJECT, entries: many });
    renderSection();
    await waitFor(() => expect(screen.getByTestId('merge-counts')).toHaveTextContent('找到 800 个视频文件，共 400 集，已合成 0 集'));
    const list = screen.getByRole('list', { name: '分集列表' });
    expect(list).toHaveAttribute('data-virtual');
    const drawn = screen.getAllByTestId('episode-card').length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(40);
    // The drop-down still offers every episode.
    expect(within(dropDown()).getAllByRole('option')).toHaveLength(402);
  });
});
