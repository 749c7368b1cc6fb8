/// <reference types="node" />
// The group media steps against the real studio program and real FFmpeg: prop boards merged and
// found again in another name order, a local reference video made from a picture and a voice,
// old clips archived into history, and the asset file index read in one request.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { beforeAll, describe, expect, it } from 'vitest';
import { projectStore, type Project } from '../../../../services/projects';
import { withStudio } from '../../../../test/binary/studio';
import { fitGroupReferences } from '../../model/fitReferences';
import { localVideoPaths } from '../../model/localReferencePlan';
import { normaliseReferences } from '../../model/referenceInfo';
import type { RoleFileLookup } from '../../model/referencePlan';
import { loadAssetFileIndex, loadAssetFileIndexByFolder } from '../assetFileIndex';
import {
  archiveGroupClip,
  createGroupRunCaches,
  groupFitMediaOptions,
  projectDurationReader,
  synthesiseLocalReferenceVideo,
} from '../mediaSteps';

const run = promisify(execFile);
const env = withStudio();

/** Runs FFmpeg quietly; the output path's folders are made first. */
async function ffmpeg(output: string, ...args: string[]) {
  mkdirSync(dirname(output), { recursive: true });
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, output]);
}

async function ffprobe(file: string): Promise<{ streams: { codec_type: string; codec_name: string }[]; format: { duration: string } }> {
  const { stdout } = await run('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', file]);
  return JSON.parse(stdout);
}

const PNG_MAGIC = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

let project: Project;
const inProject = (relative: string) => join(project.projectPath, relative);

beforeAll(async () => {
  project = await env.createProject('组参考');
  expect(existsSync(project.projectPath)).toBe(true);
});

describe('prop boards', () => {
  const roles: RoleFileLookup = {
    speakingRoles: new Set(),
    referenceVideoOf: () => '',
    characterImageOf: () => '',
    voiceFileOf: () => '',
  };
  const props = ['刀', '剑', '枪'];
  const groupOf = (names: string[]) => ({
    id: 'EP01-1',
    groupKey: '1',
    order: 1,
    scenes: names.map((name) => ({ assetRefs: [{ kind: 'prop', name }] })),
  });
  const references = (names: string[]) =>
    normaliseReferences([
      ...names.map((name) => ({ kind: 'prop', name, path: `assets/props/prop_${name}.png` })),
      { kind: 'scene', name: '街', path: 'assets/scenes/街.png' },
      { kind: 'scene', name: '桥', path: 'assets/scenes/桥.png' },
    ]);
  /** The index as a screen reads it fresh: the props folder's listing. */
  const freshIndex = async () => ({ filesByDir: { 'assets/props': await projectStore.listProjectFiles(project.id, 'assets/props') } });

  it('merges three prop images into one PNG, and finds it again for the names in another order', async () => {
    const colours = ['red', 'green', 'blue'];
    for (const [i, name] of props.entries()) {
      await ffmpeg(inProject(`assets/props/prop_${name}.png`), '-f', 'lavfi', '-i', `color=c=${colours[i]}:s=64x48`, '-frames:v', '1');
    }
    const fit = async (names: string[]) =>
      fitGroupReferences(
        {
          group: groupOf(names),
          references: references(names),
          index: await freshIndex(),
          roles,
          maxImageCount: 3,
          profile: 'standard-15s',
        },
        groupFitMediaOptions(project.projectPath, createGroupRunCaches()),
      );

    const first = await fit(props);
    expect(first.map((reference) => reference.path)).toEqual([
      'assets/props/prop_合成_刀_剑_枪.png',
      'assets/scenes/街.png',
      'assets/scenes/桥.png',
    ]);
    expect(first[0]).toMatchObject({ name: '刀 + 剑 + 枪', reference_subtype: '道具参考板', composite_prop_names: props });
    const board = inProject('assets/props/prop_合成_刀_剑_枪.png');
    expect(readFileSync(board).subarray(0, 8)).toEqual(PNG_MAGIC);
    const { streams } = await ffprobe(board);
    expect(streams.map((stream) => stream.codec_name)).toEqual(['png']);
    expect(env.page.callsOf('media_merge_images_contact_sheet')).toHaveLength(1);
    const written = statSync(board).mtimeMs;

    const again = await fit(['枪', '刀', '剑']);
    expect(again[0]).toMatchObject({ path: 'assets/props/prop_合成_刀_剑_枪.png', composite_prop_names: props });
    expect(env.page.callsOf('media_merge_images_contact_sheet')).toHaveLength(1);
    expect(statSync(board).mtimeMs).toBe(written);
  });
});

describe('local reference videos', () => {
  it('makes an MP4 of at most four seconds with the voice, and its thumbnail', async () => {
    await ffmpeg(inProject('assets/characters/甲.png'), '-f', 'lavfi', '-i', 'testsrc=s=160x120', '-frames:v', '1');
    await ffmpeg(inProject('assets/characters/voices/甲.wav'), '-f', 'lavfi', '-i', 'sine=frequency=440:duration=6');
    const paths = localVideoPaths('甲', null);
    const task = {
      imagePath: 'assets/characters/甲.png',
      audioPath: inProject('assets/characters/voices/甲.wav'),
      outputRelativePath: paths.output,
      thumbnailRelativePath: paths.thumbnail,
    };

    const result = await synthesiseLocalReferenceVideo(project, task, '项目目录不存在');
    expect(result).toEqual({
      generatedPath: inProject('assets/characters/videos/甲.mp4'),
      outputPath: inProject('assets/characters/videos/甲.mp4'),
      thumbnailPath: inProject('assets/characters/videos/thumbnails/甲.jpg'),
    });
    const probe = await ffprobe(result.generatedPath);
    expect(probe.streams.map((stream) => stream.codec_type).sort()).toEqual(['audio', 'video']);
    const seconds = Number(probe.format.duration);
    expect(seconds).toBeGreaterThan(1);
    expect(seconds).toBeLessThanOrEqual(4.05);
    expect((await ffprobe(result.thumbnailPath)).streams.map((stream) => stream.codec_type)).toEqual(['video']);
    expect(statSync(result.thumbnailPath).size).toBeGreaterThan(0);
    // The studio's own probe reads the same length.
    expect(await projectDurationReader(project.projectPath)(paths.output)).toBeCloseTo(seconds, 1);

    // Made once for the window: asking again runs nothing.
    const made = env.page.callsOf('media_create_reference_video_from_image_and_audio').length;
    expect(await synthesiseLocalReferenceVideo(project, task, '项目目录不存在')).toEqual(result);
    expect(env.page.callsOf('media_create_reference_video_from_image_and_audio')).toHaveLength(made);
  });
});

describe('archiving old clips', () => {
  const writeClip = (relative: string, content: string) => {
    mkdirSync(dirname(inProject(relative)), { recursive: true });
    writeFileSync(inProject(relative), content);
  };
  const history = () => projectStore.listProjectFiles(project.id, 'output/videos/history', 'mp4');

  it('moves the clip being replaced to _v1, then _v2, passing over missing candidates', async () => {
    const group = { order: 3, scenes: [{ sceneId: 'EP01_SC07', videoPath: '' }] };
    // A first generation: nothing is there yet, not even the shot's clip.
    await archiveGroupClip(project.id, project, group, 'output/videos/GROUP03_12s.mp4');
    expect(await history()).toEqual([]);

    writeClip('output/videos/GROUP03_12s.mp4', 'first');
    await archiveGroupClip(project.id, project, group, 'output/videos/GROUP03_12s.mp4');
    writeClip('output/videos/GROUP03_12s.mp4', 'second');
    await archiveGroupClip(project.id, project, group, inProject('output/videos/GROUP03_12s.mp4'));

    expect((await history()).sort()).toEqual(['GROUP03_12s_v1.mp4', 'GROUP03_12s_v2.mp4']);
    expect(readFileSync(inProject('output/videos/history/GROUP03_12s_v1.mp4'), 'utf8')).toBe('first');
    expect(readFileSync(inProject('output/videos/history/GROUP03_12s_v2.mp4'), 'utf8')).toBe('second');
    expect(existsSync(inProject('output/videos/GROUP03_12s.mp4'))).toBe(false);
  });
});

describe('the asset file index', () => {
  it("a fixture tree's index equals the per-folder fallback", async () => {
    const fixture = await env.createProject('索引');
    const files = [
      'assets/characters/甲.png',
      'assets/characters/乙.JPG',
      'assets/characters/notes.txt',
      'assets/characters/old/丙.png',
      'assets/characters/multi-view/甲_三视图.png',
      'assets/characters/videos/甲.mp4',
      'assets/characters/videos/thumbnails/甲.jpg',
      'assets/characters/videos/.thumbnails/甲.jpg',
      'assets/characters/voices/甲.mp3',
      'assets/wardrobe/EP01/甲_EP01_SC01_EP01_SC03.png',
      'assets/wardrobe/EP01/videos/甲_EP01_SC01_EP01_SC03.mp4',
      'assets/wardrobe/EP01/videos/thumbnails/甲_EP01_SC01_EP01_SC03.jpg',
      'assets/wardrobe/ep2/乙_SC01_SC02.png',
      'assets/wardrobe/draft/丁.png',
      'assets/scene/街.png',
      'assets/scenes/桥.webp',
      'assets/props/prop_刀.png',
    ];
    for (const file of files) {
      mkdirSync(dirname(join(fixture.projectPath, file)), { recursive: true });
      writeFileSync(join(fixture.projectPath, file), 'x');
    }

    const before = env.page.calls.length;
    const bundled = await loadAssetFileIndex(projectStore, fixture.id);
    // One listing of the wardrobe's episode folders, then one bundle: no folder-by-folder reading.
    expect(env.page.calls.slice(before).map((call) => call.command)).toEqual(['list_project_directories', 'read_project_file_bundle']);
    const fallback = await loadAssetFileIndexByFolder(projectStore, fixture.id);
    expect(bundled).toEqual(fallback);

    const sorted = (folder: string) => [...(bundled.filesByDir[folder] ?? [])].sort();
    expect(sorted('assets/characters')).toEqual(['notes.txt', '乙.JPG', '甲.png']);
    expect(sorted('assets/characters/videos/.thumbnails')).toEqual(['甲.jpg']);
    expect(sorted('assets/wardrobe/EP01/videos/thumbnails')).toEqual(['甲_EP01_SC01_EP01_SC03.jpg']);
    expect(sorted('assets/wardrobe/ep2')).toEqual(['乙_SC01_SC02.png']);
    expect(Object.keys(bundled.filesByDir)).not.toContain('assets/wardrobe/draft');
  });
});
