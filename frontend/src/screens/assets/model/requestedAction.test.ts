import { describe, expect, it } from 'vitest';
import type { AssetItem } from './items';
import { testItem } from '../../../test/assetStore';
import { findRequestedItem, type RequestedAssetAction } from './requestedAction';
import { entryIndex, galleryEntries, videoPlaylist } from './viewerLists';

const item = (kind: AssetItem['kind'], name: string, extra: Partial<AssetItem> = {}): AssetItem => testItem(kind, { name }, extra);

const ITEMS: AssetItem[] = [
  item('character', '林月'),
  item('scene', '客栈大堂', { raw: { name: '客栈大堂', group: '客栈' } }),
  item('scene', '后院'),
  item('wardrobe', '林月-套装1', {
    raw: { name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC03' },
    wardrobePart: 1,
    wardrobeStem: '林月_EP01_SC01_EP01_SC03',
  }),
  item('wardrobe', '林月-套装2', {
    raw: { name: '林月', from_sc: 'EP02_SC04' },
    wardrobePart: 2,
    wardrobeStem: '林月_EP02_SC04_EP02_SC04',
  }),
  { ...item('character', '周舟'), id: 'source-character-周舟-1' },
];

describe('requested assets', () => {
  it.each<[string, Omit<RequestedAssetAction, 'id' | 'action'>, string | undefined]>([
    ['a name with other spacing and case', { kind: 'character', name: ' 林月\u200B ' }, 'character-林月-0'],
    ['a scene by its group', { kind: 'scene', name: '客栈' }, 'scene-客栈大堂-0'],
    ['a scene by its own name before a group', { kind: 'scene', name: '后院' }, 'scene-后院-0'],
    ['another kind of the same name is not it', { kind: 'prop', name: '林月' }, undefined],
    ['a source asset is not a target', { kind: 'character', name: '周舟' }, undefined],
    [
      'a wardrobe by character and range in short forms',
      { kind: 'wardrobe', name: '', wardrobeIdentity: { roleName: '林月', fromScene: 'SC01', toScene: '3' } },
      'wardrobe-林月-套装1-0',
    ],
    [
      'a wardrobe whose range ends where it starts',
      { kind: 'wardrobe', name: '', wardrobeIdentity: { roleName: '林月', fromScene: 'EP02_SC04', toScene: '' } },
      'wardrobe-林月-套装2-0',
    ],
    ['a wardrobe by its file stem', { kind: 'wardrobe', name: '林月_EP02_SC04_EP02_SC04' }, 'wardrobe-林月-套装2-0'],
    [
      'an identity that matches nothing falls back to the stem, which is empty',
      { kind: 'wardrobe', name: '', wardrobeIdentity: { roleName: '林月', fromScene: 'SC09', toScene: 'SC10' } },
      undefined,
    ],
  ])('%s', (_case, request, id) => {
    expect(findRequestedItem(ITEMS, request)?.id).toBe(id);
  });
});

describe('viewer lists', () => {
  const labels = {
    portrait: '主图',
    turnaround: '三视图',
    assetImage: '资产图',
    wardrobeImage: '换装主图',
    wardrobeTurnaround: '换装三视图',
  };
  const items = [
    item('character', '林月', {
      imagePath: 'assets/characters/林月.png',
      threeViewImagePath: 'assets/characters/multi-view/林月_three_view.jpg',
      referenceVideoPath: 'assets/characters/videos/林月_local_voice_reference.mp4',
      referenceVideoIsLocal: true,
    }),
    item('character', '周舟', { referenceVideoPath: 'assets/characters/videos/周舟.mp4' }),
    item('scene', '后院', { imagePath: 'assets/scene/scene_后院.jpg' }),
    item('wardrobe', '林月-套装1', { imagePath: 'assets/wardrobe/EP01/林月_SC01_SC02.png' }),
    item('prop', '玉佩'),
  ];

  it('the gallery holds every picture in list order, titled by asset and picture', () => {
    const gallery = galleryEntries(items, '/p/ 项目/', labels, false);
    expect(gallery.map((entry) => [entry.title, entry.absolutePath])).toEqual([
      ['林月 - 主图', '/p/ 项目/assets/characters/林月.png'],
      ['林月 - 三视图', '/p/ 项目/assets/characters/multi-view/林月_three_view.jpg'],
      ['后院 - 资产图', '/p/ 项目/assets/scene/scene_后院.jpg'],
      ['林月-套装1 - 换装三视图', '/p/ 项目/assets/wardrobe/EP01/林月_SC01_SC02.png'],
    ]);
    expect(galleryEntries(items, '/p', labels, true)[3].title).toBe('林月-套装1 - 换装主图');
    expect(entryIndex(gallery, 'assets/scene/scene_后院.jpg')).toBe(2);
    expect(galleryEntries(items, ' ', labels, false)).toEqual([]);
  });

  it('the playlist holds the reference videos, a locally made one titled as such', () => {
    const titles = { local: (n: string) => `本地合成参考视频 - ${n}`, character: (n: string) => `角色参考视频 - ${n}` };
    expect(videoPlaylist(items, '/p', titles).map((entry) => entry.title)).toEqual(['本地合成参考视频 - 林月', '角色参考视频 - 周舟']);
  });
});
