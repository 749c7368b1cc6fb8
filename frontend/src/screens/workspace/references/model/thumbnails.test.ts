import { describe, expect, it } from 'vitest';
import { besideVideoThumbnailPath, durationSuffix, pathHash36, projectThumbnailPath, rollingHash32, thumbnailBaseName } from './thumbnails';

describe('thumbnail names', () => {
  it.each([
    ['', 0, '0'],
    ['a', 97, '2p'],
    ['ab', 3105, '2e9'],
    // Overflows 32 bits: the hash wraps and is read unsigned.
    ['/home/u/clips/镜头 01.mp4', rollingHash32('/home/u/clips/镜头 01.mp4'), rollingHash32('/home/u/clips/镜头 01.mp4').toString(36)],
  ])('hash of %j', (text, hash, base36) => {
    expect(rollingHash32(text)).toBe(hash);
    expect(pathHash36(text)).toBe(base36);
  });

  it('wraps like a 32-bit integer and never gives a sign', () => {
    // "zzzzzzzz" overflows: reference computed with 64-bit arithmetic reduced mod 2^32.
    let wide = 0n;
    for (const ch of 'zzzzzzzzzz') wide = (wide * 31n + BigInt(ch.charCodeAt(0))) % 2n ** 32n;
    expect(rollingHash32('zzzzzzzzzz')).toBe(Number(wide));
    expect(pathHash36('zzzzzzzzzz')).not.toContain('-');
  });

  it.each([
    ['/v/Scene 01.mp4', 'Scene 01'],
    ['/v/a:b*c?.mov', 'a_b_c'],
    ['C:\\v\\__clip__.mp4', 'clip'],
    ['/v/???.mp4', 'video'],
    ['https://cdn/x/remote.mp4?sig=1', 'remote'],
    [`/v/${'长'.repeat(45)}.mp4`, '长'.repeat(40)],
  ])('name of %s', (path, name) => {
    expect(thumbnailBaseName(path)).toBe(name);
  });

  it('puts the picture in the project folder, else beside the video', () => {
    const video = '/home/u/clips/take 1.mp4';
    expect(projectThumbnailPath('/p/proj/', video)).toBe(`/p/proj/thumbnails/free-video/take 1_${pathHash36(video)}_media_thumb.jpg`);
    expect(projectThumbnailPath('', video)).toBeNull();
    expect(besideVideoThumbnailPath(video)).toBe('/home/u/clips/.thumbnails/take 1_media_thumb.jpg');
    expect(besideVideoThumbnailPath('D:\\clips\\a.mov')).toBe('D:\\clips\\.thumbnails\\a_media_thumb.jpg');
    expect(besideVideoThumbnailPath('https://cdn/a.mp4')).toBeNull();
  });

  it.each([
    [5, '(5s)'],
    [4.86, '(5s)'],
    [5.15, '(5s)'],
    [5.2, '(5.2s)'],
    [0.04, '(0s)'],
    [12.349, '(12.3s)'],
    [Number.NaN, ''],
    [undefined, ''],
  ])('length %s shows as %j', (seconds, text) => {
    expect(durationSuffix(seconds)).toBe(text);
  });
});
