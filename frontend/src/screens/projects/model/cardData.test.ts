import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { cardFileSource } from '../data/cardFileSource';
import { PROJECTS_ROOT, serveProjectTrees, testProject, type ProjectTrees } from '../projectTreeTestkit';
import { cardStatsAfter, countCardStats, ZERO_CARD_STATS } from './cardStats';
import type { CardFileSource } from './projectFiles';
import { ensureCardThumbnail } from './thumbnails';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});

// What a card shows after its first count.
const firstCount = async (project: ReturnType<typeof testProject>, source: CardFileSource) =>
  cardStatsAfter(await countCardStats(project, source), undefined);

const statsOf = (trees: ProjectTrees, overrides: Parameters<typeof testProject>[1] = {}) => {
  const served = serveProjectTrees(shell, trees);
  const project = testProject('p1', overrides);
  return { served, result: firstCount(project, cardFileSource(project)) };
};

describe('card statistics', () => {
  it('counts parts, character pictures and clips in sub-folders, skipping hidden and working folders', async () => {
    const { result, served } = statsOf({
      p1: {
        'assets/pre_clipped/剧本_part01.txt': '一',
        'assets/pre_clipped/剧本_part02.txt': '二',
        'assets/pre_clipped/剧本_背景信息.txt': '背景',
        'assets/characters/林.png': 'png',
        'assets/characters/王.JPG': 'jpg',
        'assets/characters/notes.txt': 'x',
        'output/videos/ep01/a.mp4': 2,
        'output/videos/ep01/b.mov': 2.5,
        'output/videos/ep02/deep/c.webm': 1,
        'output/videos/ep01/readme.txt': 'x',
        'output/videos/.cache/x.mp4': 100,
        'output/videos/Thumbnails/y.mp4': 100,
        'output/videos/first_frames/z.mp4': 100,
        'output/videos/history/h.mp4': 100,
      },
    });
    expect(await result).toEqual({ partCount: 2, characterCount: 2, videoClipCount: 3, totalVideoDurationSeconds: 5.5 });
    expect(served.probed.every((path) => path.startsWith(`${PROJECTS_ROOT}/p1/output/videos/ep0`))).toBe(true);
  });

  it('takes the length from the file name when the probe fails, else counts nothing', async () => {
    const { result } = statsOf({ p1: { 'output/videos/clip_8s.mp4': Number.NaN, 'output/videos/clip.mp4': Number.NaN } });
    expect(await result).toMatchObject({ videoClipCount: 2, totalVideoDurationSeconds: 8 });
  });

  it('reads a redraw project from its split records, measuring only paths inside the project', async () => {
    const records = {
      records: [
        { sourceDuration: 10 },
        { relativePaths: ['redraw\\videos\\a.mp4', 'notes.txt'] },
        { videoFileNames: ['b.mp4'] },
        { relativePaths: ['../x.mp4', '/etc/y.mp4'] },
        { videoFileNames: ['a.mp4'] },
        'not a record',
      ],
    };
    const { result, served } = statsOf(
      {
        p1: {
          'redraw/video_split_records.json': JSON.stringify(records),
          'redraw/videos/a.mp4': 3,
          'redraw/videos/b.mp4': 4,
          'assets/characters/x.png': 'png',
        },
      },
      { projectType: '转绘模式' },
    );
    expect(await result).toEqual({ partCount: 0, characterCount: 0, videoClipCount: 5, totalVideoDurationSeconds: 17 });
    expect(served.probed.sort()).toEqual([`${PROJECTS_ROOT}/p1/redraw/videos/a.mp4`, `${PROJECTS_ROOT}/p1/redraw/videos/b.mp4`]);
  });

  it.each([
    ['missing', undefined],
    ['not JSON', '{'],
    ['without records', '{"items":[]}'],
    ['records not a list', '{"records":{}}'],
  ])('a redraw project whose records file is %s has zero stats', async (_case, text) => {
    const { result } = statsOf({ p1: text === undefined ? {} : { 'redraw/video_split_records.json': text } }, { projectType: '转绘模式' });
    expect(await result).toEqual(ZERO_CARD_STATS);
  });

  it('counts a listing the store refuses as empty', async () => {
    shell.answer('list_project_files', () => {
      throw 'denied';
    });
    shell.answer('list_project_directories', () => {
      throw 'denied';
    });
    const project = testProject('p1');
    expect(await firstCount(project, cardFileSource(project))).toEqual(ZERO_CARD_STATS);
  });
});

describe('card thumbnail', () => {
  const thumbOf = async (files: ProjectTrees['p1']) => {
    const trees = { p1: files };
    const served = serveProjectTrees(shell, trees);
    const project = testProject('p1');
    return { path: await ensureCardThumbnail(cardFileSource(project)), served, trees };
  };

  it('prefers merged episodes, in natural order', async () => {
    const { path } = await thumbOf({
      'output/merged_videos/ep10.mp4': 1,
      'output/merged_videos/ep2.mp4': 1,
      'output/videos/a.mp4': 1,
    });
    expect(path).toMatch(/^thumbnails\/project-card\/output_merged_videos_ep2_[0-9a-z]+\.jpg$/);
  });

  it('falls back to the first clip of the first sub-folder and writes the frame once', async () => {
    const files = {
      'output/videos/first_frames/a.mp4': 1,
      'output/videos/ep10/a.mp4': 1,
      'output/videos/ep01/clip2.mp4': 1,
      'output/videos/ep01/clip10.mp4': 1,
    };
    const first = await thumbOf(files);
    expect(first.path).toMatch(/^thumbnails\/project-card\/output_videos_ep01_clip2_[0-9a-z]+\.jpg$/);
    expect(first.served.extracted).toEqual([`${PROJECTS_ROOT}/p1/${first.path}`]);

    // Already there under another case: reused, not extracted again.
    const name = first.path!.split('/').pop()!;
    const again = await thumbOf({ ...files, [`thumbnails/project-card/${name.toUpperCase()}`]: 'jpeg' });
    expect(again.path).toBe(first.path);
    expect(again.served.extracted).toEqual([]);
  });

  it('gives none without videos or when the frame cannot be taken', async () => {
    expect((await thumbOf({ 'output/videos/notes.txt': 'x' })).path).toBeNull();
    serveProjectTrees(shell, { p1: { 'output/videos/a.mp4': 1 } });
    shell.answer('media_extract_first_frame', () => {
      throw 'ffmpeg failed';
    });
    const project = testProject('p1');
    expect(await ensureCardThumbnail(cardFileSource(project))).toBeNull();
  });
});
