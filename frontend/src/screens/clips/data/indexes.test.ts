import { describe, expect, it } from 'vitest';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';
import {
  CLIP_FAILURE_INDEX_PATH,
  CLIP_INDEX_PATH,
  CLIP_LAST_FRAME_INDEX_PATH,
  readClipFailure,
  readClipIndex,
  readLastFrameEntry,
} from '../model/indexes';
import { loadClipIndex, loadFailureIndex, loadLastFrameIndex, updateClipIndex, updateFailureIndex, updateLastFrameIndex } from './indexes';

const PROJECT = '/p/demo';
const json = (value: unknown) => JSON.stringify(value, null, 2);

describe('index readers', () => {
  it.each([
    ['bare text', '  超时  ', { errorMessage: '超时', updatedAt: 0 }],
    ['current keys', { errorMessage: 'x', updatedAt: 5 }, { errorMessage: 'x', updatedAt: 5 }],
    ['snake keys', { error_message: 'x', updated_at: '7' }, { errorMessage: 'x', updatedAt: 7 }],
    ['message', { message: 'm' }, { errorMessage: 'm', updatedAt: 0 }],
    ['error', { error: 'e', updatedAt: -1 }, { errorMessage: 'e', updatedAt: 0 }],
    ['empty message falls through', { errorMessage: ' ', error: 'e' }, { errorMessage: 'e', updatedAt: 0 }],
    ['no message', { updatedAt: 3 }, null],
    ['empty text', '', null],
    ['number', 3, null],
  ])('failure entry: %s', (_, value, expected) => {
    expect(readClipFailure(value)).toEqual(expected);
  });

  const frame = (over: object) => ({ lastFrameUrl: '', updatedAt: 0, videoPath: '', localPath: '', ...over });
  it.each([
    ['bare URL', 'https://x/a.png', frame({ lastFrameUrl: 'https://x/a.png' })],
    ['bare non-URL text', 'a.png', null],
    [
      'current keys',
      { lastFrameUrl: 'http://x/f.jpg', updatedAt: 9, videoPath: 'output/videos/EP01/GROUP01_5s.mp4', localPath: 'last_frames/a.jpg' },
      frame({
        lastFrameUrl: 'http://x/f.jpg',
        updatedAt: 9,
        videoPath: 'output/videos/EP01/GROUP01_5s.mp4',
        localPath: 'last_frames/a.jpg',
      }),
    ],
    ['last_frame_url', { last_frame_url: 'https://x/1' }, frame({ lastFrameUrl: 'https://x/1' })],
    ['tailFrameUrl', { tailFrameUrl: 'https://x/2' }, frame({ lastFrameUrl: 'https://x/2' })],
    ['tail_frame_url', { tail_frame_url: 'https://x/3' }, frame({ lastFrameUrl: 'https://x/3' })],
    ['url', { url: 'https://x/4', updated_at: 4 }, frame({ lastFrameUrl: 'https://x/4', updatedAt: 4 })],
    [
      'local_path and video_path',
      { local_path: `${PROJECT}/output/last_frames/a.jpg`, video_path: 'v.mp4' },
      frame({ localPath: `${PROJECT}/output/last_frames/a.jpg`, videoPath: 'v.mp4' }),
    ],
    ['path and outputPath', { path: 'a.jpg', outputPath: 'o.mp4' }, frame({ localPath: 'a.jpg', videoPath: 'o.mp4' })],
    ['local path outside the project only', { localPath: '/etc/passwd' }, null],
    ['climbing path only', { path: '../a.jpg', url: 'ftp://x' }, null],
    ['nothing usable', { updatedAt: 1 }, null],
  ])('last-frame entry: %s', (_, value, expected) => {
    expect(readLastFrameEntry(value, PROJECT)).toEqual(expected);
  });

  it('clip index: values made project-relative, empty and outside ones dropped', () => {
    expect(
      readClipIndex(
        {
          EP01_SC01: `${PROJECT}/output/videos/EP01/GROUP01_5s.mp4`,
          EP01_SC02: 'output\\videos\\EP01\\GROUP01_5s.mp4',
          EP01_SC03: '',
          EP01_SC04: '/elsewhere/a.mp4',
          EP01_SC05: '../up.mp4',
          EP01_SC06: './output/videos/x.mp4',
        },
        PROJECT,
      ),
    ).toEqual({
      EP01_SC01: 'output/videos/EP01/GROUP01_5s.mp4',
      EP01_SC02: 'output/videos/EP01/GROUP01_5s.mp4',
      EP01_SC06: 'output/videos/x.mp4',
    });
  });
});

describe('index files', () => {
  it('reads missing files as empty; a damaged one is an error naming it and is never written over', async () => {
    const store = fakeAssetStore({ [CLIP_FAILURE_INDEX_PATH]: '{broken' });
    expect(await loadClipIndex(store, 'p', PROJECT)).toEqual({});
    expect(await loadLastFrameIndex(store, 'p', PROJECT)).toEqual({});
    await expect(loadFailureIndex(store, 'p')).rejects.toThrow(CLIP_FAILURE_INDEX_PATH);
    await expect(updateFailureIndex(store, 'p', { 'EP01-1': { errorMessage: 'x', updatedAt: 1 } })).rejects.toThrow(
      CLIP_FAILURE_INDEX_PATH,
    );
    expect(store.files[CLIP_FAILURE_INDEX_PATH]).toBe('{broken');
    expect(writesOf(store)).toEqual([]);
  });

  it('two concurrent writers lose nothing, and an entry written on disk meanwhile stays', async () => {
    const store = fakeAssetStore({ [CLIP_INDEX_PATH]: json({ EP09_SC01: 'output/videos/old.mp4', EP09_SC02: '/outside/x.mp4' }) });
    const first = updateClipIndex(store, 'p', PROJECT, { EP01_SC01: `${PROJECT}/output/videos/EP01/GROUP01_5s.mp4` });
    const second = updateClipIndex(store, 'p', PROJECT, { EP01_SC02: 'output/videos/EP01/GROUP02_5s.mp4', EP09_SC01: '' });
    expect(await Promise.all([first, second])).toEqual([[CLIP_INDEX_PATH], [CLIP_INDEX_PATH]]);
    expect(JSON.parse(store.files[CLIP_INDEX_PATH])).toEqual({
      EP01_SC01: 'output/videos/EP01/GROUP01_5s.mp4',
      EP01_SC02: 'output/videos/EP01/GROUP02_5s.mp4',
    });
    // Nothing to change: no write, no file named.
    const writes = writesOf(store).length;
    expect(await updateClipIndex(store, 'p', PROJECT, { EP01_SC02: 'output/videos/EP01/GROUP02_5s.mp4' })).toEqual([]);
    expect(writesOf(store)).toHaveLength(writes);
  });

  it('failure and last-frame writers merge, clear and write the current form', async () => {
    const store = fakeAssetStore({
      [CLIP_FAILURE_INDEX_PATH]: json({ 'EP01-1': '旧错误', 'EP01-2': { error_message: '失败', updated_at: 3 } }),
      [CLIP_LAST_FRAME_INDEX_PATH]: json({ 'EP01-1': 'https://x/f.jpg' }),
    });
    await Promise.all([
      updateFailureIndex(store, 'p', { 'EP01-1': null }),
      updateFailureIndex(store, 'p', { 'EP02-1': { errorMessage: '超时', updatedAt: 10 } }),
      updateLastFrameIndex(store, 'p', PROJECT, {
        'EP01-2': {
          lastFrameUrl: '',
          updatedAt: 5,
          videoPath: 'output/videos/EP01/GROUP02_5s.mp4',
          localPath: 'output/last_frames/EP01/a.jpg',
        },
      }),
      updateLastFrameIndex(store, 'p', PROJECT, { 'EP01-3': { lastFrameUrl: '', updatedAt: 5, videoPath: '', localPath: '/outside.jpg' } }),
    ]);
    expect(JSON.parse(store.files[CLIP_FAILURE_INDEX_PATH])).toEqual({
      'EP01-2': { errorMessage: '失败', updatedAt: 3 },
      'EP02-1': { errorMessage: '超时', updatedAt: 10 },
    });
    expect(JSON.parse(store.files[CLIP_LAST_FRAME_INDEX_PATH])).toEqual({
      'EP01-1': { lastFrameUrl: 'https://x/f.jpg', updatedAt: 0, videoPath: '', localPath: '' },
      'EP01-2': {
        lastFrameUrl: '',
        updatedAt: 5,
        videoPath: 'output/videos/EP01/GROUP02_5s.mp4',
        localPath: 'output/last_frames/EP01/a.jpg',
      },
    });
  });
});
