import { afterEach, describe, expect, it } from 'vitest';
import { queueFileWrite } from '../../../lib/writeQueue';
import type { Project } from '../../../services/projects';
import { VOICE_OUTPUTS_MARKER } from '../model/cardTexts';
import { projectFileQueueKey } from '../model/files';
import { fakeAssetStore, writesOf, type FakeAssetStore } from '../../../test/assetStore';
import { assetsPageCache, cachedAssetsPage, loadAssetsPageData, rememberAssetsPage, type AssetsPageStore } from './loadAssets';
import { storyboardUsage } from './storyboardUsage';

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

const project = (projectType = '高级流水线'): Project =>
  ({ id: 'p', projectName: 'P', projectType, projectPath: '/home/u/projects/p' }) as unknown as Project;

type TestStore = FakeAssetStore & AssetsPageStore & { maxReadsInFlight: number };

/** The fake store with the project record and reads that take a moment, counting how many overlap. */
function pageStore(files: Record<string, string>, record: Project | null = project()): TestStore {
  const base = fakeAssetStore(files);
  const read = base.readProjectTextFile;
  let inFlight = 0;
  const store = Object.assign(base, {
    maxReadsInFlight: 0,
    async get() {
      return record;
    },
    async readProjectTextFile(projectId: string, path: string) {
      inFlight += 1;
      store.maxReadsInFlight = Math.max(store.maxReadsInFlight, inFlight);
      try {
        await new Promise((resolve) => setTimeout(resolve, 2));
        return await read(projectId, path);
      } finally {
        inFlight -= 1;
      }
    },
  });
  return store;
}

const storyboard = (scenes: unknown[]) => json({ chapters: [{ scenes }] });

const SEEDED = {
  'assets/script/step1_out.json': json({
    characters: [
      { name: '旁白', is_system_narrator: true },
      { name: '林月', gender: '女性' },
      { name: '周舟', 是否需要配音: '否' },
    ],
  }),
  'assets/script/sets.json': json({ sets: [{ group: '客栈', name: '客栈大堂', description: '木桌' }, { name: '后院' }] }),
  'assets/script/props.json': json({ props: [{ name: '玉佩', part_display: '' }] }),
  'assets/script/voice_scenes_out_part01.json': storyboard([
    { scene_number: 'EP01_SC01', narrator_instructions: '林月', set: '客栈大堂', props: ['玉佩'] },
    { scene_number: 'EP01_SC02', narrator_instructions: ['旁白'], scenes: [{ name: '客栈大堂' }], 道具: { name: '玉佩' } },
  ]),
  'assets/script/voice_scenes_out_part02.json': json({
    scenes: [{ scene_number: 'SC1', narrator_instruction: '林月、周舟', 场景: '后院' }],
  }),
  'assets/script/voice_scenes_out_part02_split.json': storyboard([{ narrator_instructions: '不该计入' }]),
  'assets/script/wardrobe_part01.json': json([{ name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02', clothing: '红衣' }]),
  'assets/script/wardrobe_part02.json': json({ character_wardrobe: [{ name: '林月', from_sc: 'EP02_SC01' }] }),
  'assets/characters/林月.png': 'img',
  'assets/scene/scene_客栈大堂.jpg': 'img',
};

afterEach(() => assetsPageCache.clear());

describe('storyboard usage', () => {
  it('speakers per episode, shots per scene and prop, aliases and name objects, marker only with storyboards', () => {
    const usage = storyboardUsage([
      { part: 1, content: SEEDED['assets/script/voice_scenes_out_part01.json'] },
      { part: 2, content: SEEDED['assets/script/voice_scenes_out_part02.json'] },
      { part: 3, content: 'not json' },
    ]);
    expect([...usage.voices.keys()].sort()).toEqual([VOICE_OUTPUTS_MARKER, '周舟', '旁白', '林月'].sort());
    expect([...(usage.voices.get('林月') ?? [])]).toEqual(['EP01', 'EP02']);
    expect(usage.sceneCounts.get('客栈大堂')).toEqual(new Map([['EP01', 2]]));
    expect(usage.sceneCounts.get('后院')).toEqual(new Map([['EP02', 1]]));
    expect(usage.propCounts.get('玉佩')).toEqual(new Map([['EP01', 2]]));
    expect(storyboardUsage([]).voices.has(VOICE_OUTPUTS_MARKER)).toBe(false);
    expect(storyboardUsage([], true).voices.has(VOICE_OUTPUTS_MARKER)).toBe(true);
  });

  it('a shot naming a scene twice counts once; "无" speaks for nobody', () => {
    const usage = storyboardUsage([
      { part: 4, content: json({ scenes: [{ set: '后院', sets: ['后院', { 名称: ' 后院 ' }], narrator_instructions: '无' }] }) },
    ]);
    expect(usage.sceneCounts.get('后院')).toEqual(new Map([['EP04', 1]]));
    expect([...usage.voices.keys()]).toEqual([VOICE_OUTPUTS_MARKER]);
  });
});

describe('loading the page', () => {
  it('reads the lists, source lists and storyboards in parallel and builds every card', async () => {
    const store = pageStore({ ...SEEDED });
    const data = await loadAssetsPageData({ store, projectId: 'p', language: 'zh' });

    // Six list files and the storyboards and wardrobes are read while the others are still open.
    expect(store.maxReadsInFlight).toBeGreaterThanOrEqual(6);
    expect(data.hasStoryboards).toBe(true);
    expect(data.assets.map((a) => a.name)).toEqual(['旁白', '林月', '周舟', '客栈大堂', '后院', '玉佩', '林月-套装1', '林月-套装2']);
    const byName = new Map(data.assets.map((a) => [a.name, a]));
    expect(byName.get('林月')?.imagePath).toBe('assets/characters/林月.png');
    expect(byName.get('林月')?.voiceText).toBe('是：EP01、EP02');
    expect(byName.get('客栈大堂')?.imagePath).toBe('assets/scene/scene_客栈大堂.jpg');
    expect(byName.get('客栈大堂')?.storyboardPartsText).toBe('EP01，共 2 个分镜');
    expect(byName.get('后院')?.cardLocationText).toBe('出现位置：1 个分片');
    // Ordinary projects build no source cards even though the source lists are read.
    expect(data.sourceAssets).toEqual([]);
    // The assets/script folder is listed once for storyboards and wardrobes together.
    const listings = store.calls.filter((c) => c.name === 'listProjectFiles' && c.args[1] === 'assets/script');
    expect(listings).toHaveLength(1);
  });

  it('writes the derived fields back into the lists that changed, and the cards carry them', async () => {
    const store = pageStore({ ...SEEDED });
    const data = await loadAssetsPageData({ store, projectId: 'p', language: 'zh' });
    expect(data.written.sort()).toEqual(['assets/script/props.json', 'assets/script/sets.json', 'assets/script/step1_out.json']);
    const characters = JSON.parse(store.files['assets/script/step1_out.json']).characters;
    expect(characters.map((c: Record<string, unknown>) => c['是否需要配音'])).toEqual(['是：EP01', '是：EP01、EP02', '是：EP02']);
    expect(characters[0].is_system_narrator).toBe(true);
    expect(JSON.parse(store.files['assets/script/sets.json']).sets[1].part_display).toBe('EP02，共 1 个分镜');
    expect(store.files['assets/script/props.json'].endsWith('}\n')).toBe(true);
    expect(data.payloads.characters).toEqual(JSON.parse(store.files['assets/script/step1_out.json']));
    // Each list is read once: the cards are built from what was written, not from a re-read.
    const reads = store.calls.filter((c) => c.name === 'readProjectTextFile').map((c) => c.args[1]);
    for (const path of ['assets/script/step1_out.json', 'assets/script/sets.json', 'assets/script/props.json']) {
      expect(reads.filter((read) => read === path)).toHaveLength(1);
    }

    // A second load finds nothing to change and writes nothing.
    const before = writesOf(store).length;
    expect((await loadAssetsPageData({ store, projectId: 'p', language: 'zh' })).written).toEqual([]);
    expect(writesOf(store)).toHaveLength(before);
  });

  it('without storyboards nothing is written and the cards read "待分镜"; unreadable lists count as empty', async () => {
    const files: Record<string, string> = { ...SEEDED, 'assets/script/props.json': '{ broken' };
    for (const name of Object.keys(files)) if (name.includes('voice_scenes_out')) delete files[name];
    const store = pageStore(files);
    const data = await loadAssetsPageData({ store, projectId: 'p', language: 'zh' });
    expect(data.hasStoryboards).toBe(false);
    expect(writesOf(store)).toEqual([]);
    expect(data.assets.find((a) => a.name === '林月')?.cardLocationText).toBe('台词位置：待分镜');
    expect(data.assets.filter((a) => a.kind === 'prop')).toEqual([]);
    expect(data.payloads.props).toEqual({});
    // Shown as empty, and named for every run that would act on the page's lists.
    expect(data.unreadableLists).toHaveLength(1);
    expect(data.unreadableLists?.[0]).toContain('assets/script/props.json');
  });

  it('a source list that cannot be read is named too; a new project names none', async () => {
    const store = pageStore({ 'redraw/source_assets/sets.json': '{"sets": []}' });
    const read = store.readProjectTextFile.bind(store);
    store.readProjectTextFile = (projectId, path) =>
      path === 'redraw/source_assets/sets.json' ? Promise.reject(new Error('项目不存在')) : read(projectId, path);
    const data = await loadAssetsPageData({ store, projectId: 'p', language: 'zh' });
    expect(data.unreadableLists).toEqual(['项目文件 redraw/source_assets/sets.json 无法读取，未做修改：项目不存在']);
    expect((await loadAssetsPageData({ store: pageStore({}), projectId: 'p', language: 'zh' })).unreadableLists).toEqual([]);
  });

  it('a media folder that cannot be listed shows no files and is named; a list folder that cannot be listed is read file by file', async () => {
    const store = pageStore(SEEDED);
    store.failing.add('assets/characters');
    store.failing.add('assets/script');
    const data = await loadAssetsPageData({ store, projectId: 'p', language: 'zh' });
    expect(data.assets.find((a) => a.name === '林月')?.imagePath).toBe('');
    expect(data.unreadableLists).toContain('assets/characters: 列目录失败');
    expect(data.assets.filter((a) => a.kind === 'character').length).toBeGreaterThan(0);
  });

  it('a new project: files that do not exist yet are not read', async () => {
    const store = pageStore({});
    const data = await loadAssetsPageData({ store, projectId: 'p', language: 'zh' });
    expect(store.calls.filter((c) => c.name === 'readProjectTextFile')).toEqual([]);
    expect(data.payloads).toEqual({ characters: {}, sets: {}, props: {} });
    expect(data.sourcePayloads).toEqual({ characters: {}, sets: {}, props: {} });
    expect(data.assets).toEqual([]);
  });

  it('an unreadable storyboard marks storyboards present but writes nothing back', async () => {
    const store = pageStore({
      ...SEEDED,
      'assets/script/voice_scenes_out_part01.json': 'x',
      'assets/script/voice_scenes_out_part02.json': 'y',
    });
    store.readProjectTextFile = ((read) => async (projectId: string, path: string) => {
      if (path.includes('voice_scenes_out')) throw new Error('读取失败');
      return read(projectId, path);
    })(store.readProjectTextFile);
    const data = await loadAssetsPageData({ store, projectId: 'p', language: 'zh' });
    expect(data.hasStoryboards).toBe(true);
    expect(writesOf(store)).toEqual([]);
    expect(data.assets.find((a) => a.name === '周舟')?.cardLocationText).toBe('台词位置：无');
  });

  it.each([
    [
      'cannot be read',
      (store: FakeAssetStore, path: string) => {
        store.readProjectTextFile = ((read) => async (projectId: string, at: string) => {
          if (at === path) throw new Error('拒绝访问');
          return read(projectId, at);
        })(store.readProjectTextFile);
      },
    ],
    ['does not parse', (store: FakeAssetStore, path: string) => void (store.files[path] = store.files[path].slice(0, 20))],
  ])('while one of the storyboards %s, nothing is written back from the others', async (_case, spoil) => {
    const store = pageStore({ ...SEEDED });
    const before = { ...store.files };
    spoil(store, 'assets/script/voice_scenes_out_part02.json');
    const data = await loadAssetsPageData({ store, projectId: 'p', language: 'zh' });
    expect(writesOf(store)).toEqual([]);
    expect(data.written).toEqual([]);
    expect(store.files['assets/script/step1_out.json']).toBe(before['assets/script/step1_out.json']);
    // The cards still show what the readable storyboard says.
    expect(data.assets.find((a) => a.name === '林月')?.voiceText).toBe('是：EP01');
  });

  it('a list edit queued while the load runs and the write-back both land', async () => {
    const store = pageStore({ ...SEEDED });
    const path = 'assets/script/step1_out.json';
    const loading = loadAssetsPageData({ store, projectId: 'p', language: 'zh' });
    // Another screen renames a character through the same per-file queue, read fresh.
    const editing = queueFileWrite(projectFileQueueKey('p', path), async () => {
      const payload = JSON.parse(await store.readProjectTextFile('p', path));
      payload.characters[2].description = '新描述';
      await store.writeProjectTextFile('p', path, json(payload));
    });
    // Two loads at once (two windows): their write-backs queue behind each other too.
    const [first, second] = await Promise.all([loading, loadAssetsPageData({ store, projectId: 'p', language: 'zh' }), editing]);
    const characters = JSON.parse(store.files[path]).characters;
    expect(characters[2]).toMatchObject({ name: '周舟', description: '新描述', 是否需要配音: '是：EP02' });
    expect([...first.written, ...second.written].filter((p) => p === path)).toHaveLength(1);
  });

  it('redraw projects build source cards; the newer reference video wins by modification time', async () => {
    const store = pageStore(
      {
        ...SEEDED,
        'redraw/source_assets/step1_out.json': json({ characters: [{ name: '林月' }, { name: '原片路人' }] }),
        'assets/characters/videos/林月.mp4': 'v',
        'assets/characters/videos/林月_local_voice_reference.mp4': 'v',
      },
      project('转绘模式'),
    );
    const asked: string[] = [];
    const data = await loadAssetsPageData({
      store,
      projectId: 'p',
      language: 'zh',
      fileModifiedTimeMs: async (path) => {
        asked.push(path);
        return path.includes('local_voice') ? 20 : 10;
      },
    });
    expect(data.sourceAssets.map((a) => a.id)).toEqual(['source-character-林月-0', 'source-character-原片路人-1']);
    const lin = data.assets.find((a) => a.name === '林月');
    expect(lin?.referenceVideoPath).toBe('assets/characters/videos/林月_local_voice_reference.mp4');
    expect(lin?.referenceVideoIsLocal).toBe(true);
    expect(asked).toContain('/home/u/projects/p/assets/characters/videos/林月.mp4');
  });
});

describe('page memory', () => {
  it('keeps four pages per project and language, the least recently used out first', () => {
    const page = (id: string) => ({
      project: null,
      assets: [],
      payloads: { characters: id, sets: {}, props: {} },
      sourceAssets: [],
      sourcePayloads: { characters: {}, sets: {}, props: {} },
    });
    for (const id of ['a', 'b', 'c', 'd']) rememberAssetsPage(id, 'zh-CN', page(id));
    expect(cachedAssetsPage('a', 'zh-CN')?.payloads.characters).toBe('a');
    rememberAssetsPage('e', 'zh-CN', page('e'));
    expect(cachedAssetsPage('b', 'zh-CN')).toBeUndefined();
    expect(cachedAssetsPage('a', 'zh-CN')).toBeDefined();
    expect(cachedAssetsPage('a', 'en-US')).toBeUndefined();
  });
});
