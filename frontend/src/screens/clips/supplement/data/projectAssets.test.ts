import { describe, expect, it } from 'vitest';
import { fakeAssetStore } from '../../../../test/assetStore';
import { loadSupplementAssetCandidatesForDisplay } from './projectAssets';

// The test store's files with folder listings derived from their paths.
function storeOf(files: Record<string, string>, failing: string[] = []) {
  const base = fakeAssetStore(files);
  failing.forEach((folder) => base.failing.add(folder));
  return Object.assign(base, {
    async listProjectDirectories(_projectId: string, dir: string) {
      if (base.failing.has(dir)) throw new Error('列目录失败');
      const below = Object.keys(base.files)
        .filter((path) => path.startsWith(`${dir}/`) && path.slice(dir.length + 1).includes('/'))
        .map((path) => path.slice(dir.length + 1).split('/')[0]);
      return [...new Set(below)];
    },
  });
}

describe('loading the project asset candidates', () => {
  it('reads every folder below the wardrobe folder and their subfolders; a folder that fails to list is empty', async () => {
    const store = storeOf(
      {
        'assets/characters/林一.png': 'x',
        'assets/characters/voices/林一_voice.mp3': 'x',
        'assets/wardrobe/EP01/林一_EP01_SC01_SC02.png': 'x',
        'assets/wardrobe/EP01/handdraw/林一_EP01_SC01_SC02.png': 'x',
        'assets/wardrobe/extra/deeper/kept.png': 'x',
        'assets/wardrobe/extra/deeper/deepest/skipped.png': 'x',
        'assets/wardrobe/spring/林一_春装.png': 'x',
        'assets/scene/客厅.png': 'x',
        'assets/props/剑.png': 'x',
      },
      ['assets/scene'],
    );
    const { candidates, warning } = await loadSupplementAssetCandidatesForDisplay(store, 'p1', 'references', 'zh');
    expect(warning).toBe('');
    expect(candidates.map((item) => item.path)).toEqual([
      'assets/characters/林一.png',
      'assets/characters/voices/林一_voice.mp3',
      'assets/wardrobe/EP01/林一_EP01_SC01_SC02.png',
      'assets/wardrobe/EP01/handdraw/林一_EP01_SC01_SC02.png',
      'assets/wardrobe/extra/deeper/kept.png',
      'assets/wardrobe/spring/林一_春装.png',
      'assets/props/剑.png',
    ]);
  });

  it('a wardrobe folder whose subfolders cannot be listed still offers its own files and the other folders', async () => {
    const store = storeOf(
      {
        'assets/wardrobe/EP01/林一_EP01_SC01_SC02.png': 'x',
        'assets/wardrobe/EP01/handdraw/林一_EP01_SC01_SC02.png': 'x',
        'assets/wardrobe/spring/林一_春装.png': 'x',
      },
      [],
    );
    const listDirectories = store.listProjectDirectories.bind(store);
    store.listProjectDirectories = async (projectId: string, dir: string) => {
      if (dir === 'assets/wardrobe/EP01') throw new Error('列目录失败');
      return listDirectories(projectId, dir);
    };
    const { candidates } = await loadSupplementAssetCandidatesForDisplay(store, 'p1', 'references', 'zh');
    expect(candidates.map((item) => item.path)).toEqual([
      'assets/wardrobe/EP01/林一_EP01_SC01_SC02.png',
      'assets/wardrobe/spring/林一_春装.png',
    ]);
  });

  it.each([
    ['whitelist', 'zh', '当前没有可添加到报白区的图片或视频'],
    ['references', 'zh', '当前没有可添加的项目图片视频音频'],
    ['whitelist', 'en', 'No images or videos are available for the whitelist area.'],
    ['references', 'en', 'No project images, videos, or audio are available.'],
  ] as const)('an empty %s list in %s warns', async (area, language, text) => {
    // Only a voice: nothing for the whitelist, and nothing at all in the empty project.
    const files: Record<string, string> = area === 'whitelist' ? { 'assets/characters/voices/a.mp3': 'x' } : {};
    expect(await loadSupplementAssetCandidatesForDisplay(storeOf(files), 'p1', area, language)).toEqual({
      candidates: [],
      warning: text,
      displayFallbacks: [],
    });
  });
});
