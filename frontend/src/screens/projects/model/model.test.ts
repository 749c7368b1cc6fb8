import { describe, expect, it } from 'vitest';
import { isAuthFailureText } from './authFailure';
import { durationFromFileName, formatDuration } from './durations';
import { sortNatural } from './naturalSort';
import { insideProjectPath } from './projectFiles';
import { pathHash, thumbnailFileName } from './thumbnails';

describe('thumbnailFileName', () => {
  // Hashes worked out independently (h = h*31 + UTF-16 unit, modulo 2^32, base 36).
  it.each([
    ['output/videos/ep01/clip_01.mp4', 'output_videos_ep01_clip_01_1u0m8vt.jpg'],
    ['\\output\\videos\\ep01\\clip_01.mp4\\', 'output_videos_ep01_clip_01_1u0m8vt.jpg'],
    ['output/merged_videos/第1集 合成.mp4', 'output_merged_videos_1_ufqa7w.jpg'],
    [`${'a'.repeat(80)}.mp4`, `${'a'.repeat(72)}_i6k1z7.jpg`],
    ['__/.mp4', 'video_jhfzyq.jpg'],
    ['output/videos/x', 'output_videos_x_1p7d80f.jpg'],
  ])('%s → %s', (path, name) => {
    expect(thumbnailFileName(path)).toBe(name);
  });

  it('hashes past 32 bits without losing the low bits', () => {
    expect(pathHash('')).toBe('0');
    expect(pathHash('a')).toBe((97).toString(36));
    expect(pathHash('a'.repeat(50))).toMatch(/^[0-9a-z]{1,7}$/);
  });
});

describe('durations', () => {
  it.each([
    [0, '0:00'],
    [4, '0:04'],
    [59.6, '1:00'],
    [61, '1:01'],
    [3599.4, '59:59'],
    [3600, '1:00:00'],
    [3723, '1:02:03'],
    [36000 + 5, '10:00:05'],
    [Number.NaN, '0:00'],
    [-3, '0:00'],
  ])('%s s reads %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it.each([
    ['output/videos/shot_12.5s.mp4', 12.5],
    ['x/clip_8s.MP4', 8],
    ['clip_8.mp4', null],
    ['clip8s.mp4', null],
    ['clip_0s.mp4', null],
  ])('length named in %s', (name, seconds) => {
    expect(durationFromFileName(name)).toBe(seconds);
  });
});

describe('isAuthFailureText', () => {
  it.each([
    ['HTTP 401', true],
    ['status 403 Forbidden', true],
    ['Token 失效', true],
    ['Token invalid', true],
    ['token expired, please login', true],
    ['令牌已失效', true],
    ['登录态校验无效', true],
    ['Unauthorized', true],
    ['request forbidden by server', true],
    ['余额 4010 不足', false],
    ['network timeout', false],
    ['tokens remaining: 5', false],
    ['服务器错误 500', false],
  ])('%s → %s', (text, expected) => {
    expect(isAuthFailureText(text)).toBe(expected);
  });
});

describe('natural order and project paths', () => {
  it('sorts numbers by value and letters without case', () => {
    expect(sortNatural(['clip10.mp4', 'Clip2.mp4', 'clip1.mp4', 'b.mp4', 'A.mp4'])).toEqual([
      'A.mp4',
      'b.mp4',
      'clip1.mp4',
      'Clip2.mp4',
      'clip10.mp4',
    ]);
  });

  it.each([
    ['redraw/videos/a.mp4', 'redraw/videos/a.mp4'],
    ['./redraw\\videos\\a.mp4', 'redraw/videos/a.mp4'],
    ['../x.mp4', null],
    ['redraw/../../x.mp4', null],
    ['/etc/x.mp4', null],
    ['C:\\x.mp4', null],
    ['  ', null],
  ])('inside the project: %s', (path, expected) => {
    expect(insideProjectPath(path)).toBe(expected);
  });
});
