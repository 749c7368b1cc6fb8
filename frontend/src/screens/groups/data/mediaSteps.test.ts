import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { fitGroupReferences } from '../model/fitReferences';
import { normaliseReferences } from '../model/referenceInfo';
import type { RoleFileLookup } from '../model/referencePlan';
import {
  archiveGroupClip,
  createGroupRunCaches,
  groupFitMediaOptions,
  projectBoardMerger,
  projectDurationReader,
  synthesiseLocalReferenceVideo,
} from './mediaSteps';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => shell.uninstall());

/** A promise the test settles by hand. */
function gate<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const DIR = '/home/u/projects/p1';

describe('paths handed to the media commands', () => {
  it('merges a board from project files and answers the written file project-relative', async () => {
    shell.answer('media_merge_images_contact_sheet', (args) => args.outputImage);
    const written = await projectBoardMerger(DIR)(['assets/props/a.png', `${DIR}/assets/props/b.png`], 'assets/props/prop_合成_a_b.png');
    expect(shell.callsOf('media_merge_images_contact_sheet')).toEqual([
      { imageFiles: [`${DIR}/assets/props/a.png`, `${DIR}/assets/props/b.png`], outputImage: `${DIR}/assets/props/prop_合成_a_b.png` },
    ]);
    expect(written).toBe('assets/props/prop_合成_a_b.png');
  });

  it.each([
    ['a climbing source', ['../x.png', 'assets/props/b.png'], 'assets/props/o.png'],
    ['a source in another folder', ['/etc/a.png', 'assets/props/b.png'], 'assets/props/o.png'],
    ['an output at a web address', ['assets/props/a.png', 'assets/props/b.png'], 'https://example.com/o.png'],
  ])('refuses %s before anything runs', async (_what, sources, output) => {
    await expect(projectBoardMerger(DIR)(sources, output)).rejects.toThrow(/^路径不在项目文件夹内：/);
    expect(shell.callsOf('media_merge_images_contact_sheet')).toEqual([]);
  });

  it('reads durations of project files; unreadable, non-positive or outside ones are unknown', async () => {
    shell.answer('media_get_duration', (args) => {
      const path = String(args.path);
      if (path.endsWith('broken.mp4')) throw 'ffprobe failed';
      return { duration: path.endsWith('empty.mp4') ? 0 : 3.5 };
    });
    const read = projectDurationReader(DIR);
    expect(await read('assets/characters/videos/甲.mp4')).toBe(3.5);
    expect(await read('assets/x/broken.mp4')).toBeNull();
    expect(await read('assets/x/empty.mp4')).toBeNull();
    expect(await read('/elsewhere/a.mp4')).toBeNull();
    expect(await read('../a.mp4')).toBeNull();
    expect(shell.callsOf('media_get_duration').map((args) => args.path)).toEqual([
      `${DIR}/assets/characters/videos/甲.mp4`,
      `${DIR}/assets/x/broken.mp4`,
      `${DIR}/assets/x/empty.mp4`,
    ]);
  });
});

describe('boards while fitting', () => {
  const roles: RoleFileLookup = {
    speakingRoles: new Set(),
    referenceVideoOf: () => '',
    characterImageOf: () => '',
    voiceFileOf: () => '',
  };
  const fitInput = () => ({
    group: { id: 'EP01-1', groupKey: '1', order: 1, scenes: [{ assetRefs: [{ kind: 'prop', name: '刀' }] }] },
    references: normaliseReferences([
      { kind: 'prop', name: '刀 + 剑', path: 'planned-prop-composite://EP01-1/1.png', composite_prop_names: ['刀', '剑'] },
    ]),
    index: { filesByDir: { 'assets/props': ['prop_刀.png', 'prop_剑.png'] } },
    roles,
    maxImageCount: 5,
    profile: 'standard-15s',
  });

  it('merges once for concurrent fittings of one board, and again after a failed merge', async () => {
    const first = gate<string>();
    let merges = 0;
    shell.answer('media_merge_images_contact_sheet', (args) => {
      merges += 1;
      return merges === 1 ? first.promise : args.outputImage;
    });
    const caches = createGroupRunCaches();
    const options = groupFitMediaOptions(DIR, caches);
    const both = Promise.allSettled([fitGroupReferences(fitInput(), options), fitGroupReferences(fitInput(), options)]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    first.reject('merge failed');
    const settled = await both;
    expect(settled.map((result) => result.status)).toEqual(['rejected', 'rejected']);
    expect(merges).toBe(1);
    expect(caches.boardCache.size).toBe(0);

    const [board] = await fitGroupReferences(fitInput(), options);
    expect(merges).toBe(2);
    expect(board).toMatchObject({ name: '刀 + 剑', path: 'assets/props/prop_合成_刀_剑.png', reference_subtype: '道具参考板' });
    expect(shell.callsOf('media_merge_images_contact_sheet')[1]).toEqual({
      imageFiles: [`${DIR}/assets/props/prop_刀.png`, `${DIR}/assets/props/prop_剑.png`],
      outputImage: `${DIR}/assets/props/prop_合成_刀_剑.png`,
    });
  });
});

describe('synthesiseLocalReferenceVideo', () => {
  const task = (output = 'assets/characters/videos/甲.mp4') => ({
    imagePath: 'assets/characters/甲.png',
    audioPath: 'assets/characters/voices/甲.mp3',
    outputRelativePath: output,
    thumbnailRelativePath: 'assets/characters/videos/thumbnails/甲.jpg',
  });

  it('makes one key once: concurrent requests share the work, a later one answers at once', async () => {
    const made = gate<string>();
    shell.answer('media_create_reference_video_from_image_and_audio', () => made.promise);
    shell.answer('media_extract_first_frame', (args) => args.outputImage);
    const project = { projectPath: '/p/s1' };
    const requests = [
      synthesiseLocalReferenceVideo(project, task(), 'no folder'),
      synthesiseLocalReferenceVideo(project, task('assets/characters/videos/甲.MP4'), 'no folder'),
    ];
    await new Promise((resolve) => setTimeout(resolve, 0));
    made.resolve('/p/s1/assets/characters/videos/甲.mp4');
    const [one, two] = await Promise.all(requests);
    expect(one).toEqual({
      generatedPath: '/p/s1/assets/characters/videos/甲.mp4',
      outputPath: '/p/s1/assets/characters/videos/甲.mp4',
      thumbnailPath: '/p/s1/assets/characters/videos/thumbnails/甲.jpg',
    });
    expect(two).toBe(one);
    expect(shell.callsOf('media_create_reference_video_from_image_and_audio')).toEqual([
      {
        imageFile: '/p/s1/assets/characters/甲.png',
        audioFile: '/p/s1/assets/characters/voices/甲.mp3',
        outputVideo: '/p/s1/assets/characters/videos/甲.mp4',
        maxDurationSeconds: 4,
      },
    ]);
    expect(shell.callsOf('media_extract_first_frame')).toEqual([
      { videoFile: '/p/s1/assets/characters/videos/甲.mp4', outputImage: '/p/s1/assets/characters/videos/thumbnails/甲.jpg' },
    ]);
    expect(await synthesiseLocalReferenceVideo(project, task(), 'no folder')).toBe(one);
    expect(shell.calls.filter((call) => call.command.startsWith('media_'))).toHaveLength(2);
    // Another project folder is another key.
    await synthesiseLocalReferenceVideo({ projectPath: '/p/s1-copy' }, { ...task(), audioPath: 'a.mp3' }, 'no folder');
    expect(shell.callsOf('media_create_reference_video_from_image_and_audio')).toHaveLength(2);
  });

  it('tries a failed output again, and refuses a missing folder or a path outside the project', async () => {
    let attempts = 0;
    shell.answer('media_create_reference_video_from_image_and_audio', () => {
      attempts += 1;
      if (attempts === 1) throw 'ffmpeg failed';
      return '';
    });
    shell.answer('media_extract_first_frame', (args) => args.outputImage);
    const project = { projectPath: '/p/s2' };
    await expect(synthesiseLocalReferenceVideo(project, task(), 'no folder')).rejects.toBe('ffmpeg failed');
    const result = await synthesiseLocalReferenceVideo(project, task(), 'no folder');
    expect(result.generatedPath).toBe('/p/s2/assets/characters/videos/甲.mp4');
    expect(attempts).toBe(2);

    await expect(synthesiseLocalReferenceVideo({ projectPath: ' ' }, task(), '项目目录不存在')).rejects.toThrow('项目目录不存在');
    await expect(synthesiseLocalReferenceVideo(project, task('../out.mp4'), 'x')).rejects.toThrow('路径不在项目文件夹内：../out.mp4');
    await expect(synthesiseLocalReferenceVideo(project, { ...task('assets/b.mp4'), imagePath: '/etc/a.png' }, 'x')).rejects.toThrow(
      '路径不在项目文件夹内：/etc/a.png',
    );
    expect(attempts).toBe(2);
  });
});

describe('archiveGroupClip', () => {
  /** A project's mp4 files by folder, served through the listing and move commands. */
  function serveFiles(files: string[]) {
    const present = new Set(files);
    shell.answer('list_project_files', (args) => {
      const folder = String(args.relativeDir);
      return [...present].filter((path) => path.slice(0, path.lastIndexOf('/')) === folder).map((path) => path.slice(folder.length + 1));
    });
    shell.answer('move_project_file', (args) => {
      const from = String(args.sourceRelativePath);
      const to = String(args.targetRelativePath);
      if (!present.has(from)) return false;
      if (present.has(to)) throw '目标项目文件已存在';
      present.delete(from);
      present.add(to);
      return true;
    });
    return present;
  }
  const project = { projectPath: '/p/a' };
  const group = { order: 3, scenes: [{ sceneId: 'EP01_SC07', videoPath: '' }] };

  it('numbers archived clips one above the highest in history, run after run', async () => {
    const files = serveFiles(['output/videos/GROUP03_12s.mp4', 'output/videos/history/GROUP03_12s_v1.mp4', 'output/videos/GROUP04_8s.mp4']);
    await archiveGroupClip('p', project, group, 'output/videos/GROUP03_12s.mp4');
    expect([...files].sort()).toEqual([
      'output/videos/GROUP04_8s.mp4',
      'output/videos/history/GROUP03_12s_v1.mp4',
      'output/videos/history/GROUP03_12s_v2.mp4',
    ]);
    files.add('output/videos/GROUP03_12s.mp4');
    files.add('output/videos/EP01_SC07.mp4');
    await archiveGroupClip('p', project, group, '/p/a/output/videos/GROUP03_12s.mp4');
    expect([...files].sort()).toEqual([
      'output/videos/GROUP04_8s.mp4',
      'output/videos/history/EP01_SC07_v1.mp4',
      'output/videos/history/GROUP03_12s_v1.mp4',
      'output/videos/history/GROUP03_12s_v2.mp4',
      'output/videos/history/GROUP03_12s_v3.mp4',
    ]);
  });

  it('archives every GROUP<n>_ clip of the folder in one run and passes over missing candidates', async () => {
    const files = serveFiles(['output/videos/ep1/group3_old.mp4', 'output/videos/ep1/GROUP03_a.mp4', 'output/videos/ep1/GROUP30_x.mp4']);
    await archiveGroupClip('p', project, group, 'output/videos/ep1/GROUP03_new.mp4');
    expect([...files].sort()).toEqual([
      'output/videos/ep1/GROUP30_x.mp4',
      'output/videos/ep1/history/GROUP03_a_v1.mp4',
      'output/videos/ep1/history/group3_old_v1.mp4',
    ]);
    // Only files that were listed were moved: the new path and the shot's clip were not there.
    expect(shell.callsOf('move_project_file')).toHaveLength(2);
  });

  it('leaves clips outside output/videos alone and reports a failed move', async () => {
    serveFiles(['output/other/GROUP03_a.mp4']);
    await archiveGroupClip('p', project, group, 'output/other/GROUP03_a.mp4');
    await archiveGroupClip('p', project, group, '/elsewhere/output/videos/GROUP03_a.mp4');
    expect(shell.callsOf('list_project_files')).toEqual([]);

    serveFiles(['output/videos/GROUP03_a.mp4']);
    shell.answer('move_project_file', () => {
      throw '移动项目文件失败';
    });
    await expect(archiveGroupClip('p', project, group, 'output/videos/GROUP03_a.mp4')).rejects.toThrow('旧视频归档失败：移动项目文件失败');
    await expect(archiveGroupClip('p', project, group, 'output/videos/GROUP03_a.mp4', 'en')).rejects.toThrow(
      'Failed to archive existing video: 移动项目文件失败',
    );
  });
});
