import { describe, expect, it } from 'vitest';
import { fakeAssetStore } from '../../../test/assetStore';
import { CLIP_INDEX_PATH, CLIP_LAST_FRAME_INDEX_PATH } from '../model/indexes';
import { migrationOutcome } from '../model/legacyMigration';
import { findLegacyFiles, migrateLegacyFiles } from './legacyMigration';

const PROJECT = '/p/demo';
const P = 'wan3-30s-1055';
const json = (value: unknown) => JSON.stringify(value, null, 2);

/** The project tree in memory with folder listings; moves of `failing` sources throw their error, and a taken target throws as the native move does. */
function treeStore(files: Record<string, string>, failing: Record<string, string> = {}, answersFalse: string[] = []) {
  const base = fakeAssetStore(files);
  return Object.assign(base, {
    async listProjectDirectories(_projectId: string, dir: string) {
      const prefix = `${dir}/`;
      const names = Object.keys(base.files)
        .filter((path) => path.startsWith(prefix) && path.slice(prefix.length).includes('/'))
        .map((path) => path.slice(prefix.length).split('/')[0]);
      return [...new Set(names)].sort();
    },
    async moveProjectFile(projectId: string, source: string, target: string) {
      base.calls.push({ name: 'moveProjectFile', args: [projectId, source, target] });
      if (failing[source]) throw new Error(failing[source]);
      if (answersFalse.includes(source)) return false;
      if (target in base.files) throw new Error(`目标项目文件已存在: ${target}`);
      base.files[target] = base.files[source];
      delete base.files[source];
      return true;
    },
  });
}

describe('legacy files', () => {
  const legacy = {
    [`assets/script/video_group_profiles/${P}/video_group_part01.json`]: '{}',
    [`assets/script/video_group_profiles/${P}/video_group_part02.json`]: '{}',
    'assets/script/video_group_part02.json': '{}',
    [`output/videos/profiles/${P}/EP01/GROUP01_5s.mp4`]: 'v1',
    [`output/videos/profiles/${P}/EP01/history/GROUP01_5s_v1.mp4`]: 'v0',
    [`output/merged_videos/profiles/${P}/EP01.mp4`]: 'm',
    'output/videos/profiles/standard-15s/EP01/GROUP01_5s.mp4': 'other profile',
  };

  it('are the profile files without a shared counterpart; the standard profile has none', async () => {
    const store = treeStore(legacy);
    expect((await findLegacyFiles(store, 'p', P)).map((file) => file.source)).toEqual([
      `assets/script/video_group_profiles/${P}/video_group_part01.json`,
      `output/videos/profiles/${P}/EP01/GROUP01_5s.mp4`,
      `output/videos/profiles/${P}/EP01/history/GROUP01_5s_v1.mp4`,
      `output/merged_videos/profiles/${P}/EP01.mp4`,
    ]);
    expect(await findLegacyFiles(store, 'p', 'standard-15s')).toEqual([]);
    expect((await findLegacyFiles(store, 'p', P))[1].target).toBe('output/videos/EP01/GROUP01_5s.mp4');
  });

  it('moves, skips and collects failures; indexes point only at files that moved', async () => {
    const moved = `output/videos/profiles/${P}/EP01/GROUP01_5s.mp4`;
    const taken = `output/videos/profiles/${P}/EP01/GROUP02_5s.mp4`;
    const refused = `output/videos/profiles/${P}/EP01/GROUP03_5s.mp4`;
    const broken = `output/videos/profiles/${P}/EP01/GROUP04_5s.mp4`;
    const store = treeStore(
      {
        [moved]: 'a',
        [taken]: 'b',
        [refused]: 'c',
        [broken]: 'd',
        [CLIP_INDEX_PATH]: json({
          EP01_SC01: `Output/Videos/Profiles/${P}/EP01/GROUP01_5s.mp4`,
          EP01_SC02: taken,
          EP01_SC03: refused,
          EP01_SC04: broken,
          EP01_SC05: `${PROJECT}/${moved}`,
        }),
        [CLIP_LAST_FRAME_INDEX_PATH]: json({
          'EP01-1': { lastFrameUrl: 'https://x/f.jpg', videoPath: moved, localPath: `${PROJECT}/last_frames/EP01/a.jpg` },
          'EP01-2': { videoPath: taken },
        }),
      },
      { [broken]: '磁盘错误' },
      [refused],
    );
    // The target of `taken` appeared since the user was asked (another window wrote it): the run
    // lists the folders when it runs and leaves it where it is.
    store.files['output/videos/EP01/GROUP02_5s.mp4'] = 'shared';
    const result = await migrateLegacyFiles(store, 'p', PROJECT, P);
    expect(result.moved.map((file) => file.source)).toEqual([moved]);
    expect(result.skipped.map((file) => file.source)).toEqual([refused]);
    expect(store.files[taken]).toBe('b');
    expect(result.failures).toEqual(['GROUP04_5s.mp4：磁盘错误']);
    expect(result.changedFiles).toEqual([CLIP_INDEX_PATH, CLIP_LAST_FRAME_INDEX_PATH]);
    expect(JSON.parse(store.files[CLIP_INDEX_PATH])).toEqual({
      EP01_SC01: 'output/videos/EP01/GROUP01_5s.mp4',
      EP01_SC02: taken,
      EP01_SC03: refused,
      EP01_SC04: broken,
      EP01_SC05: `${PROJECT}/output/videos/EP01/GROUP01_5s.mp4`,
    });
    expect(JSON.parse(store.files[CLIP_LAST_FRAME_INDEX_PATH])).toEqual({
      'EP01-1': {
        lastFrameUrl: 'https://x/f.jpg',
        videoPath: 'output/videos/EP01/GROUP01_5s.mp4',
        localPath: `${PROJECT}/last_frames/EP01/a.jpg`,
      },
      'EP01-2': { videoPath: taken },
    });
    expect(store.files['output/videos/EP01/GROUP01_5s.mp4']).toBe('a');
  });

  it('writes no index when nothing moved', async () => {
    const source = `output/videos/profiles/${P}/a.mp4`;
    const store = treeStore({ [source]: 'a', [CLIP_INDEX_PATH]: json({ X: source }) }, { [source]: 'target project file already exists' });
    const result = await migrateLegacyFiles(store, 'p', PROJECT, P);
    expect(result).toMatchObject({ moved: [], failures: [], changedFiles: [] });
    expect(result.skipped).toHaveLength(1);
    expect(JSON.parse(store.files[CLIP_INDEX_PATH])).toEqual({ X: source });
  });
});

describe('the migration outcome', () => {
  const file = { source: 's', target: 't' };
  it.each([
    ['zh', 2, 0, [], 'success', '历史视频文件迁移完成', '历史视频文件迁移完成'],
    ['zh', 2, 1, [], 'success', '历史视频文件迁移完成，1 个文件已跳过', '历史视频文件迁移完成'],
    [
      'zh',
      1,
      1,
      ['a：x', 'b：y', 'c：z', 'd：w'],
      'warning',
      '历史文件已迁移 1 个，4 个失败，1 个跳过：a：x；b：y；c：z',
      '历史视频文件迁移部分完成',
    ],
    ['en', 0, 0, ['a：x'], 'warning', 'Legacy files migrated: 0, failed: 1: a：x', 'Legacy video file migration partly completed'],
  ] as const)('%s moved %i skipped %i', (language, moved, skipped, failures, kind, message, status) => {
    const outcome = migrationOutcome(language, {
      moved: Array.from({ length: moved }, () => file),
      skipped: Array.from({ length: skipped }, () => file),
      failures: [...failures],
    });
    expect(outcome.kind).toBe(kind);
    expect(outcome.message).toBe(message);
    expect(outcome.status).toBe(status);
  });
});
