import { describe, expect, it } from 'vitest';
import {
  appendReferences,
  emptyAssetListing,
  pickerCount,
  projectAssetItem,
  supplementAssetCandidates,
  supplementFilterClass,
  supplementLimits,
  turnaroundName,
  voiceFileName,
} from './assetCandidates';
import type { AssetListing } from '../../../workspace';

const LISTING: AssetListing = {
  ...emptyAssetListing(),
  turnarounds: ['林一_three_view.png', '阿福_三视图.jpg', 'notes.txt'],
  characters: ['阿福.png', '林一.png', '小满.webp', '小满_3view.png', '王五.jpg', 'character_voice_mapping.json'],
  characterVideos: ['林一.mp4', '林一.png'],
  voices: ['林一_from_ref_video.mp3', '阿福_voice.wav', '小满-Reference-Video-2.m4a', 'character_voice_mapping.json'],
  wardrobe: [
    { folder: 'assets/wardrobe/EP01', files: ['林一_EP01_SC01_SC03.png'] },
    { folder: 'assets/wardrobe/EP01/handdraw', files: ['林一_EP01_SC01_SC03.png', 'clip.mp4'] },
  ],
  scene: ['scene_客厅.jpg', '走廊.png'],
  prop: ['prop_剑.png'],
  props: ['伞.webp', 'prop_剑.png'],
};

describe('project asset candidates', () => {
  it('lists every kind in order, each path once, with its label, subtype and identity', () => {
    const items = supplementAssetCandidates(LISTING, 'references');
    expect(items.map((item) => [item.path, item.label, item.referenceSubtype])).toEqual([
      ['assets/characters/multi-view/林一_three_view.png', '角色三视图 · 林一', '角色三视图'],
      ['assets/characters/multi-view/阿福_三视图.jpg', '角色三视图 · 阿福', '角色三视图'],
      ['assets/characters/小满_3view.png', '角色三视图 · 小满', '角色三视图'],
      // 阿福, 林一 and 小满 have turnarounds: only 王五's picture is offered.
      ['assets/characters/王五.jpg', '角色 · 王五', ''],
      ['assets/characters/videos/林一.mp4', '角色参考视频 · 林一', '角色参考视频'],
      ['assets/characters/voices/林一_from_ref_video.mp3', '角色音频 · 林一', ''],
      ['assets/characters/voices/阿福_voice.wav', '角色音频 · 阿福', ''],
      ['assets/characters/voices/小满-Reference-Video-2.m4a', '角色音频 · 小满', ''],
      ['assets/wardrobe/EP01/林一_EP01_SC01_SC03.png', '角色换装 · 林一_EP01_SC01_SC03', '换装图片'],
      ['assets/wardrobe/EP01/handdraw/林一_EP01_SC01_SC03.png', '角色换装 · 林一_EP01_SC01_SC03', '换装图片'],
      ['assets/scene/scene_客厅.jpg', '场景 · 客厅', ''],
      ['assets/scene/走廊.png', '场景 · 走廊', ''],
      ['assets/prop/prop_剑.png', '道具 · 剑', ''],
      ['assets/props/伞.webp', '道具 · 伞', ''],
      ['assets/props/prop_剑.png', '道具 · 剑', ''],
    ]);
    const first = items[0];
    expect(first).toMatchObject({
      refId: 'project|assets/characters/multi-view/林一_three_view.png',
      source: 'project_reference',
      kind: 'character',
      mediaType: 'image',
      thumbPath: first.path,
      requiresAsset: false,
      selected: true,
    });
    expect(items.find((item) => item.mediaType === 'video')?.thumbPath).toBe('');
  });

  it('leaves audio out of the whitelist area and puts the rest in it', () => {
    const items = supplementAssetCandidates(LISTING, 'whitelist');
    expect(items.some((item) => item.mediaType === 'audio')).toBe(false);
    expect(items).toHaveLength(12);
    expect(items.every((item) => item.requiresAsset)).toBe(true);
  });

  it.each([
    ['林一_three_view.png', '林一'],
    ['林一_three_views.jpg', '林一'],
    ['林一_3VIEW.png', '林一'],
    ['林一_三视图.webp', '林一'],
    ['林一_three_view_png.png', '林一'],
    ['林一-three-view.png', '林一-three-view'],
    ['_three_view.png', '_three_view'],
  ])('turnaround %s is named %s', (file, name) => expect(turnaroundName(file)).toBe(name));

  it.each([
    ['林一_from_ref_video.mp3', '林一'],
    ['林一-fromreferencevideo.wav', '林一'],
    ['林一_ref_video_v2.mp3', '林一'],
    ['林一_Video.mp3', '林一'],
    ['林一_voice.mp3', '林一'],
    ['林一-音色.mp3', '林一'],
    ['林一_声音.mp3', '林一'],
    ['林一_audio_from_ref_video.mp3', '林一'],
    ['林一_voice_extra.mp3', '林一_voice_extra'],
    ['林一voice.mp3', '林一voice'],
    ['_voice.mp3', '_voice'],
  ])('voice %s is named %s', (file, name) => expect(voiceFileName(file)).toBe(name));
});

describe('filter classes and the counter', () => {
  const item = (path: string, fields: Parameters<typeof projectAssetItem>[1]) => projectAssetItem(path, fields, 'references');

  it.each([
    [item('assets/characters/voices/a.mp3', { kind: 'character', name: 'a' }), 'character_audio'],
    [item('assets/characters/videos/a.mp4', { kind: 'character', name: 'a' }), 'character_reference_video'],
    [item('x/a.png', { kind: 'character', name: 'a', referenceSubtype: '角色参考视频' }), 'character_reference_video'],
    [item('x/a.png', { kind: 'character', name: 'a', referenceSubtype: '换装三视图' }), 'character_wardrobe'],
    [item('assets/Wardrobe/EP01/a.png', { kind: 'character', name: 'a' }), 'character_wardrobe'],
    [item('x/a.png', { kind: 'character', name: 'a_EP01_SC01_SC02' }), 'character_wardrobe'],
    [item('x/a.png', { kind: 'character', name: 'a_SC01_SC02' }), 'character'],
    [item('assets/characters/a.png', { kind: 'character', name: 'a', referenceSubtype: '角色三视图' }), 'character'],
    [item('assets/scene/a.png', { kind: 'scene', name: 'a' }), 'scene'],
    [item('assets/props/a.png', { kind: 'prop', name: 'a' }), 'prop'],
    [item('up/a.mp3', { kind: 'other', name: 'a' }), 'other'],
  ])('%#: %o is %s', (reference, filterClass) => expect(supplementFilterClass(reference)).toBe(filterClass));

  it('counts the current list merged with the ticked items against the limits', () => {
    const current = [item('a.png', { kind: 'scene', name: 'a' }), item('v.mp4', { kind: 'other', name: 'v' })];
    const limits = supplementLimits({ maxImages: 2, maxVideos: 1, maxAudios: 3 });
    // Ticking an item already in the list counts it once.
    expect(pickerCount(current, [item('a.png', { kind: 'scene', name: 'a' })], limits)).toEqual({
      counts: { images: 1, videos: 1, audios: 0 },
      overLimit: false,
    });
    const twoMore = [item('b.png', { kind: 'scene', name: 'b' }), item('c.png', { kind: 'scene', name: 'c' })];
    expect(pickerCount(current, twoMore, limits)).toEqual({ counts: { images: 3, videos: 1, audios: 0 }, overLimit: true });
    expect(pickerCount(current, [item('w.mov', { kind: 'other', name: 'w' })], limits).overLimit).toBe(true);
    expect(appendReferences(current, twoMore).map((r) => r.path)).toEqual(['a.png', 'v.mp4', 'b.png', 'c.png']);
  });
});
