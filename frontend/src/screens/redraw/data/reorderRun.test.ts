import { describe, expect, it } from 'vitest';
import {
  makeSplitRecord,
  parseSplitRecords,
  parseVideoOrder,
  REORDER_FOLDERS,
  SPLIT_RECORDS_PATH,
  splitRecordsText,
  VIDEO_ORDER_PATH,
} from '../model/videoImport';
import { fakeRedrawStore, folderFiles, newProjectId, runContext, type FakeRedrawStore } from '../testing/redrawRuns';
import { saveVideoOrder } from './reorderRun';
import { beginRedrawJob, getRedrawRuntime, setTaskError } from './runtime';

const NOW = 1_700_000_000_000;

/** Episode n with every analysis file, each holding a text that names it. */
const episodeFiles = (n: number) => {
  const stem = `EP0${n}`;
  return {
    [`redraw/videos/${stem}.mp4`]: `video ${n}`,
    [`redraw/asr/${stem}.json`]: `asr ${n}`,
    [`redraw/asr_audio/${stem}.wav`]: `wav ${n}`,
    [`redraw/analysis/${stem}.json`]: `analysis ${n}`,
    [`redraw/source_shot/source_shot_${stem}.json`]: `shot ${n}`,
  };
};

const recordsText = splitRecordsText(
  [
    makeSplitRecord({
      sourcePath: '/src/a.mp4',
      outputStem: 'EP01',
      size: { width: 854, height: 480 },
      sourceDuration: 400,
      videoFileNames: ['EP01.mp4', 'EP02.mp4'],
      nowMs: 1,
    }),
    makeSplitRecord({
      sourcePath: '/src/b.mp4',
      outputStem: 'EP03',
      size: { width: 270, height: 480 },
      sourceDuration: 6,
      videoFileNames: ['EP03.mp4'],
      nowMs: 2,
    }),
  ],
  '2026-01-01T00:00:00.000Z',
);

function setup(files: Record<string, string>) {
  const projectId = newProjectId('reorder');
  const store = fakeRedrawStore(files);
  const reports = runContext(projectId);
  const save = (order: string[]) => saveVideoOrder({ ...reports.context, order }, { store, now: () => NOW });
  return { projectId, store, reports, save };
}

const threeEpisodes = () => ({ ...episodeFiles(1), ...episodeFiles(2), ...episodeFiles(3), [SPLIT_RECORDS_PATH]: recordsText });
const leftovers = (store: FakeRedrawStore) => Object.keys(store.files).filter((path) => path.includes('.__quorvel-reorder-'));

describe('saving a new order', () => {
  it('moving EP03 first renames EP03→EP01, EP01→EP02, EP02→EP03 in all five folders, with records, order and state', async () => {
    const t = setup(threeEpisodes());
    setTaskError(t.projectId, 'asr:EP03.mp4', '识别失败');
    setTaskError(t.projectId, 'analysis:EP01.mp4', '分析失败');

    const outcome = await t.save(['EP03.mp4', 'EP01.mp4', 'EP02.mp4']);

    expect(outcome).toEqual({
      kind: 'saved',
      count: 3,
      renames: new Map([
        ['EP03.mp4', 'EP01.mp4'],
        ['EP01.mp4', 'EP02.mp4'],
        ['EP02.mp4', 'EP03.mp4'],
      ]),
    });
    expect(Object.fromEntries(REORDER_FOLDERS.map((folder) => [folder, folderFiles(t.store, folder)]))).toEqual({
      'redraw/videos': { 'EP01.mp4': 'video 3', 'EP02.mp4': 'video 1', 'EP03.mp4': 'video 2' },
      'redraw/asr': { 'EP01.json': 'asr 3', 'EP02.json': 'asr 1', 'EP03.json': 'asr 2' },
      'redraw/asr_audio': { 'EP01.wav': 'wav 3', 'EP02.wav': 'wav 1', 'EP03.wav': 'wav 2' },
      'redraw/analysis': { 'EP01.json': 'analysis 3', 'EP02.json': 'analysis 1', 'EP03.json': 'analysis 2' },
      'redraw/source_shot': { 'source_shot_EP01.json': 'shot 3', 'source_shot_EP02.json': 'shot 1', 'source_shot_EP03.json': 'shot 2' },
    });
    expect(leftovers(t.store)).toEqual([]);
    expect(
      parseSplitRecords(t.store.files[SPLIT_RECORDS_PATH]).map((r) => [r.sourceFileName, r.outputStem, r.videoFileNames, r.relativePaths]),
    ).toEqual([
      ['a.mp4', 'EP02', ['EP02.mp4', 'EP03.mp4'], ['redraw/videos/EP02.mp4', 'redraw/videos/EP03.mp4']],
      ['b.mp4', 'EP01', ['EP01.mp4'], ['redraw/videos/EP01.mp4']],
    ]);
    expect(parseVideoOrder(t.store.files[VIDEO_ORDER_PATH])).toEqual(['EP01.mp4', 'EP02.mp4', 'EP03.mp4']);
    expect(getRedrawRuntime(t.projectId).errors).toEqual({ 'asr:EP01.mp4': '识别失败', 'analysis:EP02.mp4': '分析失败' });
    expect(getRedrawRuntime(t.projectId).job).toBeNull();
    expect(t.reports.toasts).toEqual([{ kind: 'success', text: '排序已更新，3 集视频已按顺序重命名' }]);
  });

  it('moves the analysis files an episode has and leaves the missing ones missing', async () => {
    const t = setup({ 'redraw/videos/EP01.mp4': 'video 1', 'redraw/videos/EP02.mov': 'video 2', 'redraw/asr/EP02.json': 'asr 2' });

    expect(await t.save(['EP02.mov', 'EP01.mp4'])).toMatchObject({ kind: 'saved', count: 2 });
    expect(t.store.files).toMatchObject({
      'redraw/videos/EP01.mov': 'video 2',
      'redraw/videos/EP02.mp4': 'video 1',
      'redraw/asr/EP01.json': 'asr 2',
    });
    expect(Object.keys(folderFiles(t.store, 'redraw/asr'))).toEqual(['EP01.json']);
  });
});

describe('an order that cannot be saved', () => {
  it.each([
    {
      name: 'a video of the order is gone',
      files: { ...episodeFiles(1), ...episodeFiles(2) },
      order: ['EP02.mp4', 'EP09.mp4'],
      message: '未找到要排序的视频：EP09.mp4',
    },
    {
      name: 'a target video exists and is not itself moved',
      files: { ...episodeFiles(1), ...episodeFiles(2) },
      order: ['EP02.mp4'],
      message: '排序后的文件名已存在：EP01.mp4',
    },
    {
      // A recognition result left behind by a deleted EP01 would be taken over by the new EP01.
      name: 'an analysis file of no episode holds a target name',
      files: { ...episodeFiles(2), ...episodeFiles(3), 'redraw/asr/EP01.json': 'orphan' },
      order: ['EP03.mp4', 'EP02.mp4'],
      message: '排序后的文件名已存在：EP01.json',
    },
  ])('$name: nothing is touched', async ({ files, order, message }) => {
    const t = setup(files);

    expect(await t.save(order)).toEqual({ kind: 'failed', message });
    expect(t.store.files).toEqual(files);
    expect(t.store.calls.filter((c) => c.name !== 'listProjectFiles')).toEqual([]);
    expect(t.reports.toasts).toEqual([{ kind: 'error', text: `保存视频排序失败：${message}` }]);
  });

  const isTemporary = (path: string) => path.includes('.__quorvel-reorder-');
  it.each([
    {
      name: 'a first-pass move fails',
      arrange: (store: FakeRedrawStore) => {
        store.failMove = (from) => from === 'redraw/analysis/EP02.json';
      },
      message: '重命名失败：EP02.json',
    },
    {
      name: 'a second-pass move fails',
      arrange: (store: FakeRedrawStore) => {
        // Only the forward move fails: taking back EP03's own audio goes to the same name and must work.
        let failed = false;
        store.failMove = (from, to) => {
          const fail = !failed && isTemporary(from) && to === 'redraw/asr_audio/EP03.wav';
          failed ||= fail;
          return fail;
        };
      },
      message: '重命名失败：EP02.wav',
    },
    {
      name: 'the order file cannot be written after the records were',
      arrange: (store: FakeRedrawStore) => {
        store.failWrite = (path) => path === VIDEO_ORDER_PATH;
      },
      message: '排序记录写入失败',
    },
  ])('$name: every name, the split-record text and the state come back', async ({ arrange, message }) => {
    for (const withRecords of [true, false]) {
      const files = withRecords ? threeEpisodes() : { ...episodeFiles(1), ...episodeFiles(2), ...episodeFiles(3) };
      const t = setup(files);
      setTaskError(t.projectId, 'asr:EP03.mp4', '识别失败');
      arrange(t.store);

      expect(await t.save(['EP03.mp4', 'EP01.mp4', 'EP02.mp4'])).toEqual({ kind: 'failed', message });
      expect(t.store.files).toEqual(files);
      expect(getRedrawRuntime(t.projectId)).toMatchObject({ job: null, errors: { 'asr:EP03.mp4': '识别失败' } });
      expect(t.reports.toasts).toEqual([{ kind: 'error', text: `保存视频排序失败：${message}` }]);
    }
  });
});

describe('an undo that cannot put everything back', () => {
  it.each([
    {
      language: 'zh' as const,
      failed: '保存视频排序失败：排序记录写入失败',
      left: (temporary: string) =>
        `排序未能完全撤回，以下文件需手动处理：${temporary}（应为 EP01.mp4）；redraw/video_split_records.json 未能恢复为排序前的内容`,
    },
    {
      language: 'en' as const,
      failed: 'Failed to save the video order: Could not write the order records',
      left: (temporary: string) =>
        `The order could not be fully undone; these files need your attention: ${temporary} (should be EP01.mp4); redraw/video_split_records.json could not be put back as it was before the reorder`,
    },
  ])('says which files stay under a temporary name, and that the records were not put back ($language)', async ({ language, left }) => {
    const projectId = newProjectId('reorder');
    const store = fakeRedrawStore(threeEpisodes());
    const reports = runContext(projectId, { language });
    // The order file cannot be written; then EP01's video cannot leave its temporary name, nor the records be restored.
    let recordWrites = 0;
    store.failWrite = (path) => path === VIDEO_ORDER_PATH || (path === SPLIT_RECORDS_PATH && ++recordWrites > 1);
    store.failMove = (from, to) => from.includes('.__quorvel-reorder-') && from.endsWith('-EP01.mp4') && to === 'redraw/videos/EP01.mp4';

    const outcome = await saveVideoOrder({ ...reports.context, order: ['EP03.mp4', 'EP01.mp4', 'EP02.mp4'] }, { store, now: () => NOW });

    expect(outcome.kind).toBe('failed');
    const stuck = leftovers(store);
    expect(stuck).toHaveLength(1);
    expect(stuck[0]).toMatch(/^redraw\/videos\/\.__quorvel-reorder-.*-EP01\.mp4$/);
    expect(store.files[stuck[0]]).toBe('video 1');
    expect(reports.toasts.map((t) => t.kind)).toEqual(['error', 'error']);
    expect(reports.toasts[1].text).toBe(left(stuck[0]));
  });
});

describe('damaged record files', () => {
  it.each([
    { file: SPLIT_RECORDS_PATH, text: recordsText.replace('"version": 1,', '"version": 1') },
    { file: VIDEO_ORDER_PATH, text: '{\n  "fileNames": ["EP01.mp4" "EP02.mp4"]\n}\n' },
  ])('a damaged $file refuses the order before any rename, naming the file', async ({ file, text }) => {
    const files = { ...threeEpisodes(), [file]: text };
    const t = setup(files);

    const outcome = await t.save(['EP03.mp4', 'EP01.mp4', 'EP02.mp4']);

    expect(outcome.kind).toBe('failed');
    expect(t.store.files).toEqual(files);
    expect(t.store.calls.filter((c) => c.name === 'moveProjectFile' || c.name === 'writeProjectTextFile')).toEqual([]);
    expect(t.reports.toasts).toHaveLength(1);
    expect(t.reports.toasts[0].text).toContain(`保存视频排序失败：项目文件 ${file} 无法读取`);
  });

  it('the records file damaged while the files are being renamed: every name comes back and the bytes stay', async () => {
    const t = setup(threeEpisodes());
    const damaged = recordsText.replace('"version": 1,', '"version": 1');
    const move = t.store.moveProjectFile;
    t.store.moveProjectFile = async (...args) => {
      t.store.files[SPLIT_RECORDS_PATH] = damaged;
      return move(...args);
    };

    expect((await t.save(['EP03.mp4', 'EP01.mp4', 'EP02.mp4'])).kind).toBe('failed');
    expect(t.store.files).toEqual({ ...threeEpisodes(), [SPLIT_RECORDS_PATH]: damaged });
    expect(t.reports.toasts[0].text).toContain(`项目文件 ${SPLIT_RECORDS_PATH} 无法读取`);
  });
});

it('refuses to save while another job holds the project', async () => {
  const t = setup(threeEpisodes());
  const importing = beginRedrawJob(t.projectId, 'import')!;
  expect(await t.save(['EP03.mp4', 'EP01.mp4', 'EP02.mp4'])).toEqual({ kind: 'busy' });
  expect(t.store.calls).toEqual([]);
  expect(t.reports.toasts).toEqual([]);
  importing.finish();
});
