import { describe, expect, it } from 'vitest';
import {
  makeSplitRecord,
  parseSplitRecords,
  parseVideoOrder,
  SPLIT_RECORDS_PATH,
  splitRecordsText,
  VIDEO_ORDER_PATH,
  videoOrderText,
} from '../model/videoImport';
import { fakeRedrawStore, newProjectId, runContext } from '../testing/redrawRuns';
import { deleteEpisode } from './deleteRun';
import { beginRedrawJob, getRedrawRuntime, setTaskError } from './runtime';

const record = (source: string, names: string[], nowMs: number) =>
  makeSplitRecord({
    sourcePath: `/src/${source}`,
    outputStem: names[0].slice(0, 4),
    size: { width: 854, height: 480 },
    sourceDuration: null,
    videoFileNames: names,
    nowMs,
  });

const episode = (stem: string) => ({
  [`redraw/videos/${stem}.mp4`]: 'v',
  [`redraw/asr/${stem}.json`]: 'a',
  [`redraw/asr_audio/${stem}.wav`]: 'w',
  [`redraw/analysis/${stem}.json`]: 'n',
  [`redraw/source_shot/source_shot_${stem}.json`]: 's',
});

function setup() {
  const projectId = newProjectId('delete');
  const store = fakeRedrawStore({
    ...episode('EP01'),
    ...episode('EP02'),
    ...episode('EP04'),
    [SPLIT_RECORDS_PATH]: splitRecordsText(
      [record('long.mp4', ['EP01.mp4', 'EP02.mp4', 'EP03.mp4'], 1), record('short.mp4', ['EP04.mp4'], 2)],
      '2026-01-01T00:00:00.000Z',
    ),
    [VIDEO_ORDER_PATH]: videoOrderText(['EP04.mp4', 'EP02.mp4', 'EP01.mp4'], '2026-01-01T00:00:00.000Z'),
  });
  const reports = runContext(projectId);
  return { projectId, store, reports, remove: (fileName: string) => deleteEpisode({ ...reports.context, fileName }, store) };
}

describe('deleting an episode', () => {
  it('removes its analysis files before the video, its whole split record and its place in the order', async () => {
    const t = setup();
    setTaskError(t.projectId, 'asr:EP02.mp4', '识别失败');
    setTaskError(t.projectId, 'asr:EP01.mp4', '超时');

    expect(await t.remove('EP02.mp4')).toEqual({ kind: 'deleted' });
    expect(Object.keys(t.store.files).filter((path) => path.includes('EP02'))).toEqual([]);
    expect(Object.keys(t.store.files).filter((path) => /EP0[14]/.test(path))).toHaveLength(10);
    const deletions = t.store.calls.filter((c) => c.name === 'deleteProjectFiles').map((c) => c.args[1]);
    expect(deletions).toEqual([
      ['redraw/asr/EP02.json', 'redraw/asr_audio/EP02.wav', 'redraw/analysis/EP02.json', 'redraw/source_shot/source_shot_EP02.json'],
      ['redraw/videos/EP02.mp4'],
    ]);
    expect(parseSplitRecords(t.store.files[SPLIT_RECORDS_PATH]).map((r) => r.sourceFileName)).toEqual(['short.mp4']);
    expect(parseVideoOrder(t.store.files[VIDEO_ORDER_PATH])).toEqual(['EP04.mp4', 'EP01.mp4']);
    expect(getRedrawRuntime(t.projectId)).toMatchObject({ job: null, errors: { 'asr:EP01.mp4': '超时' } });
    expect(getRedrawRuntime(t.projectId).errors).not.toHaveProperty('asr:EP02.mp4');
    expect(t.reports.toasts).toEqual([{ kind: 'success', text: '已删除 EP02.mp4' }]);
    expect(t.reports.statuses.map((s) => [s.state, s.message])).toEqual([['success', '视频已删除']]);
  });

  it('a failed deletion of the video keeps the video, its record and its order, and says why', async () => {
    const t = setup();
    const before = { records: t.store.files[SPLIT_RECORDS_PATH], order: t.store.files[VIDEO_ORDER_PATH] };
    t.store.failDelete = (paths) => paths.includes('redraw/videos/EP02.mp4');

    expect(await t.remove('EP02.mp4')).toEqual({ kind: 'failed', message: '文件被占用' });
    expect(Object.keys(t.store.files).filter((path) => path.includes('EP02'))).toEqual(['redraw/videos/EP02.mp4']);
    expect({ records: t.store.files[SPLIT_RECORDS_PATH], order: t.store.files[VIDEO_ORDER_PATH] }).toEqual(before);
    expect(t.reports.toasts).toEqual([{ kind: 'error', text: '删除 EP02.mp4 失败：文件被占用' }]);
    expect(getRedrawRuntime(t.projectId).job).toBeNull();
  });

  // One comma taken out of a hand-edited file: read as empty it would be written back holding nothing.
  const withoutOneComma = (text: string) => text.replace(/,(?=\s*"records")|,(?=\s*"updatedAt")/, '');
  it.each([
    { file: SPLIT_RECORDS_PATH, damage: withoutOneComma },
    { file: VIDEO_ORDER_PATH, damage: withoutOneComma },
    { file: SPLIT_RECORDS_PATH, damage: () => '{"version": 1, "records": {"EP01.mp4": true}}\n' },
  ])('a damaged $file refuses the deletion, naming it, before any file is deleted', async ({ file, damage }) => {
    const t = setup();
    t.store.files[file] = damage(t.store.files[file]);
    const before = { ...t.store.files };

    const outcome = await t.remove('EP02.mp4');

    expect(outcome.kind).toBe('failed');
    expect(t.store.files).toEqual(before);
    expect(t.store.calls.filter((c) => c.name === 'deleteProjectFiles' || c.name === 'writeProjectTextFile')).toEqual([]);
    expect(t.reports.toasts).toHaveLength(1);
    expect(t.reports.toasts[0]).toMatchObject({ kind: 'error' });
    expect(t.reports.toasts[0].text).toContain(`删除 EP02.mp4 失败：项目文件 ${file} 无法读取`);
    expect(t.reports.statuses.filter((s) => s.state === 'success')).toEqual([]);
    expect(getRedrawRuntime(t.projectId).job).toBeNull();
  });

  it('missing record files read as empty: the episode goes and no file is made up for them', async () => {
    const t = setup();
    delete t.store.files[SPLIT_RECORDS_PATH];
    delete t.store.files[VIDEO_ORDER_PATH];
    expect(await t.remove('EP02.mp4')).toEqual({ kind: 'deleted' });
    expect(parseSplitRecords(t.store.files[SPLIT_RECORDS_PATH])).toEqual([]);
    expect(parseVideoOrder(t.store.files[VIDEO_ORDER_PATH])).toEqual([]);
    expect(Object.keys(t.store.files).filter((path) => path.includes('EP02'))).toEqual([]);
  });

  it('refuses while another job holds the project', async () => {
    const t = setup();
    const ordering = beginRedrawJob(t.projectId, 'ordering')!;
    expect(await t.remove('EP02.mp4')).toEqual({ kind: 'busy' });
    expect(t.store.calls).toEqual([]);
    ordering.finish();
  });
});
