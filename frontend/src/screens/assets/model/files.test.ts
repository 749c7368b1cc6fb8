import { describe, expect, it } from 'vitest';
import {
  characterImageCandidates,
  createProjectFileFinder,
  createProjectFileFinderForDisplay,
  newSceneImagePath,
  propImageCandidates,
  sceneImageCandidates,
  turnaroundCandidates,
  voiceFromVideoCandidates,
} from './files';
import { fakeAssetStore } from '../../../test/assetStore';

describe('candidate names', () => {
  it('scene and prop images try the prefixed safe stem first', () => {
    expect(sceneImageCandidates('a:b').names).toEqual(['scene_a_b', 'a_b', 'scene_a:b', 'a:b']);
    expect(propImageCandidates('剑').names).toEqual(['prop_剑', '剑']);
    expect(turnaroundCandidates('林月').names).toEqual(['林月_three_view', '林月_three_views', '林月_3view', '林月_三视图']);
  });

  it('paths written are built from the file-safe stem only', () => {
    expect(newSceneImagePath('../../x')).toBe('assets/scene/scene__.._x.jpg');
    expect(newSceneImagePath('..')).toBe('assets/scene/scene_asset.jpg');
    expect(newSceneImagePath('a/b')).toBe('assets/scene/scene_a_b.jpg');
  });
});

describe('project file finder', () => {
  it('lists each folder once per extension and answers folder + listed name', async () => {
    const store = fakeAssetStore({
      'assets/characters/林月.PNG': 'x',
      'assets/characters/A_B.webp': 'x',
      'assets/characters/voices/林月_from_ref_video.m4a': 'x',
    });
    const finder = createProjectFileFinder(store, 'p1');
    expect(await finder.find(characterImageCandidates('林月'))).toBe('assets/characters/林月.PNG');
    // A colon is not allowed in file names: the file-safe stem finds it.
    expect(await finder.find(characterImageCandidates('a:b'))).toBe('assets/characters/A_B.webp');
    expect(await finder.find(characterImageCandidates('无'))).toBe('');
    expect(await finder.find(voiceFromVideoCandidates('林月'))).toBe('assets/characters/voices/林月_from_ref_video.m4a');
    const listings = store.calls.filter((c) => c.name === 'listProjectFiles');
    expect(listings.filter((c) => c.args[1] === 'assets/characters')).toHaveLength(4);
    expect(new Set(listings.map((c) => `${String(c.args[1])}|${String(c.args[2])}`)).size).toBe(listings.length);
  });

  it('a failed listing rejects for a step that acts on it, and shows nothing on a page, which can tell it from an empty folder', async () => {
    const store = fakeAssetStore({ 'assets/scene/scene_宫殿.jpg': 'x' });
    store.failing.add('assets/scene');
    await expect(createProjectFileFinder(store, 'p1').find(sceneImageCandidates('宫殿'))).rejects.toThrow('列目录失败');
    const told = new Set<string>();
    const shown = createProjectFileFinderForDisplay(store, 'p1', (fallback) => void told.add(`${fallback.path}: ${fallback.reason}`));
    expect(await shown.find(sceneImageCandidates('宫殿'))).toBe('');
    expect(await shown.listed('assets/scene', 'jpg')).toBeNull();
    expect(await shown.listed('assets/props', 'png')).toEqual([]);
    // The folder shown as empty is told, naming it; the empty one is not.
    expect([...told]).toEqual(['assets/scene: 列目录失败']);
  });

  it('the name itself comes before its file-safe form', async () => {
    const store = fakeAssetStore({ 'assets/characters/a_b.png': 'x', 'assets/characters/a:b.jpg': 'y' });
    expect(await createProjectFileFinder(store, 'p1').find(characterImageCandidates('a:b'))).toBe('assets/characters/a:b.jpg');
  });
});
