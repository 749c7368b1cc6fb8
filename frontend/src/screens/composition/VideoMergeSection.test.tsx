import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { createFakeTaskApi, type FakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import { projectFileNotThere, type Project } from '../../services/projects';
import { onWorkspaceStatus, requestProjectCancellation, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import type { WorkspaceSection } from '../workspace';
import { VideoMergeSection } from './VideoMergeSection';

// The merge section as the workspace hosts it, over the fake shell (project files, media
// commands, opening folders, the player window) and a fake cloud for the model options: the list
// and its statuses, the boxes and the drop-down, the lock while merging, what a run is asked to
// do, stopping, and playing a merged episode with the others as playlist.

const ROOT = '/home/u/QuorVel/projects/pm-7';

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
  projectPath: ROOT,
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

const CLIP_MODELS = [{ code: 'kl', title: '可灵', value: { service: 'kling_video', taskCode: 'kling_video_generate' } }];

interface Layout {
  /** Episode folders of output/videos and their files. */
  folders: Record<string, string[]>;
  /** Files directly in output/videos. */
  flat: string[];
  merged: string[];
}

const GROUPS: Layout = {
  folders: { EP01: ['GROUP1.mp4', 'GROUP2_8s.mp4'], EP02: ['GROUP1.mp4', 'GROUP2.mp4', 'GROUP3.mp4'], ep03: ['GROUP1.mp4'] },
  flat: [],
  merged: ['EP01.mp4', 'ep03.MP4', 'notes.txt'],
};

interface Held {
  release(): void;
}

let shell: FakeShell;
let api: FakeTaskApi;
let project: Project;
let layout: Layout;
let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;
/** Size probes held until released, in the order asked. */
let probes: Held[];
let concatAnswer: boolean;

// A list load reads the episode folders (the run itself lists the merged folder again, for "skip merged").
const listLoads = () => shell.callsOf('list_project_directories').filter((call) => call.relativeDir === 'output/videos').length;

beforeEach(() => {
  project = PROJECT;
  layout = GROUPS;
  probes = [];
  concatAnswer = true;
  api = createFakeTaskApi();
  api.route('GET', /^\/client\/config-items/, (request) => {
    const group = new URL(request.url).searchParams.get('group');
    return { body: { code: 200, msg: 'ok', data: group === 'premium_pipeline_video_clip_model_dropdown' ? CLIP_MODELS : [] } };
  });
  vi.stubGlobal('fetch', api.fetch);
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('quorvel_get_base_url', api.baseUrl)
    .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
    .answer('get_project', () => project)
    .answer('list_project_directories', (args) => (args.relativeDir === 'output/videos' ? Object.keys(layout.folders) : []))
    .answer('list_project_files', (args) => {
      const dir = String(args.relativeDir);
      if (dir === 'output/merged_videos') return [...layout.merged];
      if (dir === 'output/videos') return [...layout.flat];
      return [...(layout.folders[dir.slice('output/videos/'.length)] ?? [])];
    })
    .answer('read_project_text_file', (args) => {
      throw projectFileNotThere(String(args.relativePath));
    })
    .answer(
      'media_get_video_dimensions',
      () => new Promise((resolve) => probes.push({ release: () => resolve({ width: 1080, height: 1920 }) })),
    )
    .answer('media_preprocess_video_for_concat', (args) => String(args.outputVideo))
    .answer('media_concat_videos', () => concatAnswer)
    .answer('media_apply_video_label', (args) => String(args.outputVideo))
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
  vi.unstubAllGlobals();
});

function renderSection(sourceMode?: 'flat-scenes') {
  const language = 'zh-CN';
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <VideoMergeSection
          project={PROJECT}
          section={SECTION}
          screen={sourceMode ? { kind: 'episode-composition', sourceMode } : { kind: 'episode-composition' }}
          stamps={{}}
        />
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
}

async function ready(sourceMode?: 'flat-scenes', cards = 3) {
  renderSection(sourceMode);
  await waitFor(() => expect(screen.getAllByTestId('episode-card')).toHaveLength(cards));
  return userEvent.setup();
}

/** Lets every size probe asked so far answer. */
const releaseProbes = () => probes.splice(0).forEach((held) => held.release());

const dropDown = () => screen.getByRole<HTMLSelectElement>('combobox', { name: '选择分片' });
const box = (name: string) => screen.getByRole('checkbox', { name });

describe('the list', () => {
  it('names a confirmation file it could not read above the list, which still loads', async () => {
    shell.answer('read_project_text_file', (args) => {
      if (args.relativePath === 'assets/script/video_group_confirmation.json') throw new Error('Permission denied');
      throw projectFileNotThere(String(args.relativePath));
    });
    await ready();
    expect(screen.getByRole('status', { name: '未能读取的文件' })).toHaveTextContent(
      '无法读取 assets/script/video_group_confirmation.json，此处按空白显示：Permission denied',
    );
  });

  it('settles the model options and the stored groups first, then loads once, selects everything, reports and counts', async () => {
    await ready();
    expect(screen.getByTestId('merge-counts')).toHaveTextContent('找到 6 个视频文件，共 3 集，已合成 2 集');
    expect(dropDown().value).toBe('all');
    for (const name of ['EP01', 'EP02', 'EP03', 'EP02 第3组']) expect(box(name)).toBeChecked();
    expect(statuses.map((s) => [s.state, s.message, s.detail])).toEqual([
      ['running', '加载视频片段列表', 'output/videos/EPxx'],
      ['success', '视频片段列表已加载', '6 个视频文件｜3 集｜2 集已合成'],
    ]);
    expect(listLoads()).toBe(1);
    expect(api.requestsTo(/^\/client\/config-items/)).toHaveLength(1);
    expect(shell.callsOf('read_project_text_file')).toEqual([
      { projectId: 'pm-7', relativePath: 'assets/script/video_group_confirmation.json' },
    ]);
  });

  it('reads the clip folder itself in the flat layout, without the model options', async () => {
    layout = { folders: {}, flat: ['EP02_SC01.mp4', 'EP01_SC02.mp4', 'EP01_SC01.mp4', 'EP01_SC03_s2v.mp4'], merged: [] };
    await ready('flat-scenes', 2);
    expect(statuses[0]).toMatchObject({ state: 'running', detail: 'output/videos' });
    expect(screen.getByTestId('merge-counts')).toHaveTextContent('找到 3 个视频文件，共 2 集，已合成 0 集');
    expect(api.requestsTo(/^\/client\/config-items/)).toHaveLength(0);
    expect(shell.callsOf('list_project_directories')).toEqual([]);
  });

  it('tells a failed load and an empty folder', async () => {
    shell.answer('list_project_files', () => {
      throw new Error('磁盘不可读');
    });
    const view = renderSection();
    expect(await screen.findByText('加载视频片段列表失败：磁盘不可读')).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ state: 'error', message: '加载视频片段列表失败', detail: '磁盘不可读' });
    view.unmount();
    shell.answer('list_project_files', () => []);
    renderSection();
    expect(await screen.findByText('视频目录为空，请先生成视频片段')).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ state: 'warning', message: '视频目录为空，请先生成视频片段' });
    expect(screen.getByTestId('merge-counts')).toHaveTextContent('找到 0 个视频文件，共 0 集，已合成 0 集');
  });
});

describe('the drop-down follows the boxes', () => {
  it('goes custom when a selection is partial and back when it is whole again', async () => {
    const user = await ready();
    const custom = within(dropDown()).getByRole('option', { name: '自定义选择' });
    expect(custom).toBeDisabled();

    await user.click(box('EP02 第2组'));
    expect(box('EP02')).not.toBeChecked();
    expect(dropDown().value).toBe('custom');
    await user.click(box('EP02 第2组'));
    expect(box('EP02')).toBeChecked();
    expect(dropDown().value).toBe('all');

    // Only one episode left with every clip: its name.
    await user.click(box('EP01'));
    await user.click(box('EP03'));
    expect(dropDown().value).toBe('EP02');
    // One clip of that episode off: custom again; its box ticks every clip back; nothing at all: custom.
    await user.click(box('EP02 第1组'));
    expect(dropDown().value).toBe('custom');
    await user.click(box('EP02'));
    expect(box('EP02 第1组')).toBeChecked();
    expect(dropDown().value).toBe('EP02');
    await user.click(box('EP02'));
    expect(box('EP02 第3组')).not.toBeChecked();
    expect(dropDown().value).toBe('custom');
  });

  it('picking an episode selects exactly it, picking all selects everything', async () => {
    const user = await ready();
    await user.selectOptions(dropDown(), 'EP03');
    expect(box('EP03')).toBeChecked();
    expect(box('EP01')).not.toBeChecked();
    expect(box('EP02 第1组')).not.toBeChecked();
    await user.selectOptions(dropDown(), 'all');
    for (const name of ['EP01', 'EP02', 'EP03']) expect(box(name)).toBeChecked();
  });
});

describe('a merge run', () => {
  it('runs the chosen clips with the options, locks everything while it runs, and reloads and opens the output after', async () => {
    const user = await ready();
    await user.click(box('EP01 第2组'));
    await user.click(box('跳过已合成'));
    await user.click(box('添加左上角标识'));
    await user.click(screen.getByRole('button', { name: '开始合成' }));

    // Every chosen clip is probed before anything is written.
    await waitFor(() => expect(probes).toHaveLength(5));
    const locked = [
      dropDown(),
      box('EP01'),
      box('EP02 第1组'),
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
    expect(shell.callsOf('media_preprocess_video_for_concat')).toEqual([]);

    releaseProbes();
    await waitFor(() => expect(screen.getByRole('button', { name: '开始合成' })).toBeEnabled());
    for (const control of locked) expect(control).toBeEnabled();
    const preprocessed = shell.callsOf('media_preprocess_video_for_concat');
    expect(preprocessed.map((call) => String(call.inputVideo).slice(ROOT.length + 1))).toEqual([
      'output/videos/EP01/GROUP1.mp4',
      'output/videos/EP02/GROUP1.mp4',
      'output/videos/EP02/GROUP2.mp4',
      'output/videos/EP02/GROUP3.mp4',
      'output/videos/ep03/GROUP1.mp4',
    ]);
    expect(preprocessed[0]).toMatchObject({ targetWidth: 1080, targetHeight: 1920 });
    expect(preprocessed[0].srtFile ?? '').toBe('');
    expect(shell.callsOf('media_apply_video_label').map((call) => [call.outputVideo, call.text, call.fontSize])).toEqual(
      ['EP01', 'EP02', 'EP03'].map((episode) => [`${ROOT}/output/merged_videos/${episode}.mp4`, '故事纯属虚构 无不良引导', 16]),
    );
    expect(await screen.findByText('视频合成完成：3/3 集')).toBeInTheDocument();
    await waitFor(() => expect(listLoads()).toBe(2));
    expect(shell.callsOf('open_local_path')).toEqual([{ path: `${ROOT}/output/merged_videos` }]);
  });

  it('a failed run is told once and leaves the list as it was', async () => {
    concatAnswer = false;
    const user = await ready();
    await user.click(screen.getByRole('button', { name: '开始合成' }));
    await waitFor(() => expect(probes).toHaveLength(3));
    releaseProbes();
    expect(await screen.findByText('视频合成失败：EP02 合成失败')).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ state: 'error', message: '视频合成失败', detail: 'EP02 合成失败' });
    expect(statuses.filter((s) => s.state === 'error')).toHaveLength(1);
    expect(screen.getByRole('button', { name: '开始合成' })).toBeEnabled();
    expect(listLoads()).toBe(1);
    expect(shell.callsOf('open_local_path')).toEqual([]);
  });

  it('starts under the section’s own name, and a clip merged at its own size ends the run with a warning, never a success', async () => {
    shell.answer('media_preprocess_video_for_concat', (args) => {
      if (String(args.inputVideo).endsWith('EP02/GROUP2.mp4')) throw new Error('ffmpeg exited with 1');
      return String(args.outputVideo);
    });
    const user = await ready();
    await user.click(screen.getByRole('button', { name: '开始合成' }));
    await waitFor(() => expect(probes).toHaveLength(3));
    expect(statuses.at(-1)).toMatchObject({ state: 'running', source: '视频片段合成', message: '视频片段合成开始' });
    releaseProbes();
    const warning = '视频合成完成：1/1 集，但以下片段未按要求处理：EP02：GROUP2.mp4（按原尺寸合入）';
    expect(await screen.findByText(warning)).toBeInTheDocument();
    // The run's end is a warning; the list read again after it reports as a list load does.
    const ends = statuses.filter((s) => s.taskKey && s.state !== 'running');
    expect(ends).toEqual([
      expect.objectContaining({
        state: 'warning',
        message: '视频合成完成，部分片段未按要求处理',
        detail: '1/1 集合成完成｜EP02：GROUP2.mp4（按原尺寸合入）',
      }),
    ]);
    expect(statuses.filter((s) => s.state === 'success').map((s) => s.message)).toEqual(['视频片段列表已加载', '视频片段列表已加载']);
    expect(screen.getByRole('button', { name: '开始合成' })).toBeEnabled();
  });

  it('stop unlocks at once and a later end of that run changes nothing; a cancelled project stops too', async () => {
    const user = await ready();
    await user.click(screen.getByRole('button', { name: '开始合成' }));
    await waitFor(() => expect(probes).toHaveLength(3));
    await user.click(screen.getByRole('button', { name: '停止合成' }));
    expect(screen.getByRole('button', { name: '开始合成' })).toBeEnabled();
    expect(await screen.findByText('已请求停止当前视频合成任务')).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ state: 'idle', message: '已请求停止当前视频合成任务' });

    // The old run reaches its check while a new one is under way: its end is a toast only, the
    // status line stays with the run that is merging.
    await user.click(screen.getByRole('button', { name: '开始合成' }));
    await waitFor(() => expect(probes).toHaveLength(6));
    const shown = statuses.length;
    probes.splice(0, 3).forEach((held) => held.release());
    await waitFor(() => expect(screen.getAllByText('已停止当前视频合成任务').length).toBeGreaterThan(0));
    expect(statuses.slice(shown).filter((s) => s.state === 'idle')).toEqual([]);
    expect(screen.getByRole('button', { name: '停止合成' })).toBeEnabled();

    requestProjectCancellation(PROJECT.id);
    await waitFor(() => expect(screen.getByRole('button', { name: '开始合成' })).toBeEnabled());
    releaseProbes();
    await waitFor(() => expect(statuses.filter((s) => s.message === '已停止当前视频合成任务')).toHaveLength(1));
    // Neither run wrote anything.
    expect(shell.callsOf('media_preprocess_video_for_concat')).toEqual([]);
    expect(shell.callsOf('media_concat_videos')).toEqual([]);
  });
});

describe('a merge belongs to the workspace', () => {
  it('a section mounted again shows the running merge, starts no second one, and its stop and the project cancellation reach it', async () => {
    const first = renderSection();
    await waitFor(() => expect(screen.getAllByTestId('episode-card')).toHaveLength(3));
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '开始合成' }));
    await waitFor(() => expect(probes).toHaveLength(3));
    first.unmount();

    // Back in the section while the sizes are still being read.
    await ready();
    expect(screen.getByRole('button', { name: '停止合成' })).toBeEnabled();
    expect(screen.queryByRole('button', { name: '开始合成' })).toBeNull();
    expect(box('EP01')).toBeDisabled();
    await user.click(screen.getByRole('button', { name: '停止合成' }));
    expect(await screen.findByRole('button', { name: '开始合成' })).toBeEnabled();
    releaseProbes();
    await waitFor(() => expect(statuses.some((s) => s.message === '已停止当前视频合成任务')).toBe(true));
    expect(shell.callsOf('media_concat_videos')).toEqual([]);

    // Started, left, and the project closed from elsewhere: the run stops without any view.
    await user.click(screen.getByRole('button', { name: '开始合成' }));
    await waitFor(() => expect(probes).toHaveLength(3));
    cleanup();
    requestProjectCancellation(PROJECT.id);
    releaseProbes();
    await waitFor(() => expect(statuses.filter((s) => s.message === '已停止当前视频合成任务')).toHaveLength(2));
    expect(shell.callsOf('media_preprocess_video_for_concat')).toEqual([]);
    await ready();
    expect(screen.getByRole('button', { name: '开始合成' })).toBeEnabled();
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
    project = { ...PROJECT, projectPath: root };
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
    await waitFor(() => expect(listLoads()).toBe(2));
    await waitFor(() => expect(screen.getAllByTestId('merged-result')[1]).toHaveAttribute('data-frame', 'ready'));
    expect(frames()).toHaveLength(2);

    await user.click(screen.getByRole('button', { name: '播放 EP03 ep03.MP4' }));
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
    project = { ...PROJECT, projectPath: '/home/u/QuorVel/projects/other' };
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
    const folders = Object.fromEntries(
      Array.from({ length: 400 }, (_, i) => [`EP${String(i + 1).padStart(3, '0')}`, ['GROUP1.mp4', 'GROUP2.mp4']]),
    );
    layout = { folders, flat: [], merged: [] };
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
