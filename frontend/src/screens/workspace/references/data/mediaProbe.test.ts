import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../../../../shell/testing';
import { pathHash36 } from '../model/thumbnails';
import { createMediaProbe } from './mediaProbe';

describe('media probe', () => {
  it('measures each path once over lengths and totals, rounds the total up and names an invalid length', async () => {
    const lengths: Record<string, unknown> = { '/m/a.mp4': 2.2, '/m/b.mov': 3.1, '/m/broken.mp4': -1 };
    const shell = installFakeShell().answer('media_get_duration', ({ path }) => ({ duration: lengths[String(path)] }));
    const probe = createMediaProbe('/proj');
    expect(await probe.duration('/m/a.mp4')).toBe(2.2);
    expect(await probe.totalSeconds(['/m/a.mp4', '/m/b.mov', '/m/a.mp4'])).toBe(8);
    expect(await probe.totalSeconds(['/m/b.mov'])).toBe(4);
    await expect(probe.totalSeconds(['/m/a.mp4', '/m/broken.mp4'])).rejects.toThrow('Invalid reference video duration: /m/broken.mp4');
    expect(shell.callsOf('media_get_duration').map((c) => c.path)).toEqual(['/m/a.mp4', '/m/b.mov', '/m/broken.mp4']);
  });

  it('draws the first frame into the project, else beside a local video, else nowhere', async () => {
    const refused = new Set<string>();
    const shell = installFakeShell().answer('media_extract_first_frame', ({ outputImage }) => {
      if (refused.has(String(outputImage))) throw '无法写入';
      return outputImage;
    });
    const probe = createMediaProbe('/proj');
    const inProject = `/proj/thumbnails/free-video/take_${pathHash36('/m/take.mp4')}_media_thumb.jpg`;
    expect(await probe.thumbnail('/m/take.mp4')).toBe(inProject);
    expect(await probe.thumbnail('/m/take.mp4')).toBe(inProject);
    expect(shell.callsOf('media_extract_first_frame')).toHaveLength(1);

    refused.add(`/proj/thumbnails/free-video/x_${pathHash36('/m/x.mov')}_media_thumb.jpg`);
    expect(await probe.thumbnail('/m/x.mov')).toBe('/m/.thumbnails/x_media_thumb.jpg');

    const url = 'https://cdn.example/r.mp4';
    refused.add(`/proj/thumbnails/free-video/r_${pathHash36(url)}_media_thumb.jpg`);
    expect(await probe.thumbnail(url)).toBeNull();
    expect(await createMediaProbe(null).thumbnail('/m/y.mp4')).toBe('/m/.thumbnails/y_media_thumb.jpg');
  });
});
