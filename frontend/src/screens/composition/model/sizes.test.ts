import { describe, expect, it } from 'vitest';
import { episodeTargetSize } from './sizes';

describe('an episode’s common size', () => {
  it('rounds the probed sizes and takes the one they share', () => {
    expect(
      episodeTargetSize('zh', 'EP01', [
        { file: 'a.mp4', width: 1079.6, height: 1920.2 },
        { file: 'b.mp4', width: 1080, height: 1920 },
      ]),
    ).toEqual({ ok: true, size: { width: 1080, height: 1920 } });
  });

  it('names both sizes and their files when they differ, in either language', () => {
    const probes = [
      { file: 'GROUP01_3s.mp4', width: 1080, height: 1920 },
      { file: 'GROUP02_3s.mp4', width: 720, height: 1280 },
      { file: 'GROUP03_3s.mp4', width: 1080, height: 1920 },
    ];
    expect(episodeTargetSize('zh', 'EP01', probes)).toEqual({
      ok: false,
      message: 'EP01 所选视频片段分辨率不一致，请统一后再合成。1080×1920：GROUP01_3s.mp4、GROUP03_3s.mp4；720×1280：GROUP02_3s.mp4',
    });
    expect(episodeTargetSize('en', 'EP01', probes)).toEqual({
      ok: false,
      message:
        'The selected clips in EP01 have different resolutions. Use clips with a consistent resolution before merging. 1080×1920: GROUP01_3s.mp4, GROUP03_3s.mp4; 720×1280: GROUP02_3s.mp4',
    });
  });

  it.each([Number.NaN, 0, -2, Number.POSITIVE_INFINITY])('refuses a width of %s', (width) => {
    expect(episodeTargetSize('en', 'EP02', [{ file: 'x.mp4', width, height: 10 }])).toEqual({
      ok: false,
      message: 'Unable to read the resolution of x.mp4 in EP02',
    });
  });
});
