import { describe, expect, it } from 'vitest';
import { intermediatePath, labelSourceTag, mergedThumbnailPath, preprocessedClipTag, sanitizeNamePart, thumbnailStem } from './names';

describe('intermediate names', () => {
  it.each([
    ['EP01', 'EP01'],
    ['  GROUP3_12.5s.mp4 ', 'GROUP3_12_5s'],
    ['第一集 片段.mp4', 'item'],
    ['__a  b__.mov', 'a_b'],
    ['../x/y.mp4', 'x_y'],
    ['a'.repeat(90), 'a'.repeat(80)],
    ['', 'item'],
  ])('%j → %j', (value, safe) => {
    expect(sanitizeNamePart(value)).toBe(safe);
  });

  it('names intermediates by episode, tag and time in the run folder', () => {
    expect(intermediatePath('EP01', preprocessedClipTag('GROUP3_12.5s.mp4', true), 1700000000000)).toBe(
      'output/merged_videos/.tmp/EP01_GROUP3_12_5s_subtitle_source_1700000000000.mp4',
    );
    expect(intermediatePath('EP01', preprocessedClipTag('EP01_SC02.mp4', false), 5)).toBe(
      'output/merged_videos/.tmp/EP01_EP01_SC02_processed_source_5.mp4',
    );
    expect(intermediatePath('EP02', labelSourceTag(true), 7)).toBe('output/merged_videos/.tmp/EP02_subtitle_label_source_7.mp4');
    expect(labelSourceTag(false)).toBe('label_source');
  });
});

// h = h × 31 + unit over UTF-16 units, modulo 2^32, written in base 36, computed here with BigInt.
function independentHash(path: string): string {
  let h = 0n;
  for (let i = 0; i < path.length; i += 1) h = (h * 31n + BigInt(path.charCodeAt(i))) % 2n ** 32n;
  return h.toString(36);
}

describe('result card thumbnails', () => {
  it.each([
    ['EP01.mp4', 'EP01'],
    ['a<b>:"c|?*.mp4', 'a_b_c'],
    ['\u0001tab\tname\u007f.mp4', 'tab_name'],
    ['<>.mp4', 'video'],
    [`${'长'.repeat(60)}.mp4`, '长'.repeat(48)],
  ])('%j → %j', (name, stem) => {
    expect(thumbnailStem(name)).toBe(stem);
  });

  it('hashes the absolute path, long non-ASCII paths included', () => {
    const path = '/home/用户/项目/测试 project/output/merged_videos/EP01.mp4';
    expect(mergedThumbnailPath('EP01.mp4', path)).toBe(`output/merged_videos/thumbnails/EP01_${independentHash(path)}_media_thumb.jpg`);
  });
});
