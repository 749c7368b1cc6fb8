import { describe, expect, it } from 'vitest';
import { requestProjectCancellation } from '../../../services/workspace-tasks';
import { parseSplitRecords, SPLIT_RECORDS_PATH, VIDEOS_FOLDER } from '../model/videoImport';
import {
  fakeImportServices,
  fakeMedia,
  fakeRedrawStore,
  folderFiles,
  newProjectId,
  PROJECT_PATH,
  runContext,
  type FakeSource,
} from '../testing/redrawRuns';
import { runVideoImport, scanFolderForImport } from './importRun';
import { beginRedrawJob, getRedrawRuntime } from './runtime';

const LANDSCAPE_12_MIN: FakeSource = { width: 1920, height: 1080, duration: 720 };
const PORTRAIT_6_S: FakeSource = { width: 1080, height: 1920, duration: 6 };
const TEN_MIN: FakeSource = { width: 320, height: 180, duration: 600 };
const SHORT: FakeSource = { width: 640, height: 360, duration: 30 };

function setup(sources: Record<string, FakeSource>, files: Record<string, string> = {}) {
  const projectId = newProjectId('import');
  const store = fakeRedrawStore(files);
  const media = fakeMedia(store, sources);
  const reports = runContext(projectId);
  const notices: number[] = [];
  const added: number[] = [];
  // What the section's import box would show at the notice and after each source.
  const seen: string[] = [];
  const runtime = () => {
    const r = getRedrawRuntime(projectId);
    return `${r.job} preparing=${r.importPreparing} running=${r.importRunning} ${r.importProgress.processedCount}/${r.importProgress.selectedCount}`;
  };
  const run = (paths: string[], confirm = true) =>
    runVideoImport(
      {
        ...reports.context,
        paths,
        confirmLongVideos: async (count) => {
          notices.push(count);
          seen.push(runtime());
          return confirm;
        },
        onEpisodesAdded: () => {
          added.push(Object.keys(folderFiles(store, VIDEOS_FOLDER)).length);
          seen.push(runtime());
        },
      },
      fakeImportServices(store, media),
    );
  return { projectId, store, media, reports, notices, added, seen, run, videos: () => folderFiles(store, VIDEOS_FOLDER) };
}

const records = (store: { files: Record<string, string> }) => parseSplitRecords(store.files[SPLIT_RECORDS_PATH]);

describe('importing source videos', () => {
  it('cuts a 12-minute source into EP01–EP03 and a portrait clip into EP04, in file-name order, sized for 480p', async () => {
    const t = setup({ '/src/第2集.mp4': LANDSCAPE_12_MIN, '/src/第10集.mov': PORTRAIT_6_S });

    const outcome = await t.run(['  /src/第10集.mov', '/src/第2集.mp4 ']);

    expect(outcome).toEqual({ kind: 'imported', count: 4 });
    expect(t.notices).toEqual([1]);
    expect(t.media.segmentCalls).toEqual([
      {
        inputVideo: '/src/第2集.mp4',
        outputDir: `${PROJECT_PATH}/redraw/videos`,
        outputFileStem: 'EP01',
        options: { segmentSeconds: 300, minSegmentSeconds: 5, targetWidth: 854, targetHeight: 480 },
      },
      {
        inputVideo: '/src/第10集.mov',
        outputDir: `${PROJECT_PATH}/redraw/videos`,
        outputFileStem: 'EP04',
        options: { segmentSeconds: 300, minSegmentSeconds: 5, targetWidth: 270, targetHeight: 480 },
      },
    ]);
    expect(t.videos()).toEqual({
      'EP01.mp4': '/src/第2集.mp4#1',
      'EP02.mp4': '/src/第2集.mp4#2',
      'EP03.mp4': '/src/第2集.mp4#3',
      'EP04.mp4': '/src/第10集.mov#1',
    });
    expect(records(t.store).map((r) => [r.sourceFileName, r.outputStem, r.videoFileNames, r.sourceDuration, r.targetWidth])).toEqual([
      ['第2集.mp4', 'EP01', ['EP01.mp4', 'EP02.mp4', 'EP03.mp4'], 720, 854],
      ['第10集.mov', 'EP04', ['EP04.mp4'], 6, 270],
    ]);
    expect(records(t.store)[0].relativePaths).toEqual(['redraw/videos/EP01.mp4', 'redraw/videos/EP02.mp4', 'redraw/videos/EP03.mp4']);
    // The list reloads after each source, with that source's episodes already in place.
    expect(t.added).toEqual([3, 4]);
    expect(t.seen).toEqual([
      'import preparing=true running=false 0/2',
      'import preparing=false running=true 1/2',
      'import preparing=false running=true 2/2',
    ]);
    expect(t.reports.toasts).toEqual([{ kind: 'success', text: '已导入 4 个转绘视频片段' }]);
    expect(t.reports.statuses.map((s) => [s.state, s.message, s.detail, s.progress])).toEqual([
      ['running', '正在检查所选视频', undefined, null],
      ['running', '正在转码并切片视频', '1/2 第2集.mp4', { completed: 0, total: 2 }],
      ['running', '正在转码并切片视频', '2/2 第10集.mov', { completed: 1, total: 2 }],
      ['success', '视频导入完成', '已导入 4 个视频片段', { completed: 2, total: 2 }],
    ]);
    expect(getRedrawRuntime(t.projectId)).toMatchObject({ job: null, importRunning: false, importPreparing: false });
  });

  it('fills the free names first: with EP01 and EP03 present, a two-piece source becomes EP02 and EP04', async () => {
    const t = setup({ '/src/a.mp4': TEN_MIN }, { 'redraw/videos/EP01.mp4': 'old1', 'redraw/videos/EP03.mp4': 'old3' });

    expect(await t.run(['/src/a.mp4'])).toEqual({ kind: 'imported', count: 2 });
    expect(t.media.segmentCalls[0].outputFileStem).toBe('EP02');
    expect(t.videos()).toEqual({ 'EP01.mp4': 'old1', 'EP02.mp4': '/src/a.mp4#1', 'EP03.mp4': 'old3', 'EP04.mp4': '/src/a.mp4#2' });
    expect(records(t.store)[0]).toMatchObject({ outputStem: 'EP02', videoFileNames: ['EP02.mp4', 'EP04.mp4'] });
  });

  it('imports a source whose metadata cannot be read at 854×480 with an unknown duration, and shows no notice for it', async () => {
    const t = setup({});

    expect(await t.run(['/src/broken.mkv'])).toEqual({ kind: 'imported', count: 1 });
    expect(t.notices).toEqual([]);
    expect(t.media.segmentCalls[0].options).toMatchObject({ targetWidth: 854, targetHeight: 480 });
    expect(records(t.store)[0]).toMatchObject({ sourceDuration: null, targetWidth: 854, targetHeight: 480 });
  });

  it('imports nothing when the long-video notice is closed', async () => {
    const t = setup({ '/src/long.mp4': LANDSCAPE_12_MIN, '/src/short.mp4': SHORT });

    expect(await t.run(['/src/long.mp4', '/src/short.mp4'], false)).toEqual({ kind: 'declined' });
    expect(t.notices).toEqual([1]);
    expect(t.media.segmentCalls).toEqual([]);
    expect(t.store.files).toEqual({});
    expect(t.reports.toasts).toEqual([]);
    expect(t.reports.statuses.at(-1)).toMatchObject({ state: 'idle' });
    expect(getRedrawRuntime(t.projectId).job).toBeNull();
  });

  it('refuses to start while another job holds the project, without touching anything', async () => {
    const t = setup({ '/src/a.mp4': SHORT });
    const analysis = beginRedrawJob(t.projectId, 'analysis')!;

    expect(await t.run(['/src/a.mp4'])).toEqual({ kind: 'busy' });
    expect(t.store.calls).toEqual([]);
    expect(t.reports.statuses).toEqual([]);
    expect(t.reports.toasts).toEqual([]);
    expect(getRedrawRuntime(t.projectId).job).toBe('analysis');
    analysis.finish();
  });

  it('warns and does nothing before the project is loaded', async () => {
    const projectId = newProjectId('import');
    const store = fakeRedrawStore();
    const media = fakeMedia(store, { '/src/a.mp4': SHORT });
    const reports = runContext(projectId, { projectPath: '  ' });
    const outcome = await runVideoImport(
      { ...reports.context, paths: ['/src/a.mp4'], confirmLongVideos: async () => true, onEpisodesAdded: () => undefined },
      fakeImportServices(store, media),
    );
    expect(outcome).toEqual({ kind: 'failed', message: '项目尚未加载完成' });
    expect(reports.toasts).toEqual([{ kind: 'warning', text: '项目尚未加载完成' }]);
    expect(media.segmentCalls).toEqual([]);
    expect(getRedrawRuntime(projectId).job).toBeNull();
  });
});

describe('a failing import', () => {
  it.each([
    {
      name: 'a piece cannot be renamed',
      arrange: (t: ReturnType<typeof setup>) => {
        t.store.failMove = (from) => from === 'redraw/videos/EP02_part002.mp4';
      },
      message: '视频分片重命名失败：EP02_part002.mp4',
      // The first piece was already renamed and stays; the two not yet renamed are removed.
      videos: { 'EP01.mp4': '/src/a.mp4#1', 'EP02.mp4': '/src/b.mp4#1' },
    },
    {
      name: 'the segment command fails after writing a piece',
      arrange: (t: ReturnType<typeof setup>) => {
        t.media.failAfterPieces = { inputVideo: '/src/b.mp4', pieces: 1, message: 'ffmpeg exited with code 1' };
      },
      message: 'ffmpeg exited with code 1',
      videos: { 'EP01.mp4': '/src/a.mp4#1' },
    },
  ])(
    'when $name: earlier sources stay, this source leaves no pieces, the text is told as it came',
    async ({ arrange, message, videos }) => {
      const t = setup({ '/src/a.mp4': SHORT, '/src/b.mp4': LANDSCAPE_12_MIN, '/src/c.mp4': SHORT });
      arrange(t);

      expect(await t.run(['/src/a.mp4', '/src/b.mp4', '/src/c.mp4'])).toEqual({ kind: 'failed', message });
      expect(t.videos()).toEqual(videos);
      expect(t.media.segmentCalls.map((c) => c.inputVideo)).toEqual(['/src/a.mp4', '/src/b.mp4']);
      expect(records(t.store).map((r) => r.sourceFileName)).toEqual(['a.mp4']);
      expect(t.reports.toasts).toEqual([{ kind: 'error', text: `视频导入失败：${message}` }]);
      expect(t.reports.statuses.at(-1)).toMatchObject({ state: 'error', message: '视频导入失败', detail: message });
      expect(getRedrawRuntime(t.projectId).job).toBeNull();
    },
  );

  it('a records file that does not parse stops the import before anything is transcoded, and stays as it is', async () => {
    const damaged = '{"version": 1, "records": [{"outputStem": "EP01"} {"outputStem": "EP02"}]}\n';
    const t = setup({ '/src/a.mp4': SHORT }, { [SPLIT_RECORDS_PATH]: damaged });

    const outcome = await t.run(['/src/a.mp4']);

    expect(outcome.kind).toBe('failed');
    expect(t.media.segmentCalls).toEqual([]);
    expect(t.videos()).toEqual({});
    expect(t.store.files[SPLIT_RECORDS_PATH]).toBe(damaged);
    expect(t.reports.toasts).toHaveLength(1);
    expect(t.reports.toasts[0].text).toContain(`视频导入失败：项目文件 ${SPLIT_RECORDS_PATH} 无法读取`);
  });

  it('stops between sources when the workspace closes, keeping what was imported', async () => {
    const t = setup({ '/src/a.mp4': SHORT, '/src/b.mp4': SHORT });
    t.media.beforeSegments = (input) => {
      if (input === '/src/a.mp4') requestProjectCancellation(t.projectId);
    };

    expect(await t.run(['/src/a.mp4', '/src/b.mp4'])).toEqual({ kind: 'imported', count: 1 });
    expect(t.media.segmentCalls.map((c) => c.inputVideo)).toEqual(['/src/a.mp4']);
    expect(t.videos()).toEqual({ 'EP01.mp4': '/src/a.mp4#1' });
    expect(t.reports.toasts).toEqual([]);
    expect(t.reports.statuses.at(-1)).toMatchObject({ state: 'idle', message: '视频导入已停止' });
  });
});

describe('scanning a folder', () => {
  it.each([
    {
      name: 'finds videos',
      found: ['/v/a.mp4', '/v/sub/b.mov'] as string[] | Error,
      answer: ['/v/a.mp4', '/v/sub/b.mov'],
      toasts: [],
      status: undefined,
    },
    {
      name: 'finds none',
      found: [],
      answer: null,
      toasts: [{ kind: 'warning', text: '文件夹中未找到可导入的视频' }],
      status: 'warning',
    },
    {
      name: 'fails',
      found: new Error('目录不可读'),
      answer: null,
      toasts: [{ kind: 'error', text: '扫描视频文件夹失败：目录不可读' }],
      status: undefined,
    },
    {
      name: 'finds none, told in English',
      found: [],
      answer: null,
      toasts: [{ kind: 'warning', text: 'No importable videos found in the folder' }],
      status: 'warning',
      language: 'en' as const,
    },
  ])('$name', async ({ found, answer, toasts, status, language }) => {
    const store = fakeRedrawStore();
    store.scans['/v'] = found;
    const reports = runContext(newProjectId('scan'), { language });
    expect(await scanFolderForImport(reports.context, '/v', { store })).toEqual(answer);
    expect(reports.toasts).toEqual(toasts);
    expect(reports.statuses.map((s) => s.state)).toEqual(status ? [status] : []);
  });
});
