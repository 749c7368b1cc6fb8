import { describe, expect, it } from 'vitest';
import {
  buildAssetCandidates,
  countByMediaType,
  exceedsLimits,
  isTurnaroundName,
  sceneOrPropName,
  usesMainImagesOnly,
  voiceName,
  type AssetListing,
} from './projectAssets';

const listing: AssetListing = {
  turnarounds: ['林一_three_view.png', '阿福_三视图.jpg', 'notes.txt'],
  characters: ['林一.png', '阿福.jpg', '小美.webp', '小美-3VIEW.png', '旁白.bmp', '小白.jpeg'],
  characterVideos: ['林一.mp4', '林一_local_voice_reference.mov', 'cover.jpg'],
  voices: ['林一_voice.wav', '阿福音色.mp3', '小美_from_ref_video.m4a', '说明.txt'],
  wardrobe: [
    { folder: 'assets/wardrobe/EP01', files: ['林一_校服_礼服.jpg'] },
    { folder: 'assets/wardrobe/EP01/handdraw', files: ['林一_泳装.png', 'x.mp4'] },
  ],
  scene: ['scene_客厅.jpg', 'scenes-rooftop_png.png', 'scenery.jpg'],
  prop: ['prop_剑.jpg'],
  props: ['props 盾牌.jpeg.png', 'prop_剑.jpg'],
};

const rows = (mainImagesOnly: boolean, forWhitelist = false) =>
  buildAssetCandidates(listing, { mainImagesOnly, forWhitelist }).map((c) => [
    c.relativePath.replace('assets/', ''),
    c.name,
    c.subtype ?? '-',
  ]);

describe('project asset candidates', () => {
  it('lists turnarounds, then main images without a turnaround of the same name', () => {
    // 林一 and 阿福 have turnarounds in multi-view, 小美 one beside its main image; the bitmap is
    // no asset image; 小白 has only a main image.
    expect(rows(false).slice(0, 4)).toEqual([
      ['characters/multi-view/林一_three_view.png', '林一', 'turnaround'],
      ['characters/multi-view/阿福_三视图.jpg', '阿福', 'turnaround'],
      ['characters/小美-3VIEW.png', '小美', 'turnaround'],
      ['characters/小白.jpeg', '小白', '-'],
    ]);
  });

  it('in a main-only project lists main images only, as "角色主图"', () => {
    const characters = rows(true).filter(([path]) => /^characters\/[^/]+$/.test(path));
    expect(characters).toEqual([
      ['characters/林一.png', '林一', 'main'],
      ['characters/阿福.jpg', '阿福', 'main'],
      ['characters/小美.webp', '小美', 'main'],
      ['characters/小白.jpeg', '小白', 'main'],
    ]);
    expect(rows(true).some(([path]) => path.includes('multi-view'))).toBe(false);
  });

  it('names videos, voices, wardrobes, scenes and props; each path once', () => {
    expect(rows(false).slice(4)).toEqual([
      ['characters/videos/林一.mp4', '林一', '-'],
      ['characters/videos/林一_local_voice_reference.mov', '林一_local_voice_reference', '-'],
      ['characters/voices/林一_voice.wav', '林一', '-'],
      ['characters/voices/阿福音色.mp3', '阿福', '-'],
      ['characters/voices/小美_from_ref_video.m4a', '小美', '-'],
      ['wardrobe/EP01/林一_校服_礼服.jpg', '林一_校服_礼服', 'wardrobeImage'],
      ['wardrobe/EP01/handdraw/林一_泳装.png', '林一_泳装', 'wardrobeImage'],
      ['scene/scene_客厅.jpg', '客厅', '-'],
      ['scene/scenes-rooftop_png.png', 'rooftop', '-'],
      ['scene/scenery.jpg', 'scenery', '-'],
      ['prop/prop_剑.jpg', '剑', '-'],
      ['props/props 盾牌.jpeg.png', '盾牌', '-'],
      ['props/prop_剑.jpg', '剑', '-'],
    ]);
  });

  it('leaves audios out for the whitelist', () => {
    const whitelist = buildAssetCandidates(listing, { mainImagesOnly: false, forWhitelist: true });
    expect(whitelist.some((c) => c.mediaType === 'audio')).toBe(false);
    expect(whitelist.some((c) => c.mediaType === 'video')).toBe(true);
  });

  it.each([
    ['a_three_view', true],
    ['a-three-views', true],
    ['a_threeview', true],
    ['a_3View', true],
    ['a-三视图', true],
    ['athree_view', false],
    ['a_three_view_2', false],
  ])('turnaround name %s: %s', (stem, yes) => {
    expect(isTurnaroundName(stem)).toBe(yes);
  });

  it('cleans names and reads the mode', () => {
    expect([voiceName('voice'), voiceName('阿福-声音'), voiceName('X_reference_video')]).toEqual(['voice', '阿福', 'X']);
    expect([sceneOrPropName('set_舞台'), sceneOrPropName('props'), sceneOrPropName('settings_x')]).toEqual(['舞台', 'props', 'settings_x']);
    expect([usesMainImagesOnly(' MAIN_ONLY '), usesMainImagesOnly('main_and_three_view'), usesMainImagesOnly(undefined)]).toEqual([
      true,
      false,
      false,
    ]);
  });

  it('counts a selection against the limits', () => {
    const counts = countByMediaType([{ mediaType: 'image' }, { mediaType: 'video' }, { mediaType: 'video' }]);
    expect(counts).toEqual({ images: 1, videos: 2, audios: 0 });
    expect(exceedsLimits(counts, { images: 9, videos: 2, audios: 0 })).toBe(false);
    expect(exceedsLimits(counts, { images: 9, videos: 1, audios: 3 })).toBe(true);
  });
});
