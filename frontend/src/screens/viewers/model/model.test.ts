import { describe, expect, it } from 'vitest';
import { fitWindowToImage } from './fit';
import { formatBytes, formatClock, formatDuration, formatFrameRate, formatResolution } from './format';
import { clampIndex, mediaFileName, usableItems } from './media';
import { originalTarget } from './original';

describe('information line', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.50 KB'],
    [10 * 1024, '10.0 KB'],
    [150 * 1024 * 1024, '150 MB'],
    [5.5 * 1024 ** 3, '5.50 GB'],
    [2048 * 1024 ** 4, '2048 TB'],
    [null, '--'],
    [Number.NaN, '--'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    [0.4, '0s'],
    [59.4, '59s'],
    [59.6, '1m 00s'],
    [61, '1m 01s'],
    [3725, '62m 05s'],
    [undefined, '--'],
  ])('%s s lasts %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it.each([
    [29.97, '29.97 fps'],
    [25.001, '25 fps'],
    [23.976, '23.98 fps'],
    [30, '30 fps'],
    [null, '--'],
    [0, '--'],
  ])('%s frames a second read %s', (fps, text) => {
    expect(formatFrameRate(fps)).toBe(text);
  });

  it('resolution and clock', () => {
    expect(formatResolution(1920, 1080)).toBe('1920 x 1080');
    expect(formatResolution(0, 1080)).toBe('--');
    expect([formatClock(0), formatClock(-1), formatClock(Number.NaN), formatClock(65.9), formatClock(6000)]).toEqual([
      '00:00',
      '00:00',
      '00:00',
      '01:05',
      '100:00',
    ]);
  });
});

describe('items', () => {
  const single = { source: 'asset://one.mp4' };
  it('a list whose items all lack a source gives the single item', () => {
    expect(usableItems([{ source: '' }, { source: '  ' }], single)).toEqual([single]);
    expect(usableItems(undefined, single)).toEqual([single]);
    expect(usableItems([{ source: 'a' }, { source: '' }, { source: 'b' }], single).map((i) => i.source)).toEqual(['a', 'b']);
  });

  it.each([
    [Number.NaN, 3, 0],
    [-2, 3, 0],
    [1.7, 3, 1],
    [9, 3, 2],
    [4, 0, 0],
  ])('index %s of %s items is %s', (index, length, clamped) => {
    expect(clampIndex(index, length)).toBe(clamped);
  });

  it.each([
    [{ source: 'asset://x', localPath: '/a/%E6%98%A5/%E6%98%A5%E5%A4%A9.mp4' }, '春天.mp4'],
    [{ source: 'asset://x', localPath: 'C:\\v\\clip 1.mp4' }, 'clip 1.mp4'],
    [{ source: 'https://cdn.example.com/p/shot.png?sig=1#x' }, 'shot.png'],
    [{ source: 'https://cdn.example.com/%ZZ.png' }, '%ZZ.png'],
  ])('file name of %o is %s', (item, name) => {
    expect(mediaFileName(item)).toBe(name);
  });
});

describe('window fit', () => {
  it.each([
    // A tall picture on a full-HD work area: the maximum height, the scaled width plus the frame
    // (raised to the window's minimum width).
    ['portrait 1000×3000 on 1920×1080', 1000, 3000, 1920, 1080, 320, 950],
    ['portrait 2000×3000 on 1920×1080', 2000, 3000, 1920, 1080, 610, 950],
    ['a small picture is never scaled up', 400, 300, 1920, 1080, 418, 362],
    ['a tiny picture gets the minimum window', 10, 10, 1920, 1080, 320, 180],
    ['a wide picture fills the width', 6000, 1000, 1920, 1080, 1728, 347],
    ['unknown screen: the window’s own size is the limit', 4000, 4000, undefined, undefined, 716, 760],
  ])('%s', (_name, imageWidth, imageHeight, screenWidth, screenHeight, width, height) => {
    expect(fitWindowToImage({ imageWidth, imageHeight, screenWidth, screenHeight })).toEqual({ width, height });
  });
});

describe('the original of a picture', () => {
  it.each([
    ['an absolute picture path opens locally', { source: 'asset://x', localPath: '/p/a.PNG' }, { kind: 'local', path: '/p/a.PNG' }],
    ['a drive path', { source: 'asset://x', localPath: 'C:\\p\\a.webp' }, { kind: 'local', path: 'C:\\p\\a.webp' }],
    ['a network share', { source: 'asset://x', localPath: '\\\\nas\\p\\a.jpeg' }, { kind: 'local', path: '\\\\nas\\p\\a.jpeg' }],
    ['a relative path without an address', { source: 'asset://x', localPath: 'assets/a.png' }, { kind: 'none' }],
    ['an absolute path that is no picture is never opened', { source: 'asset://x', localPath: '/p/run.sh' }, { kind: 'none' }],
    [
      'a non-picture falls back to the remote address',
      { source: 'asset://x', localPath: '/p/run.sh', resourceUrl: 'https://x/a.png' },
      { kind: 'external', url: 'https://x/a.png' },
    ],
    ['a web source', { source: 'http://x/a.png' }, { kind: 'external', url: 'http://x/a.png' }],
    ['other schemes are not opened', { source: 'file:///p/a.png', resourceUrl: 'javascript:alert(1)' }, { kind: 'none' }],
  ])('%s', (_name, item, target) => {
    expect(originalTarget(item)).toEqual(target);
  });
});
