import { describe, expect, it } from 'vitest';
import {
  buildEpisodes,
  deletePaths,
  displayOrder,
  durationText,
  episodeStem,
  firstFreeEpisodeStem,
  importText,
  isVideoFileName,
  makeSplitRecord,
  metadataCacheText,
  orderWithout,
  parseMetadataCache,
  parseSplitRecords,
  planReorder,
  recordsWithout,
  renameInSplitRecords,
  renameKey,
  reorderSteps,
  reusableMetadata,
  segmentRenames,
  sizeText,
  sortFileNames,
  splitRecordsText,
  targetSize,
  undoMoves,
  type FileMove,
  type MetadataCacheEntry,
  type ReorderPlan,
} from './videoImport';

describe('episode stems', () => {
  it.each([
    ['EP01.mp4', 'EP01'],
    ['C:\\片源\\第1集.mov', '第1集'],
    ['my  holiday\tclip .mkv', 'my_holiday_clip'],
    ['a<b>c:d"e|f?g*h.mp4', 'a_b_c_d_e_f_g_h'],
    ['\u0001ctrl\u007fname\u0000.mp4', 'ctrl_name'],
    ['__  __a___b__.mp4', 'a_b'],
    ['<>?*.mp4', 'video'],
    [' \t.mp4', 'video'],
    ['name.with.dots.mp4', 'name.with.dots'],
    [`${'长'.repeat(100)}.mp4`, '长'.repeat(96)],
    [`${'a'.repeat(95)}_b.mp4`, `${'a'.repeat(95)}_`],
  ])('%j → %j', (name, stem) => {
    expect(episodeStem(name)).toBe(stem);
  });

  it('knows the video extensions in any case and nothing else', () => {
    expect(['a.mp4', 'a.MOV', 'a.m4v', 'a.mkv', 'a.avi', 'a.webm', 'a.wmv', 'a.flv', 'a.mpeg', 'a.MPG'].every(isVideoFileName)).toBe(true);
    expect(['a.wav', 'a.json', 'mp4', 'a.mp4.txt', '.mp4'].some(isVideoFileName)).toBe(false);
  });

  it('sorts numbers by value and ignores case', () => {
    expect(sortFileNames(['EP10.mp4', 'ep3.mp4', 'EP2.mp4', 'EP1.mp4'])).toEqual(['EP1.mp4', 'EP2.mp4', 'ep3.mp4', 'EP10.mp4']);
  });
});

describe('free episode names', () => {
  it.each([
    ['an empty folder', [], 'EP01'],
    ['a gap', ['EP01.mp4', 'EP03.mp4'], 'EP02'],
    ['a piece left by a split', ['EP01.mp4', 'EP02_part002.mp4'], 'EP03'],
    ['names without extension and other names', ['EP01', 'EP2.mov', 'clip.mp4', 'EP03x.mp4', 'XEP03.mp4'], 'EP03'],
    ['any case', ['ep01.mp4'], 'EP02'],
  ])('%s', (_, names, stem) => {
    expect(firstFreeEpisodeStem(names)).toBe(stem);
  });

  it('gives the pieces of a split the first free names, the pieces not counting as used', () => {
    const pieces = ['EP01_part003.mp4', 'EP01_part001.mp4', 'EP01_part002.mp4'];
    expect(segmentRenames(pieces, pieces)).toEqual([
      { from: 'EP01_part001.mp4', to: 'EP01.mp4' },
      { from: 'EP01_part002.mp4', to: 'EP02.mp4' },
      { from: 'EP01_part003.mp4', to: 'EP03.mp4' },
    ]);
  });

  it('fills gaps first and respects other episodes, pieces of other imports included', () => {
    const folder = ['EP01.mp4', 'EP03.mov', 'EP04_part002.mp4', 'EP02_part001.mp4', 'EP02_part002.mp4'];
    expect(segmentRenames(folder, ['EP02_part001.mp4', 'EP02_part002.mp4'])).toEqual([
      { from: 'EP02_part001.mp4', to: 'EP02.mp4' },
      { from: 'EP02_part002.mp4', to: 'EP05.mp4' },
    ]);
  });
});

describe('target size', () => {
  it.each([
    [1920, 1080, 854],
    [320, 180, 854],
    [1080, 1920, 270],
    [640, 480, 640],
    [1000, 480, 1000],
    [1001, 480, 1002],
    [1, 10000, 2],
    [undefined, 1080, 854],
    [1920, 0, 854],
    [Number.NaN, 1080, 854],
    ['1920', '1080', 854],
  ])('%j×%j → %j×480', (width, height, expected) => {
    expect(targetSize(width, height)).toEqual({ width: expected, height: 480 });
  });
});

describe('split records and display order', () => {
  const record = makeSplitRecord({
    sourcePath: 'D:\\源\\long film.mp4',
    outputStem: 'EP02',
    size: { width: 854, height: 480 },
    sourceDuration: 605,
    videoFileNames: ['EP02.mp4', 'EP03.mp4', 'EP04.mp4'],
    nowMs: 1_700_000_000_000,
  });

  it('records one imported source', () => {
    expect(record).toEqual({
      id: 'EP02-1700000000000',
      sourcePath: 'D:\\源\\long film.mp4',
      sourceFileName: 'long film.mp4',
      outputStem: 'EP02',
      segmentSeconds: 300,
      minSegmentSeconds: 5,
      targetWidth: 854,
      targetHeight: 480,
      sourceDuration: 605,
      videoFileNames: ['EP02.mp4', 'EP03.mp4', 'EP04.mp4'],
      relativePaths: ['redraw/videos/EP02.mp4', 'redraw/videos/EP03.mp4', 'redraw/videos/EP04.mp4'],
      createdAt: '2023-11-14T22:13:20.000Z',
    });
  });

  it('writes pretty JSON with a closing line break and reads it back', () => {
    const text = splitRecordsText([record], '2024-01-01T00:00:00.000Z');
    expect(text).toBe(`${JSON.stringify({ version: 1, updatedAt: '2024-01-01T00:00:00.000Z', records: [record] }, null, 2)}\n`);
    expect(parseSplitRecords(text)).toEqual([record]);
  });

  it.each([null, '', 'not json', '[]', '{"records":{}}', '{"records":[1,"x",null]}'])('reads %j as no records', (text) => {
    expect(parseSplitRecords(text)).toEqual([]);
  });

  it('builds the list from video files with source names and cached size and duration', () => {
    const cache = parseMetadataCache(
      JSON.stringify({
        version: 1,
        videos: { 'redraw/videos/EP03.mp4': { modifiedTimeMs: 5, metadata: { fileSizeBytes: 2_097_152, duration: 300 } } },
      }),
    );
    const episodes = buildEpisodes({
      projectPath: '/p/项目/',
      folderFileNames: ['EP10.mp4', 'notes.txt', 'EP03.mp4', 'EP01.mkv'],
      records: [record],
      cache,
    });
    expect(episodes).toEqual([
      {
        fileName: 'EP01.mkv',
        relativePath: 'redraw/videos/EP01.mkv',
        absolutePath: '/p/项目/redraw/videos/EP01.mkv',
        originalFileName: 'EP01.mkv',
        fileSizeBytes: null,
        duration: null,
      },
      {
        fileName: 'EP03.mp4',
        relativePath: 'redraw/videos/EP03.mp4',
        absolutePath: '/p/项目/redraw/videos/EP03.mp4',
        originalFileName: 'long film.mp4',
        fileSizeBytes: 2_097_152,
        duration: 300,
      },
      {
        fileName: 'EP10.mp4',
        relativePath: 'redraw/videos/EP10.mp4',
        absolutePath: '/p/项目/redraw/videos/EP10.mp4',
        originalFileName: 'EP10.mp4',
        fileSizeBytes: null,
        duration: null,
      },
    ]);
  });

  it('shows the saved order first, dropping names that are gone, then the rest sorted', () => {
    expect(displayOrder(['EP1.mp4', 'EP2.mp4', 'EP10.mp4', 'EP3.mp4'], ['EP3.mp4', 'gone.mp4', 'EP1.mp4'])).toEqual([
      'EP3.mp4',
      'EP1.mp4',
      'EP2.mp4',
      'EP10.mp4',
    ]);
  });
});

describe('metadata cache', () => {
  const fileText = JSON.stringify({
    version: 1,
    videos: {
      'redraw/videos/EP01.mp4': { modifiedTimeMs: 100, metadata: { duration: 3, width: 854, height: 480 } },
      'redraw/videos/EP02.mp4': { metadata: { duration: 3 } },
      'redraw/videos/EP03.mp4': { modifiedTimeMs: 100, metadata: 'x' },
      'redraw/videos/EP04.mp4': { modifiedTimeMs: 100, metadata: [1] },
      'redraw/videos/EP05.mp4': { modifiedTimeMs: '100', metadata: {} },
    },
  });

  it('ignores entries without a modification time or with non-object metadata', () => {
    expect([...parseMetadataCache(fileText).keys()]).toEqual(['redraw/videos/EP01.mp4']);
    expect(parseMetadataCache('oops').size).toBe(0);
  });

  it('reuses metadata only at the same modification time, memory before the file', () => {
    const file = parseMetadataCache(fileText);
    const memory = new Map<string, MetadataCacheEntry>([['redraw/videos/EP01.mp4', { modifiedTimeMs: 200, metadata: { duration: 9 } }]]);
    expect(reusableMetadata('redraw/videos/EP01.mp4', 200, memory, file)).toEqual({ duration: 9 });
    expect(reusableMetadata('redraw/videos/EP01.mp4', 100, memory, file)).toEqual({ duration: 3, width: 854, height: 480 });
    expect(reusableMetadata('redraw/videos/EP01.mp4', 101, memory, file)).toBeNull();
    expect(reusableMetadata('redraw/videos/EP02.mp4', 100, memory, file)).toBeNull();
  });

  it('a warm cache of 300 episodes needs no metadata read, and writes back unchanged', () => {
    const entries = new Map<string, MetadataCacheEntry>(
      Array.from({ length: 300 }, (_, i) => [
        `redraw/videos/EP${String(i + 1).padStart(2, '0')}.mp4`,
        { modifiedTimeMs: i, metadata: { duration: i } },
      ]),
    );
    const text = metadataCacheText(entries);
    expect(text.endsWith('}\n')).toBe(true);
    const file = parseMetadataCache(text);
    const toRead = [...entries].filter(([path, entry]) => reusableMetadata(path, entry.modifiedTimeMs, new Map(), file) === null);
    expect(toRead).toEqual([]);
    expect(metadataCacheText(file)).toBe(text);
  });
});

// A folder tree of file names that refuses to move onto an existing file, as the native move does.
function applyMoves(files: Set<string>, moves: readonly FileMove[], failAt = -1): FileMove[] {
  const done: FileMove[] = [];
  for (const [index, move] of moves.entries()) {
    if (index === failAt) throw Object.assign(new Error('move failed'), { done });
    if (!files.has(move.from) || files.has(move.to)) throw new Error(`bad move ${move.from} → ${move.to}`);
    files.delete(move.from);
    files.add(move.to);
    done.push(move);
  }
  return done;
}

describe('reordering', () => {
  const folders = {
    'redraw/videos': ['EP01.mp4', 'EP02.mp4', 'EP03.mp4'],
    'redraw/asr': ['EP01.json', 'EP03.json'],
    'redraw/asr_audio': ['EP01.wav', 'EP02.wav', 'EP03.wav'],
    'redraw/analysis': ['EP03.json'],
    'redraw/source_shot': ['source_shot_EP01.json', 'source_shot_EP03.json', 'source_shot_other.json'],
  };
  const allFiles = () => new Set(Object.entries(folders).flatMap(([folder, names]) => names.map((n) => `${folder}/${n}`)));
  const plan = (order: string[], f: Record<string, string[]> = folders) => {
    const result = planReorder({ order, folders: f, nowMs: 42, token: 'abc1234' });
    if (!('plan' in result)) throw new Error(JSON.stringify(result.failure));
    return result.plan;
  };

  it('moving EP03 first renames EP03→EP01, EP01→EP02, EP02→EP03 with their analysis files, without a clash', () => {
    const p = plan(['EP03.mp4', 'EP01.mp4', 'EP02.mp4']);
    expect([...p.renames]).toEqual([
      ['EP03.mp4', 'EP01.mp4'],
      ['EP01.mp4', 'EP02.mp4'],
      ['EP02.mp4', 'EP03.mp4'],
    ]);
    expect(p.moves.map((m) => `${m.from} → ${m.to}`)).toEqual([
      'redraw/videos/EP03.mp4 → redraw/videos/EP01.mp4',
      'redraw/asr/EP03.json → redraw/asr/EP01.json',
      'redraw/asr_audio/EP03.wav → redraw/asr_audio/EP01.wav',
      'redraw/analysis/EP03.json → redraw/analysis/EP01.json',
      'redraw/source_shot/source_shot_EP03.json → redraw/source_shot/source_shot_EP01.json',
      'redraw/videos/EP01.mp4 → redraw/videos/EP02.mp4',
      'redraw/asr/EP01.json → redraw/asr/EP02.json',
      'redraw/asr_audio/EP01.wav → redraw/asr_audio/EP02.wav',
      'redraw/source_shot/source_shot_EP01.json → redraw/source_shot/source_shot_EP02.json',
      'redraw/videos/EP02.mp4 → redraw/videos/EP03.mp4',
      'redraw/asr_audio/EP02.wav → redraw/asr_audio/EP03.wav',
    ]);
    expect(p.moves[0].temporary).toBe('redraw/videos/.__quorvel-reorder-42-abc1234-0-EP03.mp4');
    expect(new Set(p.moves.map((m) => m.temporary)).size).toBe(p.moves.length);

    const files = allFiles();
    applyMoves(files, reorderSteps(p));
    expect([...files].sort()).toEqual(
      [
        'redraw/videos/EP01.mp4',
        'redraw/videos/EP02.mp4',
        'redraw/videos/EP03.mp4',
        'redraw/asr/EP01.json',
        'redraw/asr/EP02.json',
        'redraw/asr_audio/EP01.wav',
        'redraw/asr_audio/EP02.wav',
        'redraw/asr_audio/EP03.wav',
        'redraw/analysis/EP01.json',
        'redraw/source_shot/source_shot_EP01.json',
        'redraw/source_shot/source_shot_EP02.json',
        'redraw/source_shot/source_shot_other.json',
      ].sort(),
    );
  });

  it('leaves episodes already in place alone and keeps each extension', () => {
    const p = plan(['EP01.mp4', 'EP03.mp4', 'EP02.mp4'], { ...folders, 'redraw/videos': ['EP01.mp4', 'EP02.mp4', 'EP03.mp4'] });
    expect(p.moves.some((m) => m.fromName.startsWith('EP01') || m.fromName === 'source_shot_EP01.json')).toBe(false);
    const mixed = plan(['b.mov', 'a.mkv'], { 'redraw/videos': ['a.mkv', 'b.mov'] });
    expect([...mixed.renames]).toEqual([
      ['b.mov', 'EP01.mov'],
      ['a.mkv', 'EP02.mkv'],
    ]);
  });

  it.each([
    [
      'a target held by a file that stays',
      ['EP02.mp4'],
      { 'redraw/videos': ['EP01.mp4', 'EP02.mp4'] },
      'errors.videoReorderTargetExists',
      'EP01.mp4',
    ],
    [
      'an analysis target held by an unrelated file',
      ['EP02.mp4', 'EP01.mp4'],
      {
        'redraw/videos': ['EP01.mp4', 'EP02.mp4'],
        'redraw/asr': ['EP02.json', 'EP01.json'],
        'redraw/analysis': ['EP02.json', 'EP01.json'],
      },
      null,
      null,
    ],
    [
      'an orphan analysis file in the way',
      ['EP02.mp4'],
      { 'redraw/videos': ['EP02.mp4'], 'redraw/analysis': ['EP01.json', 'EP02.json'] },
      'errors.videoReorderTargetExists',
      'EP01.json',
    ],
    ['a missing video', ['EP05.mp4'], { 'redraw/videos': ['EP01.mp4'] }, 'errors.videoReorderSourceMissing', 'EP05.mp4'],
  ])('checks clashes before moving: %s', (_, order, f, key, fileName) => {
    const result = planReorder({ order, folders: f, nowMs: 1 });
    if (key === null) expect('plan' in result).toBe(true);
    else expect(result).toEqual({ failure: { key, vars: { fileName } } });
  });

  it('names the clash in both languages', () => {
    expect(importText('zh', 'errors.videoReorderTargetExists', { fileName: 'EP01.mp4' })).toBe('排序后的文件名已存在：EP01.mp4');
    expect(importText('en', 'errors.videoReorderTargetExists', { fileName: 'EP01.mp4' })).toBe(
      'The file name after reordering already exists: EP01.mp4',
    );
  });

  it('a failed move in the second pass is undone back to the old names', () => {
    const p: ReorderPlan = plan(['EP03.mp4', 'EP01.mp4', 'EP02.mp4']);
    const steps = reorderSteps(p);
    const files = allFiles();
    const before = [...files].sort();
    let done: FileMove[] = [];
    try {
      applyMoves(files, steps, p.moves.length + 3);
    } catch (error) {
      done = (error as { done: FileMove[] }).done;
    }
    expect(done).toHaveLength(p.moves.length + 3);
    applyMoves(files, undoMoves(done));
    expect([...files].sort()).toEqual(before);
  });

  it('carries the new names into split records and keyed state', () => {
    const records = parseSplitRecords(
      splitRecordsText(
        [
          makeSplitRecord({
            sourcePath: '/s/a.mp4',
            outputStem: 'EP01',
            size: { width: 854, height: 480 },
            sourceDuration: 400,
            videoFileNames: ['EP01.mp4', 'EP02.mp4'],
            nowMs: 1,
          }),
          makeSplitRecord({
            sourcePath: '/s/b.mp4',
            outputStem: 'EP03',
            size: { width: 270, height: 480 },
            sourceDuration: 6,
            videoFileNames: ['EP03.mp4'],
            nowMs: 2,
          }),
        ],
        'now',
      ),
    );
    const renames = plan(['EP03.mp4', 'EP01.mp4', 'EP02.mp4']).renames;
    const renamed = renameInSplitRecords(records, renames);
    expect(renamed.map((r) => [r.outputStem, r.videoFileNames, r.relativePaths])).toEqual([
      ['EP02', ['EP02.mp4', 'EP03.mp4'], ['redraw/videos/EP02.mp4', 'redraw/videos/EP03.mp4']],
      ['EP01', ['EP01.mp4'], ['redraw/videos/EP01.mp4']],
    ]);
    expect(['asr:EP03.mp4', 'analysis:EP01.mp4', 'EP02.mp4', 'asr:other.mp4'].map((k) => renameKey(k, renames))).toEqual([
      'asr:EP01.mp4',
      'analysis:EP02.mp4',
      'EP03.mp4',
      'asr:other.mp4',
    ]);
  });
});

describe('deleting', () => {
  it('removes the four analysis files before the video', () => {
    expect(deletePaths('EP02.mp4')).toEqual([
      'redraw/asr/EP02.json',
      'redraw/asr_audio/EP02.wav',
      'redraw/analysis/EP02.json',
      'redraw/source_shot/source_shot_EP02.json',
      'redraw/videos/EP02.mp4',
    ]);
  });

  it('drops the whole split record of a deleted piece and the name from the order', () => {
    const split = makeSplitRecord({
      sourcePath: '/s/a.mp4',
      outputStem: 'EP01',
      size: { width: 854, height: 480 },
      sourceDuration: 605,
      videoFileNames: ['EP01.mp4', 'EP02.mp4', 'EP03.mp4'],
      nowMs: 1,
    });
    const single = makeSplitRecord({
      sourcePath: '/s/b.mp4',
      outputStem: 'EP04',
      size: { width: 270, height: 480 },
      sourceDuration: 6,
      videoFileNames: ['EP04.mp4'],
      nowMs: 2,
    });
    expect(recordsWithout([split, single], 'EP02.mp4')).toEqual([single]);
    expect(recordsWithout([split, single], 'EP05.mp4')).toEqual([split, single]);
    expect(orderWithout(['EP04.mp4', 'EP02.mp4', 'EP01.mp4'], 'EP02.mp4')).toEqual(['EP04.mp4', 'EP01.mp4']);
  });
});

describe('card texts', () => {
  it.each([
    [0, '0.0 MB'],
    [1_572_864, '1.5 MB'],
    [1_048_576 * 12.34, '12.3 MB'],
    [null, '--'],
    [undefined, '--'],
    [Number.NaN, '--'],
    [-1, '--'],
  ])('size %j → %j', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it.each([
    [3725, '01:02:05'],
    [3600, '01:00:00'],
    [3599.9, '59:59'],
    [65, '01:05'],
    [0, '00:00'],
    [360_000, '100:00:00'],
    [null, '--:--'],
    [Number.POSITIVE_INFINITY, '--:--'],
    [-3, '--:--'],
  ])('duration %j → %j', (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });
});
