import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { clipThumbnailName, clipThumbnailPath, ensureThumbnail, ensureVideoThumbnail } from './thumbnails';

let shell: FakeShell;
let times: Record<string, number>;
let running = 0;
let most = 0;
let releases: (() => void)[] = [];

beforeEach(() => {
  times = {};
  running = 0;
  most = 0;
  releases = [];
  shell = installFakeShell()
    .answer('media_get_file_modified_time_ms', (args) => times[String(args.path)] ?? null)
    .answer('media_extract_first_frame', async (args) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise<void>((resolve) => releases.push(resolve));
      running -= 1;
      if (String(args.videoFile).includes('broken')) throw new Error('Invalid data found when processing input');
      times[String(args.outputImage)] = 5000;
      return args.outputImage;
    });
});
afterEach(() => shell.uninstall());

const extractions = () => shell.callsOf('media_extract_first_frame');
const releaseAll = async () => {
  while (running > 0 || releases.length > 0) {
    releases.splice(0).forEach((release) => release());
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
};

describe('clip thumbnail names', () => {
  it.each([
    ['EP01_SC01', '/p/output/videos/EP01/GROUP01_5s.mp4', 'EP01_SC01_GROUP01_5s'],
    ['EP01_SC02', 'C:\\p\\output\\videos\\EP01\\镜头 一.v2.mp4', 'EP01_SC02__v2'],
    ['EP02_SC03', '/p/clip (final)-a.mov', 'EP02_SC03_clip_final_-a'],
  ])('%s %s → %s', (sceneId, clip, name) => {
    expect(clipThumbnailName(sceneId, clip)).toBe(name);
  });

  it('lies under output/videos/thumbnails of the project', () => {
    expect(clipThumbnailPath('/p/', 'EP01_SC01', '/p/output/videos/EP01/GROUP01_5s.mp4')).toBe(
      '/p/output/videos/thumbnails/EP01_SC01_GROUP01_5s.jpg',
    );
  });
});

describe('the thumbnail queue', () => {
  it('runs at most three extractions at once and one per clip and thumbnail pair', async () => {
    const jobs = [1, 2, 3, 4, 5].map((n) => ensureThumbnail(`/p/v${n}.mp4`, `/p/t/v${n}.jpg`));
    const again = ensureThumbnail('/p/v1.mp4', '/p/t/v1.jpg');
    await vi.waitFor(() => expect(running).toBe(3));
    expect(extractions()).toHaveLength(3);
    await releaseAll();
    await expect(Promise.all([...jobs, again])).resolves.toEqual([1, 2, 3, 4, 5, 1].map((n) => `/p/t/v${n}.jpg`));
    expect(most).toBe(3);
    expect(extractions().map((call) => call.videoFile)).toEqual([1, 2, 3, 4, 5].map((n) => `/p/v${n}.mp4`));
  });

  it('reuses a thumbnail not older than its clip and extracts an older or absent one', async () => {
    times = { '/p/same.mp4': 100, '/p/t/same.jpg': 100, '/p/old.mp4': 200, '/p/t/old.jpg': 150, '/p/none.mp4': 100 };
    const jobs = [
      ensureThumbnail('/p/same.mp4', '/p/t/same.jpg'),
      ensureThumbnail('/p/old.mp4', '/p/t/old.jpg'),
      ensureThumbnail('/p/none.mp4', '/p/t/none.jpg'),
    ];
    await vi.waitFor(() => expect(running).toBe(2));
    await releaseAll();
    await Promise.all(jobs);
    expect(extractions().map((call) => call.videoFile)).toEqual(['/p/old.mp4', '/p/none.mp4']);
    // Once extracted, the thumbnail is new enough for the next card.
    await ensureThumbnail('/p/old.mp4', '/p/t/old.jpg');
    expect(extractions()).toHaveLength(2);
  });

  it('a failed extraction rejects, frees its slot and may be tried again', async () => {
    const failing = expect(ensureVideoThumbnail('/p/assets/characters/videos/broken.mp4')).rejects.toThrow('Invalid data');
    await vi.waitFor(() => expect(running).toBe(1));
    await releaseAll();
    await failing;
    expect(extractions()[0].outputImage).toBe('/p/assets/characters/videos/.thumbnails/broken_media_thumb.jpg');
    const retry = expect(ensureVideoThumbnail('/p/assets/characters/videos/broken.mp4')).rejects.toThrow();
    await vi.waitFor(() => expect(running).toBe(1));
    await releaseAll();
    await retry;
    expect(extractions()).toHaveLength(2);
  });
});
