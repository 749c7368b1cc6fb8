import { describe, expect, it } from 'vitest';
import { extensionOf, newFileKind, recognisedKind } from './mediaKinds';
import {
  addByKind,
  addReferenceItems,
  emptyReferenceLists,
  itemsInOrder,
  relabel,
  removeReferenceItem,
  updateReferenceItem,
  type ReferenceListsState,
} from './referenceLists';

const labels = (state: ReferenceListsState) => itemsInOrder(state.lists).map((item) => item.label);

describe('reference labels', () => {
  it('numbers each media type over all four lists in creation order, and renumbers after a removal', () => {
    let state = emptyReferenceLists();
    state = addReferenceItems(state, 'images', [{ path: '/m/a.png' }], 'zh').state;
    state = addReferenceItems(state, 'videos', [{ path: '/m/b.mp4' }], 'zh').state;
    state = addReferenceItems(state, 'images', [{ path: '/m/c.png' }], 'zh').state;
    expect(labels(state)).toEqual(['图片1', '视频1', '图片2']);

    const firstImage = state.lists.images[0];
    state = removeReferenceItem(state, 'images', firstImage.id, 'zh');
    expect(state.lists.images.map((item) => [item.path, item.label])).toEqual([['/m/c.png', '图片1']]);
    expect(state.lists.videos[0].label).toBe('视频1');
  });

  it('counts whitelisted files with the references, by creation order not by list', () => {
    let state = emptyReferenceLists();
    state = addReferenceItems(state, 'images', [{ path: '/m/ref.png' }], 'zh').state;
    state = addReferenceItems(state, 'assetWhitelist', [{ path: '/m/person.jpg' }, { path: '/m/person.mov' }], 'zh').state;
    state = addReferenceItems(state, 'videos', [{ path: '/m/ref.mp4' }], 'zh').state;
    expect(state.lists.assetWhitelist.map((item) => item.label)).toEqual(['图片2', '视频1']);
    expect(state.lists.images[0].label).toBe('图片1');
    expect(state.lists.videos[0].label).toBe('视频2');
    expect(relabel(state.lists, 'en').videos[0].label).toBe('Video2');
  });

  it('gives ids from list, order, index and path, with an order that only grows', () => {
    let state = emptyReferenceLists();
    const first = addReferenceItems(state, 'audios', [{ path: '/m/a.mp3' }, { path: '/m/b.wav' }], 'zh');
    state = removeReferenceItem(first.state, 'audios', first.added[1].id, 'zh');
    const second = addReferenceItems(state, 'audios', [{ path: '/m/c.wav' }], 'zh');
    expect(first.added.map((item) => item.id)).toEqual(['audios-1-0-/m/a.mp3', 'audios-2-1-/m/b.wav']);
    expect(second.added[0]).toMatchObject({ id: 'audios-3-0-/m/c.wav', order: 3, label: '音频2', kind: 'audio' });
  });

  it('refuses a path already in the list, twice in one batch, and audio in the whitelist', () => {
    let state = addReferenceItems(emptyReferenceLists(), 'images', [{ path: '/m/a.png' }], 'zh').state;
    const again = addReferenceItems(
      state,
      'images',
      [{ path: ' /m/a.png ' }, { path: '/m/b.png' }, { path: '/m/b.png' }, { path: '' }],
      'zh',
    );
    expect(again.added.map((item) => item.path)).toEqual(['/m/b.png']);
    state = again.state;
    const whitelist = addReferenceItems(
      state,
      'assetWhitelist',
      [{ path: '/m/v.mp3' }, { path: '/m/notes.txt' }, { path: '/m/a.png' }],
      'zh',
    );
    expect(whitelist.added.map((item) => [item.path, item.label])).toEqual([['/m/a.png', '图片3']]);
  });

  it('sorts files of the reference area into the list of their kind, in the order given', () => {
    const { state, added } = addByKind(emptyReferenceLists(), ['/m/x.mov', '/m/y.jpeg', '/m/z.txt', '/m/w.m4a', '/m/y.jpeg'], 'zh');
    expect(added.map((item) => item.label)).toEqual(['视频1', '图片1', '音频1']);
    expect([state.lists.images.length, state.lists.videos.length, state.lists.audios.length]).toEqual([1, 1, 1]);
  });

  it('takes a length learnt later without touching labels', () => {
    const { state, added } = addReferenceItems(emptyReferenceLists(), 'videos', [{ path: '/m/v.mp4' }], 'zh');
    const next = updateReferenceItem(state, added[0].id, { durationSeconds: 4.2 });
    expect(next.lists.videos[0]).toMatchObject({ label: '视频1', durationSeconds: 4.2 });
    expect(updateReferenceItem(next, 'missing', { durationSeconds: 1 })).toBe(next);
  });
});

describe('file kinds', () => {
  it.each([
    ['/home/u/a.PNG', 'png', 'image', 'image'],
    ['C:\\clips\\scene.01.MOV', 'mov', 'video', 'video'],
    ['https://cdn.example/x/voice.m4a?sig=a.b/c.png#t=3', 'm4a', 'audio', 'audio'],
    ['https://cdn.example/clip.webm#t=2', 'webm', 'video', 'video'],
    ['/tmp/frame.png?x=1', 'png', 'image', 'image'],
    ['/tmp/my#folder/still.jpg', 'jpg', 'image', 'image'],
    ['/tmp/anim.gif', 'gif', null, 'image'],
    ['/tmp/scan.TIFF', 'tiff', null, 'image'],
    ['/tmp/song.flac', 'flac', 'audio', 'audio'],
    ['/tmp/notes.txt', 'txt', null, null],
    ['/tmp/.png', '', null, null],
    ['/tmp/no-extension', '', null, null],
  ])('%s', (path, ext, asNewFile, recognised) => {
    expect(extensionOf(path)).toBe(ext);
    expect(newFileKind(path)).toBe(asNewFile);
    expect(recognisedKind(path)).toBe(recognised);
  });
});
