import { describe, expect, it } from 'vitest';
import { fakeAssetStore } from '../../../test/assetStore';
import { readIgnoreList } from '../../storyboard';
import { ASSET_INDEX_FOLDERS } from '../model/assetIndex';
import { loadAssetFileIndex, loadAssetFileIndexByFolder, loadAssetFileIndexForDisplay } from './assetFileIndex';
import { loadGroupReferenceContext, loadGroupReferenceContextForDisplay, requireReadableContext } from './loadingContext';

// The asset file index and the loading context against one project tree in memory, served the
// way the native commands answer: names per folder, sorted ignoring case; a missing folder lists
// nothing; the bundle request fails as a whole when one of its folders cannot be listed.

const byName = (a: string, b: string) => a.toLowerCase().localeCompare(b.toLowerCase());

function entries(files: Record<string, string>, dir: string) {
  const prefix = `${dir}/`;
  const names = new Set<string>();
  const folders = new Set<string>();
  for (const path of Object.keys(files)) {
    if (!path.startsWith(prefix)) continue;
    const rest = path.slice(prefix.length).split('/');
    (rest.length === 1 ? names : folders).add(rest[0]);
  }
  return { names: [...names].sort(byName), folders: [...folders].sort(byName) };
}

function treeStore(files: Record<string, string>, options: { bundle?: 'fails' | 'answers nothing' } = {}) {
  const base = fakeAssetStore(files);
  return Object.assign(base, {
    async listProjectDirectories(projectId: string, relativeDir: string) {
      base.calls.push({ name: 'listProjectDirectories', args: [projectId, relativeDir] });
      return entries(base.files, relativeDir).folders;
    },
    async readProjectFileBundle(projectId: string, relativeDirs: string[], relativePaths: string[]) {
      base.calls.push({ name: 'readProjectFileBundle', args: [projectId, relativeDirs, relativePaths] });
      if (options.bundle === 'fails') throw new Error('未知命令');
      if (options.bundle === 'answers nothing') return null as never;
      if (relativeDirs.some((dir) => base.failing.has(dir))) throw new Error('项目相对路径不是目录');
      return { filesByDirectory: Object.fromEntries(relativeDirs.map((dir) => [dir, entries(base.files, dir).names])), textByPath: {} };
    },
  });
}

const tree: Record<string, string> = {
  'assets/characters/甲.png': '',
  'assets/characters/乙_three_view.PNG': '',
  'assets/characters/multi-view/甲_three_view.png': '',
  'assets/characters/voices/甲.mp3': '',
  'assets/characters/voices/character_voice_mapping.json': JSON.stringify({
    character_voice_mapping: { 甲: { voice_source: '音色一' }, Ann: '克隆' },
  }),
  'assets/wardrobe/EP01/甲_EP01_SC01_EP01_SC03.png': '',
  'assets/wardrobe/EP01/videos/甲_EP01_SC01_EP01_SC03.mp4': '',
  'assets/wardrobe/EP01/videos/thumbnails/甲_EP01_SC01_EP01_SC03.jpg': '',
  'assets/wardrobe/ep2/乙_SC01_EP02_SC04.png': '',
  'assets/wardrobe/handdraw/甲.png': '',
  'assets/wardrobe/outfits.json': '{}',
  'assets/props/prop_钥匙.png': '',
  'assets/prop/钥匙.png': '',
  'assets/script/step1_out.json': JSON.stringify({
    characters: [{ name: '旁白君', is_system_narrator: true }, { name: '甲' }],
  }),
  'assets/script/wardrobe_part01.json': JSON.stringify({ character_wardrobe: [{ name: '甲', from_sc: 'SC01', to_sc: 'SC03' }] }),
  'assets/script/wardrobe_part02.json': '{broken',
  'assets/script/wardrobe_part03.json': JSON.stringify({ character_wardrobe: [{ name: '乙', fromSc: 'EP03_SC05', toSc: 'EP03_SC02' }] }),
  'assets/script/wardrobe_notes.json': JSON.stringify({ character_wardrobe: [{ name: '丙', from_sc: 'SC01', to_sc: 'SC02' }] }),
  'assets/script/storyboard_missing_reference_ignores.json': JSON.stringify({ character: ['路人'], prop: ['杯子'] }),
};

const episodeFolders = [
  'assets/wardrobe/EP01',
  'assets/wardrobe/EP01/videos',
  'assets/wardrobe/EP01/videos/thumbnails',
  'assets/wardrobe/ep2',
  'assets/wardrobe/ep2/videos',
  'assets/wardrobe/ep2/videos/thumbnails',
];

describe('the asset file index', () => {
  it('lists every folder and each wardrobe episode folder in one bundle request', async () => {
    const store = treeStore(tree);
    const index = await loadAssetFileIndex(store, 'p');
    const bundles = store.calls.filter((c) => c.name === 'readProjectFileBundle');
    expect(bundles).toEqual([{ name: 'readProjectFileBundle', args: ['p', [...ASSET_INDEX_FOLDERS, ...episodeFolders], []] }]);
    expect(store.calls.filter((c) => c.name === 'listProjectFiles')).toEqual([]);
    expect(Object.keys(index.filesByDir)).toEqual([...ASSET_INDEX_FOLDERS, ...episodeFolders]);
    expect(index.filesByDir['assets/characters']).toEqual(['乙_three_view.PNG', '甲.png']);
    expect(index.filesByDir['assets/wardrobe']).toEqual(['outfits.json']);
    expect(index.filesByDir['assets/wardrobe/EP01/videos']).toEqual(['甲_EP01_SC01_EP01_SC03.mp4']);
    expect(index.filesByDir['assets/wardrobe/ep2/videos']).toEqual([]);
    expect(index.filesByDir['assets/props']).toEqual(['prop_钥匙.png']);
  });

  it.each(['fails', 'answers nothing'] as const)(
    'lists folder by folder, to the same index, when the bundle request %s',
    async (bundle) => {
      const expected = await loadAssetFileIndex(treeStore(tree), 'p');
      const store = treeStore(tree, { bundle });
      expect(await loadAssetFileIndex(store, 'p')).toEqual(expected);
      expect(store.calls.filter((c) => c.name === 'listProjectFiles')).toHaveLength(ASSET_INDEX_FOLDERS.length + episodeFolders.length);
      expect(await loadAssetFileIndexByFolder(treeStore(tree), 'p')).toEqual(expected);
    },
  );

  it('shows a folder that cannot be listed as empty and names it; the index a run acts on rejects', async () => {
    const store = treeStore(tree);
    store.failing.add('assets/props');
    const unreadable: string[] = [];
    const index = await loadAssetFileIndexForDisplay(store, 'p', unreadable);
    expect(index.filesByDir['assets/props']).toEqual([]);
    expect(index.filesByDir['assets/characters/multi-view']).toEqual(['甲_three_view.png']);
    expect(unreadable).toEqual(['assets/props: 列目录失败']);
    await expect(loadAssetFileIndex(store, 'p')).rejects.toThrow('列目录失败');

    const flat = treeStore(tree);
    flat.listProjectDirectories = () => Promise.reject(new Error('读取项目目录失败: assets/wardrobe: Permission denied'));
    const flatUnreadable: string[] = [];
    expect(Object.keys((await loadAssetFileIndexForDisplay(flat, 'p', flatUnreadable)).filesByDir)).toEqual([...ASSET_INDEX_FOLDERS]);
    expect(flatUnreadable).toEqual(['读取项目目录失败: assets/wardrobe: Permission denied']);
    await expect(loadAssetFileIndex(flat, 'p')).rejects.toThrow('assets/wardrobe');
  });
});

describe('the loading context', () => {
  const project = { projectPath: '/home/u/QuorVel/projects/p', characterReferenceImageMode: 'MAIN_ONLY' };

  it('is built from the project files; for showing, a wardrobe file that does not parse is named', async () => {
    const ctx = await loadGroupReferenceContextForDisplay(treeStore(tree), 'p', project, readIgnoreList);
    expect(ctx.unreadable).toHaveLength(1);
    expect(ctx.unreadable?.[0]).toContain('assets/script/wardrobe_part02.json');
    expect(ctx.projectPath).toBe(project.projectPath);
    expect(ctx.index).toEqual(await loadAssetFileIndex(treeStore(tree), 'p'));
    expect(ctx.voiceSources).toEqual({ 甲: '音色一', Ann: '克隆', ann: '克隆' });
    expect(ctx.narratorRoles).toEqual(['旁白君']);
    expect([...ctx.ignores.character]).toEqual(['路人']);
    expect([...ctx.ignores.prop]).toEqual(['杯子']);
    expect(ctx.wardrobeSpans).toEqual([
      { roleName: '甲', fromSc: 'EP01_SC01', toSc: 'EP01_SC03', partNum: 1 },
      { roleName: '乙', fromSc: 'EP03_SC05', toSc: 'EP03_SC02', partNum: 3 },
    ]);
    expect(ctx.referenceImageMode).toBe('main_only');
  });

  it('reads missing files as empty', async () => {
    const ctx = await loadGroupReferenceContext(treeStore({}), 'p', { ...project, characterReferenceImageMode: '' }, readIgnoreList);
    expect(ctx).toMatchObject({ voiceSources: {}, narratorRoles: [], wardrobeSpans: [], referenceImageMode: 'main_and_three_view' });
    expect(ctx.ignores.scene.size).toBe(0);
    expect(Object.values(ctx.index.filesByDir).flat()).toEqual([]);
  });

  it.each([
    ['the voice mapping', 'assets/characters/voices/character_voice_mapping.json', '{"character_voice_mapping": '],
    ['the character list', 'assets/script/step1_out.json', '{"characters": [{"name": "旁白君" "is_system_narrator": true}]}'],
    ['the ignore list', 'assets/script/storyboard_missing_reference_ignores.json', '{"character": "路人"}'],
    ['a wardrobe file', 'assets/script/wardrobe_part02.json', '{broken'],
  ])('%s that does not parse fails the context a run acts on, naming it', async (_name, path, text) => {
    const files = { ...tree, 'assets/script/wardrobe_part02.json': '{}', [path]: text };
    await expect(loadGroupReferenceContext(treeStore(files), 'p', project, readIgnoreList)).rejects.toThrow(path);
    const shown = await loadGroupReferenceContextForDisplay(treeStore(files), 'p', project, readIgnoreList, 'en');
    expect(shown.unreadable?.join('\n')).toContain(path);
    expect(() => requireReadableContext(shown, 'zh')).toThrow(path);
  });

  it('a file that cannot be read is not a missing one', async () => {
    const store = treeStore(tree);
    const read = store.readProjectTextFile.bind(store);
    store.readProjectTextFile = (projectId, path) =>
      path === 'assets/characters/voices/character_voice_mapping.json' ? Promise.reject(new Error('项目不存在')) : read(projectId, path);
    const files = { ...tree, 'assets/script/wardrobe_part02.json': '{}' };
    Object.assign(store.files, files);
    await expect(loadGroupReferenceContext(store, 'p', project, readIgnoreList)).rejects.toThrow('character_voice_mapping.json');
  });
});
