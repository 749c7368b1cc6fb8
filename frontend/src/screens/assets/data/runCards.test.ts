import { describe, expect, it } from 'vitest';
import type { Project } from '../../../services/projects';
import type { AssetItem } from '../model/items';
import { fakeAssetStore, writesOf, type FakeAssetStore } from '../../../test/assetStore';
import { loadAssetsPageData, type AssetsPageStore } from './loadAssets';
import { loadRunCards } from './runCards';

// The cards a run decides from: the page's cards, read with the readers that fail.

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

const REDRAW = { id: 'p', projectName: 'P', projectType: '转绘模式', projectPath: '/home/u/projects/p' } as unknown as Project;

type TestStore = FakeAssetStore & AssetsPageStore;

function diskStore(files: Record<string, string>, record: Project | null = REDRAW): TestStore {
  return Object.assign(fakeAssetStore(files), { get: async () => record });
}

const FILES = {
  'assets/script/step1_out.json': json({
    characters: [{ name: '旁白', is_system_narrator: true }, { name: '林月' }, { description: '无名' }],
  }),
  'assets/script/sets.json': json({ sets: [{ name: '客栈大堂' }] }),
  'assets/script/props.json': json({ props: [{ name: '玉佩' }] }),
  'redraw/source_assets/step1_out.json': json({ characters: [{ name: '林月' }] }),
  'assets/script/voice_scenes_out_part01.json': json({ scenes: [{ narrator_instructions: '林月', set: '客栈大堂' }] }),
  'assets/script/wardrobe_part01.json': json([{ name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02', clothing: '红衣' }]),
  'assets/characters/林月.png': 'img',
  'assets/characters/multi-view/林月_three_view.jpg': 'img',
  'assets/characters/voices/林月.wav': 'voice',
  'assets/scene/scene_客栈大堂.jpg': 'img',
  'assets/wardrobe/EP01/林月_EP01_SC01_EP01_SC02.png': 'img',
};

// What a run reads of a card: which entry it is and which files it has.
const facts = (item: AssetItem) => ({
  id: item.id,
  name: item.name,
  raw: item.raw,
  payloadIndex: item.payloadIndex,
  imagePath: item.imagePath,
  threeViewImagePath: item.threeViewImagePath,
  voicePath: item.voicePath,
});

describe('the cards a run reads', () => {
  it('are the cards the page builds from the same files, source cards included, and nothing is written', async () => {
    const store = diskStore({ ...FILES });
    // The page writes its derived fields back first; the run reads the files as they are then.
    const page = await loadAssetsPageData({ store, projectId: 'p', language: 'zh' });
    const written = writesOf(store).length;
    const cards = await loadRunCards({ store, projectId: 'p', language: 'zh' });
    expect(cards.assets.map(facts)).toEqual(page.assets.map(facts));
    expect(cards.sourceAssets.map(facts)).toEqual(page.sourceAssets.map(facts));
    expect(cards.sourceAssets.map((item) => item.id)).toEqual(['source-character-林月-0']);
    expect(cards.payloads).toEqual(page.payloads);
    expect(cards.project).toBe(REDRAW);
    expect(writesOf(store)).toHaveLength(written);
  });

  it('a project without its files has no cards', async () => {
    const cards = await loadRunCards({ store: diskStore({}), projectId: 'p', language: 'zh' });
    expect(cards.assets).toEqual([]);
    expect(cards.payloads).toEqual({ characters: {}, sets: {}, props: {} });
  });

  it.each<[string, (store: TestStore) => void, string]>([
    ['a list that does not parse', (store) => void (store.files['assets/script/props.json'] = '{ broken'), 'assets/script/props.json'],
    [
      'a list whose entries are not a list',
      (store) => void (store.files['assets/script/sets.json'] = json({ sets: { name: '客栈大堂' } })),
      'assets/script/sets.json',
    ],
    [
      'a source list that does not parse',
      (store) => void (store.files['redraw/source_assets/step1_out.json'] = '{'),
      'redraw/source_assets/step1_out.json',
    ],
    [
      'a wardrobe file that does not parse',
      (store) => void (store.files['assets/script/wardrobe_part01.json'] = '['),
      'wardrobe_part01.json',
    ],
    ['a picture folder that cannot be listed', (store) => void store.failing.add('assets/scene'), 'assets/scene'],
    ['a voice folder that cannot be listed', (store) => void store.failing.add('assets/characters/voices'), 'assets/characters/voices'],
    ['the script folder that cannot be listed', (store) => void store.failing.add('assets/script'), 'assets/script'],
  ])('%s rejects, naming it', async (_label, spoil, named) => {
    const store = diskStore({ ...FILES });
    spoil(store);
    await expect(loadRunCards({ store, projectId: 'p', language: 'zh' })).rejects.toThrow(named);
  });

  it('a list file that cannot be read is not taken for a missing one', async () => {
    const store = diskStore({ ...FILES });
    const read = store.readProjectTextFile;
    store.readProjectTextFile = async (projectId, path) =>
      path === 'assets/script/step1_out.json' ? Promise.reject(new Error('拒绝访问')) : read(projectId, path);
    await expect(loadRunCards({ store, projectId: 'p', language: 'zh' })).rejects.toThrow(
      '项目文件 assets/script/step1_out.json 无法读取，未做修改：拒绝访问',
    );
  });
});
