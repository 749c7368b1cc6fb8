import { describe, expect, it } from 'vitest';
import { pathHash36 } from '../../../workspace';
import {
  contextVideosOf,
  groupClipThumbnailPath,
  mediaThumbnailPath,
  previewAspectRatio,
  projectFrameSize,
  sourceClipPath,
} from './contextVideos';
import type { SupplementGroup } from './groups';

const PROJECT = '/home/u/projects/p1';

const group = (partNum: number, order: number, sourceVideoPath = ''): SupplementGroup =>
  ({
    id: `EP0${partNum}-${order}`,
    order,
    title: `第${order}组`,
    partNum,
    sceneIds: [`EP0${partNum}_SC0${order}`],
    sourceVideoPath,
  }) as SupplementGroup;

describe('source clip of a group', () => {
  it.each([
    ['a web address as it is', 'https://cdn.example.test/a.mp4', 'https://cdn.example.test/a.mp4'],
    ['after output/videos/', 'output/videos/EP01/GROUP01.mp4', 'output/videos/EP01/GROUP01.mp4'],
    ['after a videos/ folder', 'old/videos/EP01/GROUP01.mp4', 'output/videos/EP01/GROUP01.mp4'],
    ['a relative path without one', 'EP01/GROUP01.mp4', 'output/videos/EP01/GROUP01.mp4'],
    ['an absolute path inside the project with one', `${PROJECT}/output/videos/EP01/g.mp4`, 'output/videos/EP01/g.mp4'],
    ['an absolute path inside the project without one', `${PROJECT}/clips/g.mp4`, 'clips/g.mp4'],
    ['a Windows path made of backslashes', 'output\\videos\\EP01\\g.mp4', 'output/videos/EP01/g.mp4'],
    ['an absolute path outside the project', '/etc/videos/g.mp4', 'output/videos/EP01_SC03.mp4'],
    ['a path climbing out', '../../videos/g.mp4', 'output/videos/EP01_SC03.mp4'],
    ['no clip', '', 'output/videos/EP01_SC03.mp4'],
  ])('%s', (_name, source, expected) => {
    expect(sourceClipPath({ sceneIds: ['EP01_SC03', 'EP01_SC04'], sourceVideoPath: source }, PROJECT)).toBe(expected);
  });

  it('has nothing without shots or clip', () => {
    expect(sourceClipPath({ sceneIds: [], sourceVideoPath: '' }, PROJECT)).toBe('');
  });
});

describe('context videos', () => {
  const groups = [group(1, 1, 'output/videos/a.mp4'), group(1, 2), group(1, 3), group(2, 1)];

  it('names the neighbours of the same episode by order', () => {
    expect(contextVideosOf(groups[1], [...groups].reverse(), PROJECT)).toEqual([
      { role: 'previous', title: '第1组', videoPath: 'output/videos/a.mp4', sceneIds: ['EP01_SC01'] },
      { role: 'current', title: '第2组', videoPath: 'output/videos/EP01_SC02.mp4', sceneIds: ['EP01_SC02'] },
      { role: 'next', title: '第3组', videoPath: 'output/videos/EP01_SC03.mp4', sceneIds: ['EP01_SC03'] },
    ]);
  });

  it.each([
    ['the first group has no previous', groups[0], ['current', 'next']],
    ['the last group of an episode has no next', groups[2], ['previous', 'current']],
    ['the only group of an episode stands alone', groups[3], ['current']],
    ['a group missing from the list gives only itself', group(1, 9), ['current']],
  ])('%s', (_name, of, roles) => {
    expect(contextVideosOf(of, groups, PROJECT).map((video) => video.role)).toEqual(roles);
  });
});

describe('thumbnail names', () => {
  it.each([
    [
      { id: 'EP01-1', sceneIds: ['EP01_SC01'] },
      'output/videos/EP01/GROUP 01(v2).mp4',
      'output/videos/thumbnails/EP01_SC01_GROUP_01_v2_.jpg',
    ],
    [{ id: 'EP01-1', sceneIds: [] }, 'https://cdn.example.test/x/clip.mp4', 'output/videos/thumbnails/EP01-1_clip.jpg'],
  ])('of a group clip %#', (of, clip, expected) => {
    expect(groupClipThumbnailPath(of, clip)).toBe(expected);
  });

  it('of other previews: a safe stem of at most 48 characters and the path hash', () => {
    const long = `output/videos/reference_video_clips/EP01/supplement/${'镜'.repeat(10)}${'a'.repeat(50)}.mp4`;
    const name = mediaThumbnailPath(long).split('/').pop() ?? '';
    expect(name).toBe(`${'_'.repeat(10)}${'a'.repeat(38)}_${pathHash36(long)}_media_thumb.jpg`);
    expect(mediaThumbnailPath('a/b.mp4')).toBe(`output/videos/thumbnails/b_${pathHash36('a/b.mp4')}_media_thumb.jpg`);
    // The hash tells apart clips of the same name.
    expect(mediaThumbnailPath('x/b.mp4')).not.toBe(mediaThumbnailPath('a/b.mp4'));
  });

  it('hashes as h = h × 31 + code unit, unsigned 32-bit, base 36', () => {
    let h = 0;
    for (const unit of 'output/videos/镜头.mp4') h = (h * 31 + unit.charCodeAt(0)) % 2 ** 32;
    expect(pathHash36('output/videos/镜头.mp4')).toBe(h.toString(36));
  });
});

describe('preview frames', () => {
  const project = (videoResolution: Record<string, unknown>) => ({ videoResolution }) as never;
  it.each([
    ['a portrait size', { width: 720, height: 1280, aspectRatio: '16:9' }, { width: 720, height: 1280 }, '720 / 1280'],
    ['a landscape size', { width: 1280, height: 720, aspectRatio: '9:16' }, { width: 1280, height: 720 }, null],
    ['no size, a portrait ratio', { width: 0, height: 0, aspectRatio: '9:16' }, { width: 9, height: 16 }, '9 / 16'],
    ['no size, an unreadable ratio', { aspectRatio: 'tall' }, { width: 16, height: 9 }, null],
    ['a square', { width: 512, height: 512 }, { width: 512, height: 512 }, null],
  ])('%s', (_name, resolution, size, ratio) => {
    expect(projectFrameSize(project(resolution))).toEqual(size);
    expect(previewAspectRatio(project(resolution))).toBe(ratio);
  });

  it('fills the width without a project', () => {
    expect(previewAspectRatio(null)).toBeNull();
  });
});
