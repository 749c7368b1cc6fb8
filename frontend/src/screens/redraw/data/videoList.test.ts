import { describe, expect, it } from 'vitest';
import type { VideoMetadata } from '../../../services/native';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';
import { makeSplitRecord, metadataCacheText, parseSplitRecords, renameInSplitRecords, type MetadataCacheEntry } from '../model/videoImport';
import {
  appendSplitRecord,
  changeSplitRecords,
  changeVideoOrder,
  createVideoListLoaderForDisplay,
  readVideoListForDisplay,
  refreshVideoMetadata,
  restoreSplitRecordsText,
  type VideoMetadataSource,
} from './videoList';

const PROJECT_PATH = '/projects/p1';
let projectCounter = 0;
const newProject = () => `video-list-${++projectCounter}`;

const ep = (n: number) => `EP${String(n).padStart(2, '0')}.mp4`;
const metadataOf = (n: number): VideoMetadata => ({ width: 854, height: 480, duration: 300, fileSizeBytes: n * 1000, frameRate: 25 });

/** Media tools over the fake files: a fixed modification time, metadata reads counted and held until released. */
function fakeMedia(options: { hold?: boolean; failing?: string[] } = {}) {
  const state = { metadataCalls: [] as string[], inFlight: 0, peak: 0, waiting: [] as (() => void)[] };
  const media: VideoMetadataSource = {
    getFileModifiedTimeMs: async () => 1000,
    async getVideoMetadata(path) {
      state.metadataCalls.push(path);
      state.inFlight += 1;
      state.peak = Math.max(state.peak, state.inFlight);
      if (options.hold) await new Promise<void>((resolve) => state.waiting.push(resolve));
      else await Promise.resolve();
      state.inFlight -= 1;
      if (options.failing?.some((name) => path.endsWith(name))) throw new Error('无法读取视频');
      return metadataOf(Number(/EP(\d+)/.exec(path)?.[1] ?? 0));
    },
  };
  return { media, state };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('loading the list', () => {
  it('builds episodes, display order and analysis files from the folders and record files', async () => {
    const record = makeSplitRecord({
      sourcePath: 'D:/源/第一集.mov',
      outputStem: 'EP01',
      size: { width: 854, height: 480 },
      sourceDuration: 605,
      videoFileNames: [ep(1), ep(2)],
      nowMs: 1,
    });
    const store = fakeAssetStore({
      'redraw/videos/EP01.mp4': '',
      'redraw/videos/EP02.mp4': '',
      'redraw/videos/EP10.mp4': '',
      'redraw/videos/notes.txt': '',
      'redraw/asr/EP01.json': '{}',
      'redraw/analysis/EP02.json': '{}',
      'redraw/source_shot/source_shot_EP02.json': '{}',
      'redraw/source_shot/EP01.json': '{}',
      'redraw/video_split_records.json': `${JSON.stringify({ version: 1, records: [record] })}\n`,
      'redraw/video_order.json': JSON.stringify({ fileNames: ['EP10.mp4', 'EP99.mp4', 'EP02.mp4'] }),
      'redraw/source_video_metadata.json': metadataCacheText(
        new Map([['redraw/videos/EP02.mp4', { modifiedTimeMs: 5, metadata: { duration: 12.5, fileSizeBytes: 2048 } }]]),
      ),
    });
    const list = await readVideoListForDisplay({ projectId: 'p1', projectPath: `${PROJECT_PATH}/`, store });
    expect(list.episodes.map((e) => [e.fileName, e.originalFileName, e.duration, e.fileSizeBytes])).toEqual([
      ['EP01.mp4', '第一集.mov', null, null],
      ['EP02.mp4', '第一集.mov', 12.5, 2048],
      ['EP10.mp4', 'EP10.mp4', null, null],
    ]);
    expect(list.episodes[0].absolutePath).toBe('/projects/p1/redraw/videos/EP01.mp4');
    expect(list.order).toEqual(['EP10.mp4', 'EP02.mp4', 'EP01.mp4']);
    expect(Object.fromEntries(list.analysisFiles)).toEqual({
      'EP01.mp4': { asr: true, analysis: false, sourceShot: false },
      'EP02.mp4': { asr: false, analysis: true, sourceShot: true },
      'EP10.mp4': { asr: false, analysis: false, sourceShot: false },
    });
    expect(list.displayFallbacks).toEqual([]);
  });

  it('split records, an order file or a cache that do not parse show as none, and the list names each', async () => {
    const store = fakeAssetStore({
      'redraw/videos/EP01.mp4': '',
      'redraw/video_split_records.json': '{"records": [',
      'redraw/video_order.json': JSON.stringify({ fileNames: 'EP01.mp4' }),
      'redraw/source_video_metadata.json': 'not json',
    });
    const list = await readVideoListForDisplay({ projectId: 'p1', projectPath: PROJECT_PATH, store });
    expect(list.episodes.map((e) => e.fileName)).toEqual(['EP01.mp4']);
    expect(list.records).toEqual([]);
    expect(list.displayFallbacks.map((fallback) => fallback.path)).toEqual([
      'redraw/video_split_records.json',
      'redraw/video_order.json',
      'redraw/source_video_metadata.json',
    ]);
    for (const fallback of list.displayFallbacks) expect(fallback.reason).not.toBe('');
  });

  it('an empty project loads empty; a failing folder listing fails the load', async () => {
    const store = fakeAssetStore();
    const list = await readVideoListForDisplay({ projectId: 'p1', projectPath: PROJECT_PATH, store });
    expect(list.episodes).toEqual([]);
    expect(list.order).toEqual([]);
    store.failing.add('redraw/videos');
    await expect(readVideoListForDisplay({ projectId: 'p1', projectPath: PROJECT_PATH, store })).rejects.toThrow('列目录失败');
  });

  it('keeps only the newest of two overlapping loads', async () => {
    const store = fakeAssetStore({ 'redraw/videos/EP01.mp4': '' });
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const slowStore = {
      ...store,
      listProjectFiles: async (projectId: string, dir: string, extension?: string) => {
        const names = await store.listProjectFiles(projectId, dir, extension);
        await gate;
        return names;
      },
    };
    const loader = createVideoListLoaderForDisplay();
    const older = loader.load({ projectId: 'p1', projectPath: PROJECT_PATH, store: slowStore });
    store.files['redraw/videos/EP02.mp4'] = '';
    const newer = await loader.load({ projectId: 'p1', projectPath: PROJECT_PATH, store });
    release();
    expect(await older).toBeNull();
    expect(newer?.order).toEqual(['EP01.mp4', 'EP02.mp4']);
    expect(loader.isCurrent(newer!)).toBe(true);
  });
});

describe('metadata in the background', () => {
  it('a warm 300-episode load reads no metadata and leaves the cache file alone', async () => {
    const files: Record<string, string> = {};
    const cache = new Map<string, MetadataCacheEntry>();
    for (let n = 1; n <= 300; n += 1) {
      files[`redraw/videos/${ep(n)}`] = '';
      cache.set(`redraw/videos/${ep(n)}`, { modifiedTimeMs: 1000, metadata: { ...metadataOf(n) } });
    }
    files['redraw/source_video_metadata.json'] = metadataCacheText(cache);
    const store = fakeAssetStore(files);
    const { media, state } = fakeMedia();
    const projectId = newProject();
    const list = await readVideoListForDisplay({ projectId, projectPath: PROJECT_PATH, store });
    expect(list.order.slice(0, 3)).toEqual(['EP01.mp4', 'EP02.mp4', 'EP03.mp4']);
    expect(list.order[299]).toBe('EP300.mp4');
    expect(list.episodes[9]).toMatchObject({ duration: 300, fileSizeBytes: 10000 });
    const entries = await refreshVideoMetadata({ projectId, list, store, media });
    expect(state.metadataCalls).toEqual([]);
    expect(entries.size).toBe(300);
    expect(writesOf(store)).toEqual([]);
  });

  it('a cold load reads at most 3 at a time, reports each episode and writes the cache once', async () => {
    const store = fakeAssetStore(Object.fromEntries([1, 2, 3, 4, 5, 6, 7].map((n) => [`redraw/videos/${ep(n)}`, ''])));
    const { media, state } = fakeMedia({ hold: true, failing: ['EP05.mp4'] });
    const projectId = newProject();
    const list = await readVideoListForDisplay({ projectId, projectPath: PROJECT_PATH, store });
    const reported: string[] = [];
    const run = refreshVideoMetadata({ projectId, list, store, media, onMetadata: (name) => reported.push(name) });
    for (let i = 0; i < 20 && state.metadataCalls.length < 7; i += 1) {
      await flush();
      expect(state.inFlight).toBeLessThanOrEqual(3);
      state.waiting.splice(0).forEach((release) => release());
    }
    await run;
    expect(state.peak).toBe(3);
    expect(state.metadataCalls).toHaveLength(7);
    expect(reported.sort()).toEqual(['EP01.mp4', 'EP02.mp4', 'EP03.mp4', 'EP04.mp4', 'EP06.mp4', 'EP07.mp4']);

    const writes = writesOf(store);
    expect(writes).toHaveLength(1);
    const text = store.files['redraw/source_video_metadata.json'];
    expect(text.endsWith('}\n')).toBe(true);
    expect(text).toContain('\n  "version": 1');
    const written = JSON.parse(text) as { videos: Record<string, MetadataCacheEntry> };
    expect(Object.keys(written.videos)).toHaveLength(6);
    expect(written.videos['redraw/videos/EP05.mp4']).toBeUndefined();
    expect(written.videos['redraw/videos/EP02.mp4']).toEqual({ modifiedTimeMs: 1000, metadata: metadataOf(2) });

    // The next load of the page reuses what was read, also from memory.
    const again = fakeMedia();
    await refreshVideoMetadata({
      projectId,
      list: await readVideoListForDisplay({ projectId, projectPath: PROJECT_PATH, store }),
      store,
      media: again.media,
    });
    expect(again.state.metadataCalls).toEqual([`${PROJECT_PATH}/redraw/videos/EP05.mp4`]);
  });

  it('a stale list stops reporting and writes nothing', async () => {
    const store = fakeAssetStore({ 'redraw/videos/EP01.mp4': '', 'redraw/videos/EP02.mp4': '' });
    const { media } = fakeMedia();
    const projectId = newProject();
    const list = await readVideoListForDisplay({ projectId, projectPath: PROJECT_PATH, store });
    const reported: string[] = [];
    await refreshVideoMetadata({ projectId, list, store, media, isCurrent: () => false, onMetadata: (n) => reported.push(n) });
    expect(reported).toEqual([]);
    expect(writesOf(store)).toEqual([]);
  });
});

describe('record writers', () => {
  const record = (stem: string, names: string[]) =>
    makeSplitRecord({
      sourcePath: `/src/${stem}.mov`,
      outputStem: stem,
      size: { width: 854, height: 480 },
      sourceDuration: 10,
      videoFileNames: names,
      nowMs: 7,
    });

  it('two imports appending at once both keep their record, with other writes in the same queue', async () => {
    const store = fakeAssetStore({
      'redraw/video_split_records.json': `${JSON.stringify({ version: 1, records: [record('EP01', [ep(1)])] })}\n`,
    });
    const projectId = newProject();
    await Promise.all([
      appendSplitRecord(projectId, record('EP02', [ep(2)]), store),
      changeVideoOrder(projectId, (order) => [...order, ep(2)], store),
      appendSplitRecord(projectId, record('EP03', [ep(3), ep(4)]), store),
      changeVideoOrder(projectId, (order) => [...order, ep(3)], store),
    ]);
    const text = store.files['redraw/video_split_records.json'];
    expect(parseSplitRecords(text).map((r) => r.outputStem)).toEqual(['EP01', 'EP02', 'EP03']);
    expect(text).toMatch(/^\{\n {2}"version": 1,\n {2}"updatedAt": "/);
    expect(text.endsWith('\n')).toBe(true);
    expect(JSON.parse(store.files['redraw/video_order.json'])).toMatchObject({ fileNames: ['EP02.mp4', 'EP03.mp4'] });
  });

  it('a rewrite answers the text it replaced, which can be written back', async () => {
    const original = `${JSON.stringify({ version: 1, records: [record('EP01', [ep(1), ep(2)])] })}\n`;
    const store = fakeAssetStore({ 'redraw/video_split_records.json': original });
    const projectId = newProject();
    const renames = new Map([
      [ep(1), ep(2)],
      [ep(2), ep(1)],
    ]);
    const { previousText } = await changeSplitRecords(projectId, (records) => renameInSplitRecords(records, renames), store);
    expect(parseSplitRecords(store.files['redraw/video_split_records.json'])[0].videoFileNames).toEqual([ep(2), ep(1)]);
    expect(previousText).toBe(original);
    await restoreSplitRecordsText(projectId, previousText!, store);
    expect(store.files['redraw/video_split_records.json']).toBe(original);
  });

  it('a change that throws writes nothing and the queue goes on', async () => {
    const store = fakeAssetStore();
    const projectId = newProject();
    const failing = changeSplitRecords(
      projectId,
      () => {
        throw new Error('bad');
      },
      store,
    );
    const next = appendSplitRecord(projectId, record('EP01', [ep(1)]), store);
    await expect(failing).rejects.toThrow('bad');
    await next;
    expect(writesOf(store)).toHaveLength(1);
    expect(parseSplitRecords(store.files['redraw/video_split_records.json'])).toHaveLength(1);
  });
});
