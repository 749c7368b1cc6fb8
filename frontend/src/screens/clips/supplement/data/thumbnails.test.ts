import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../../../shell/testing';
import { createThumbnailCache, groupClipThumbnail, videoThumbnail, type FirstFrameExtractor } from './thumbnails';

const PROJECT = '/home/u/projects/p1';
const group = { id: 'EP01-1', sceneIds: ['EP01_SC01'] };
const CLIP = 'output/videos/EP01/GROUP01.mp4';

function extractor(fails: (video: string) => boolean = () => false) {
  const calls: [string, string][] = [];
  const extract: FirstFrameExtractor = async (video, picture) => {
    calls.push([video, picture]);
    if (fails(video)) throw new Error('Invalid data found when processing input');
    return picture;
  };
  return { calls, extract };
}

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe('clip thumbnails of a page', () => {
  it('extracts each video once per page and project, into the named picture', async () => {
    const { calls, extract } = extractor();
    const cache = createThumbnailCache(extract);
    const answers = await Promise.all([
      groupClipThumbnail('p1', PROJECT, group, CLIP, cache),
      groupClipThumbnail('p1', PROJECT, group, CLIP, cache),
      groupClipThumbnail('p2', '/home/u/projects/p2', group, CLIP, cache),
    ]);
    expect(answers).toEqual([
      `${PROJECT}/output/videos/thumbnails/EP01_SC01_GROUP01.jpg`,
      `${PROJECT}/output/videos/thumbnails/EP01_SC01_GROUP01.jpg`,
      '/home/u/projects/p2/output/videos/thumbnails/EP01_SC01_GROUP01.jpg',
    ]);
    expect(calls).toEqual([
      [`${PROJECT}/${CLIP}`, `${PROJECT}/output/videos/thumbnails/EP01_SC01_GROUP01.jpg`],
      [`/home/u/projects/p2/${CLIP}`, '/home/u/projects/p2/output/videos/thumbnails/EP01_SC01_GROUP01.jpg'],
    ]);
  });

  it('keeps a failure as the placeholder for the page and tries again on the next page', async () => {
    const { calls, extract } = extractor((video) => video.includes('broken'));
    const page = createThumbnailCache(extract);
    await expect(videoThumbnail('p1', PROJECT, 'output/videos/broken.mp4', page)).resolves.toBeNull();
    await expect(videoThumbnail('p1', PROJECT, 'output/videos/broken.mp4', page)).resolves.toBeNull();
    expect(calls).toHaveLength(1);
    await expect(videoThumbnail('p1', PROJECT, 'output/videos/broken.mp4', createThumbnailCache(extract))).resolves.toBeNull();
    expect(calls).toHaveLength(2);
  });

  it.each([
    ['a web address', 'https://cdn.example.test/a.mp4'],
    ['a path outside the project', '/etc/videos/a.mp4'],
    ['a path climbing out', '../a.mp4'],
  ])('shows the placeholder for %s without extracting', async (_name, path) => {
    const { calls, extract } = extractor();
    await expect(videoThumbnail('p1', PROJECT, path, createThumbnailCache(extract))).resolves.toBeNull();
    expect(calls).toEqual([]);
  });

  it('asks the native first-frame extraction by default', async () => {
    shell = installFakeShell()
      .answer('media_get_file_modified_time_ms', () => null)
      .answer('media_extract_first_frame', (args) => args.outputImage);
    const path = `output/videos/reference_video_clips/EP01/supplement/EP01_SC01_m_20250101_100000_abcd1234.mp4`;
    const answer = await videoThumbnail('p1', PROJECT, path, createThumbnailCache());
    expect(answer).toMatch(
      /^\/home\/u\/projects\/p1\/output\/videos\/thumbnails\/EP01_SC01_m_20250101_100000_abcd1234_[0-9a-z]+_media_thumb\.jpg$/,
    );
    expect(shell.callsOf('media_extract_first_frame')).toEqual([{ videoFile: `${PROJECT}/${path}`, outputImage: answer }]);
  });
});
