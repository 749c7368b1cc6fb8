import { describe, expect, it } from 'vitest';
import type { FreeVideoModelOption } from '../../workspace';
import { checkVideoRequest, collectVideoFiles, klingFileInfos, videoReferenceDuration, type VideoInputLists } from './videoValidation';

const model = (task_code: string, extra: Partial<FreeVideoModelOption> = {}): FreeVideoModelOption => ({
  name: task_code,
  subtitle: '',
  description: '',
  task_code,
  profile_id: 'standard-15s',
  request_type: 'bailian_video',
  service: '',
  type: '',
  ...extra,
});
const OTHER = model('r2v_other_cn');
const HAPPY = model('r2v_happy_horse_10_cn');
const KLING = model('r2v_kling_30_omni_cn', { service: 'kling_omni_video' });
const NO_AUTO = model('r2v_other_cn', { assetEnabled: false });
const MINIMAX = model('r2v_minimax_h3_nukoai_cn', { profile_id: 'minimax-h3-cheap-15s' });
const SEEDANCE = model('r2v_seedance_25_volcengine_cn', { profile_id: 'seedance-2.5-30s' });

const lists: VideoInputLists = {
  whitelist: ['/w/face.png', '/w/walk.mp4'],
  images: ['/r/a.png'],
  videos: ['/r/b.mp4'],
  audios: ['/r/c.mp3'],
};

describe('files sent per model kind', () => {
  it.each([
    ['other', OTHER, ['/w/face.png', '/r/a.png'], ['/w/walk.mp4', '/r/b.mp4'], ['/r/c.mp3'], ['/w/face.png', '/w/walk.mp4']],
    ['other without automatic whitelisting', NO_AUTO, ['/w/face.png', '/r/a.png'], ['/w/walk.mp4', '/r/b.mp4'], ['/r/c.mp3'], []],
    ['Happy Horse', HAPPY, ['/r/a.png'], [], [], []],
    ['Kling omni', KLING, ['/r/a.png'], ['/r/b.mp4'], ['/r/c.mp3'], []],
  ])('%s', (_name, chosen, images, videos, audios, whitelistPaths) => {
    const files = collectVideoFiles(chosen, lists);
    expect(files).toMatchObject({ images, videos, audios, whitelistPaths });
  });
});

// Lengths of the fake probe: the number in the name is the file's seconds.
const probe = async (paths: readonly string[]) =>
  Math.ceil(paths.reduce((sum, path) => sum + Number(/(\d+(?:\.\d+)?)s\./.exec(path)?.[1] ?? 1), 0));

describe('checks before a task starts', () => {
  const files = (images: number, videos: string[] = [], audios: string[] = []) => ({
    images: Array.from({ length: images }, (_, index) => `/i${index}.png`),
    videos,
    audios,
  });
  it.each([
    ['empty prompt', { prompt: ' ', model: OTHER }, 'promptEmpty'],
    ['no model', { model: undefined }, 'noModel'],
    ['Happy Horse in first/last frames', { model: HAPPY, mode: 'first_last_frames', files: files(1) }, 'happyHorseFrames'],
    ['three images in first/last frames', { mode: 'first_last_frames', files: files(3) }, 'framesImages'],
    ['no image in first/last frames', { mode: 'first_last_frames', files: files(0) }, 'framesImages'],
    ['two images in first/last frames', { mode: 'first_last_frames', files: files(2) }, null],
    ['ten images on the standard profile', { files: files(10) }, 'tooManyImages:9'],
    ['ten images on Seedance 2.5', { model: SEEDANCE, files: files(10) }, null],
    ['four videos', { files: files(0, ['/1s.mp4', '/2s.mp4', '/3s.mp4', '/4s.mp4']) }, 'tooManyVideos:3'],
    ['a video on the cheap MiniMax profile', { model: MINIMAX, files: files(0, ['/1s.mp4']) }, 'tooManyVideos:0'],
    ['four audios', { files: files(0, [], ['/1s.mp3', '/1s.mp3', '/1s.mp3', '/1s.mp3']) }, 'tooManyAudios:3'],
    ['videos of 7.5 + 7.6 s (15.1 → 16)', { files: files(0, ['/7.5s.mp4', '/7.6s.mp4']) }, 'videoSeconds:15'],
    ['videos of 7.5 + 7.5 s', { files: files(0, ['/7.5s.mp4', '/7.5s.mp4']) }, null],
    ['videos of 20 s on Seedance 2.5', { model: SEEDANCE, files: files(0, ['/20s.mp4']) }, null],
    ['audios of 16 s', { files: files(0, [], ['/16s.mp3']) }, 'audioSeconds:15'],
  ])('%s', async (_name, given, expected) => {
    const check = await checkVideoRequest(
      { prompt: 'go', mode: 'reference_image', model: OTHER, files: files(0), ...given } as Parameters<typeof checkVideoRequest>[0],
      probe,
    );
    expect(check === null ? null : 'n' in check ? `${check.key}:${check.n}` : check.key).toBe(expected);
  });
});

describe('Kling omni files', () => {
  it('lists each file with its category and its name without extension', () => {
    const infos = klingFileInfos(
      [{ path: '/p/assets/face.front.png', url: 'https://u/1' }],
      [{ path: 'https://cdn/x/walk.mp4?sig=1', url: 'https://cdn/x/walk.mp4?sig=1' }],
      [{ path: 'C:\\in\\voice.mp3', url: 'https://u/3' }],
    );
    expect(infos).toEqual([
      { Type: 'Url', Category: 'Image', Url: 'https://u/1', ObjectId: 'face.front' },
      { Type: 'Url', Category: 'Video', Url: 'https://cdn/x/walk.mp4?sig=1', ObjectId: 'walk' },
      { Type: 'Url', Category: 'Audio', Url: 'https://u/3', ObjectId: 'voice' },
    ]);
  });

  it('rounds the total video length up', () => {
    expect(videoReferenceDuration([2.2, 3.1])).toBe(6);
    expect(videoReferenceDuration([5, 5])).toBe(10);
    expect(videoReferenceDuration([])).toBe(0);
  });
});
