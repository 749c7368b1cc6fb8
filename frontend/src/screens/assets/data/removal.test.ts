import { describe, expect, it } from 'vitest';
import type { Project } from '../../../services/projects';
import type { AssetItem } from '../model/items';
import type { AssetRecord } from '../model/records';
import { fakeAssetStore, testItem, writesOf } from '../../../test/assetStore';
import type { AssetsArtifactDetail } from './artifactEvents';
import type { ImageStatus, Notifier } from './images';
import {
  deleteCharacter,
  deleteSceneOrProp,
  deleteSourceAsset,
  deleteWardrobe,
  mergeCharacters,
  mergeSceneOrProp,
  mergeSourceAsset,
  pairedSource,
  type RemovalContext,
} from './removal';

const PROJECT = 'p1';
const REDRAW = '转绘模式';
const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;
const read = (store: { files: Record<string, string> }, path: string) => JSON.parse(store.files[path] ?? 'null') as Record<string, unknown>;
const board = (scenes: Record<string, unknown>[]) => ({ chapters: [{ title: '第一章', scenes }], scenes: [] });

/** The project's files, and its record (a redraw project pairs its cards with source assets). */
function memoryStore(initial: Record<string, string>, projectType = '高级流水线') {
  const base = fakeAssetStore(initial);
  return Object.assign(base, {
    async get() {
      return { id: PROJECT, projectType, projectPath: '/projects/p1' } as Project;
    },
    async deleteProjectFiles(projectId: string, paths: string[]) {
      base.calls.push({ name: 'deleteProjectFiles', args: [projectId, paths] });
      let n = 0;
      for (const path of paths) {
        if (path in base.files) n += 1;
        delete base.files[path];
      }
      return n;
    },
  });
}

function harness(initial: Record<string, string>, answer = true, projectType?: string) {
  const store = memoryStore(initial, projectType);
  const notes: { kind: keyof Notifier; text: string }[] = [];
  const statuses: { state: string; message: string; detail?: string }[] = [];
  const events: AssetsArtifactDetail[] = [];
  const confirms: string[] = [];
  const notify: Notifier = {
    info: (text) => void notes.push({ kind: 'info', text }),
    warning: (text) => void notes.push({ kind: 'warning', text }),
    success: (text) => void notes.push({ kind: 'success', text }),
    error: (text) => void notes.push({ kind: 'error', text }),
  };
  const record = (state: string) => (message: string, detail?: string) => void statuses.push({ state, message, detail });
  const status: ImageStatus = {
    running: record('running'),
    idle: record('idle'),
    success: record('success'),
    warning: record('warning'),
    error: record('error'),
  };
  const ctx: RemovalContext = {
    projectId: PROJECT,
    projectPath: '/projects/p1',
    language: 'zh',
    store,
    notify,
    status,
    confirm: async (text) => {
      confirms.push(text);
      return answer;
    },
    announce: (detail) => void events.push(detail),
    now: () => new Date('2026-12-17T23:30:00Z'),
  };
  const deletes = () => store.calls.filter((c) => c.name === 'deleteProjectFiles').flatMap((c) => c.args[1] as string[]);
  return { store, ctx, notes, statuses, events, confirms, deletes };
}

const item = (kind: AssetItem['kind'], raw: AssetRecord, index = 0) => testItem(kind, raw, {}, index);

const MAPPING = 'assets/characters/voices/character_voice_mapping.json';
type Spoil = 'unreadable' | 'torn';

// From the moment the character list is written (after the mapping's own check), reading the
// mapping fails as a locked file does, or finds a torn copy. Answers the bytes then on disk.
function spoilMappingAfterList(store: ReturnType<typeof memoryStore>, how: Spoil): () => string {
  const read = store.readProjectTextFile;
  const write = store.writeProjectTextFile;
  let spoiled = false;
  store.writeProjectTextFile = async (projectId, path, content) => {
    const answer = await write(projectId, path, content);
    if (path === 'assets/script/step1_out.json' && !spoiled) {
      spoiled = true;
      if (how === 'torn') store.files[MAPPING] = store.files[MAPPING].slice(0, 30);
    }
    return answer;
  };
  store.readProjectTextFile = async (projectId, path) => {
    if (spoiled && how === 'unreadable' && path === MAPPING) throw new Error('拒绝访问：文件被其他程序占用');
    return read(projectId, path);
  };
  return () => store.files[MAPPING];
}

const mappingWrites = (store: ReturnType<typeof memoryStore>) => writesOf(store).filter((w) => w.args[1] === MAPPING);

describe('deleting a scene or prop', () => {
  const files = () => ({
    'assets/script/props.json': json({ props: [{ name: '刀' }, { name: '刀疤' }] }),
    'assets/script/sets.json': json({ sets: [{ name: '客厅' }, { name: '院子' }] }),
    'assets/script/voice_scenes_out_part01.json': json(
      board([
        { scene_number: 'EP01_SC01', props: ['刀'], set: '客厅' },
        { scene_number: 'EP01_SC02', props: ['刀疤', '刀'] },
      ]),
    ),
    'assets/script/voice_scenes_out_part02.json': json(board([{ scene_number: 'EP02_SC01', props: ['刀疤'] }])),
    'assets/script/video_group_prompt_part01.json': json({ prompts: [] }),
    'assets/script/video_group_prompt_part02.json': json({ prompts: [] }),
    'assets/props/prop_刀.jpg': 'img',
    'assets/props/刀.png': 'img',
    'assets/props/prop_刀疤.jpg': 'img',
  });

  it('a sole prop leaves `props: []`, another name stays, the caches of the written parts go with the event', async () => {
    const h = harness(files());
    expect(await deleteSceneOrProp(h.ctx, { item: item('prop', { name: '刀' }) })).toBe('done');
    expect(h.confirms).toEqual(['确认删除道具“刀”吗？该操作会同时删除对应图片，且删除后不可恢复。']);
    expect(read(h.store, 'assets/script/props.json')).toEqual({ props: [{ name: '刀疤' }] });
    const scenes = (read(h.store, 'assets/script/voice_scenes_out_part01.json') as ReturnType<typeof board>).chapters[0].scenes;
    expect(scenes[0].props).toEqual([]);
    expect(scenes[1].props).toEqual(['刀疤']);
    // Part 02 did not change: its file and cache stay.
    expect(writesOf(h.store).map((w) => w.args[1])).toEqual(['assets/script/props.json', 'assets/script/voice_scenes_out_part01.json']);
    expect(h.store.files['assets/script/video_group_prompt_part01.json']).toBeUndefined();
    expect(h.store.files['assets/script/video_group_prompt_part02.json']).toBeDefined();
    expect(h.events).toEqual([{ projectId: PROJECT, artifact: 'video-groups', changedFiles: ['video_group_prompt_part01.json'] }]);
    expect(h.store.files['assets/props/prop_刀.jpg']).toBeUndefined();
    expect(h.store.files['assets/props/刀.png']).toBeUndefined();
    expect(h.store.files['assets/props/prop_刀疤.jpg']).toBe('img');
    expect(h.notes).toEqual([{ kind: 'success', text: '已删除道具“刀”，并从 1 个分镜文件中清理 2 处引用，已重置 1 个视频分组提示词缓存' }]);
  });

  it('a scene referenced as a single text loses the key; a redraw card takes its source with it', async () => {
    const h = harness(
      { ...files(), 'redraw/source_assets/sets.json': json({ sets: [{ name: '旧客厅' }, { name: '客厅' }] }) },
      true,
      REDRAW,
    );
    expect(await deleteSceneOrProp(h.ctx, { item: item('scene', { name: '客厅' }) })).toBe('done');
    const scene = (read(h.store, 'assets/script/voice_scenes_out_part01.json') as ReturnType<typeof board>).chapters[0].scenes[0];
    expect('set' in scene).toBe(false);
    expect(read(h.store, 'assets/script/sets.json')).toEqual({ sets: [{ name: '院子' }] });
    expect(read(h.store, 'redraw/source_assets/sets.json')).toEqual({ sets: [{ name: '旧客厅' }] });
  });

  it('a list that lost a comma is named, and nothing is written or deleted', async () => {
    const damaged = files()['assets/script/props.json'].replace(',', '');
    const h = harness({ ...files(), 'assets/script/props.json': damaged });
    expect(await deleteSceneOrProp(h.ctx, { item: item('prop', { name: '刀' }) })).not.toBe('done');
    expect(h.store.files['assets/script/props.json']).toBe(damaged);
    expect(writesOf(h.store)).toHaveLength(0);
    expect(h.deletes()).toEqual([]);
    expect(h.notes.map((n) => n.kind)).toEqual(['error']);
    expect(h.notes[0].text).toContain('assets/script/props.json');
  });

  it('a script folder that cannot be listed stops the deletion before anything changes', async () => {
    const h = harness(files());
    h.store.failing.add('assets/script');
    expect(await deleteSceneOrProp(h.ctx, { item: item('prop', { name: '刀' }) })).toBe('error');
    expect(h.store.files).toEqual(files());
    expect(writesOf(h.store)).toHaveLength(0);
    expect(h.deletes()).toEqual([]);
    expect(h.notes.at(-1)?.kind).toBe('error');
  });

  it('a picture folder that cannot be listed stops the deletion before anything changes, naming the folder', async () => {
    const h = harness(files());
    h.store.failing.add('assets/props');
    expect(await deleteSceneOrProp(h.ctx, { item: item('prop', { name: '刀' }) })).toBe('error');
    expect(h.store.files).toEqual(files());
    expect(writesOf(h.store)).toHaveLength(0);
    expect(h.deletes()).toEqual([]);
    expect(h.notes).toEqual([{ kind: 'error', text: expect.stringContaining('assets/props') }]);
  });

  it('a stale card writes and deletes nothing', async () => {
    const h = harness(files());
    expect(await deleteSceneOrProp(h.ctx, { item: item('prop', { name: '枪' }) })).toBe('refused');
    expect(h.notes).toEqual([{ kind: 'warning', text: '资产已变化，请刷新后重试' }]);
    expect(writesOf(h.store)).toHaveLength(0);
    expect(h.deletes()).toEqual([]);
  });

  it('a refused confirmation changes nothing', async () => {
    const h = harness(files(), false);
    expect(await deleteSceneOrProp(h.ctx, { item: item('prop', { name: '刀' }) })).toBe('cancelled');
    expect(writesOf(h.store)).toHaveLength(0);
  });

  it('without part files the single storyboard file is used; an unparseable storyboard stops the deletion before anything changes, named', async () => {
    const h = harness({
      'assets/script/props.json': json({ props: [{ name: '刀' }] }),
      'assets/script/voice_scenes_out.json': json({ scenes: [{ props: '刀' }] }),
    });
    await deleteSceneOrProp(h.ctx, { item: item('prop', { name: '刀' }) });
    expect(read(h.store, 'assets/script/voice_scenes_out.json')).toEqual({ scenes: [{ props: [] }] });

    const broken = '{"chapters": [{"scenes": [{"props": ["刀"]}]}';
    const g = harness({
      'assets/script/props.json': json({ props: [{ name: '刀' }] }),
      'assets/script/voice_scenes_out_part01.json': broken,
    });
    expect(await deleteSceneOrProp(g.ctx, { item: item('prop', { name: '刀' }) })).toBe('error');
    expect(g.store.files['assets/script/voice_scenes_out_part01.json']).toBe(broken);
    expect(JSON.parse(g.store.files['assets/script/props.json'])).toEqual({ props: [{ name: '刀' }] });
    expect(writesOf(g.store)).toEqual([]);
    expect(g.notes.map((n) => n.kind)).toEqual(['error']);
    expect(g.notes[0].text).toContain('assets/script/voice_scenes_out_part01.json');
  });
});

describe('deleting a wardrobe', () => {
  it('removes the entry keeping the wrapper, and its images', async () => {
    const entry = { name: '林月', from_sc: 'EP03_SC01', to_sc: 'EP03_SC04', clothing: '红裙' };
    const h = harness({
      'assets/script/wardrobe_part03.json': json({
        title: 'x',
        character_wardrobe: [{ name: '周舟', from_sc: 'EP03_SC01', to_sc: 'EP03_SC02' }, entry],
      }),
      'assets/wardrobe/EP03/林月_EP03_SC01_EP03_SC04.png': 'img',
      'assets/wardrobe/EP03/clothing/林月_EP03_SC01_EP03_SC04.jpg': 'img',
    });
    const card = item('wardrobe', { ...entry, part_num: 3, wardrobe_file_name: 'wardrobe_part03.json', wardrobe_entry_index: 0 });
    expect(await deleteWardrobe(h.ctx, card)).toBe('done');
    expect(read(h.store, 'assets/script/wardrobe_part03.json')).toEqual({
      title: 'x',
      character_wardrobe: [{ name: '周舟', from_sc: 'EP03_SC01', to_sc: 'EP03_SC02' }],
    });
    expect(Object.keys(h.store.files).filter((p) => p.startsWith('assets/wardrobe'))).toEqual([]);
    expect(h.notes).toEqual([{ kind: 'success', text: '已删除换装“林月”，并删除 2 张图片' }]);
  });

  it('a picture folder that cannot be listed stops the deletion before the file is written, naming the folder', async () => {
    const entry = { name: '林月', from_sc: 'EP03_SC01', to_sc: 'EP03_SC04' };
    const initial = {
      'assets/script/wardrobe_part03.json': json([entry]),
      'assets/wardrobe/EP03/林月_EP03_SC01_EP03_SC04.png': 'img',
    };
    const h = harness(initial);
    h.store.failing.add('assets/wardrobe/EP03/clothing');
    expect(await deleteWardrobe(h.ctx, item('wardrobe', { ...entry, part_num: 3 }))).toBe('error');
    expect(h.store.files).toEqual(initial);
    expect(writesOf(h.store)).toHaveLength(0);
    expect(h.deletes()).toEqual([]);
    expect(h.notes).toEqual([{ kind: 'error', text: expect.stringContaining('assets/wardrobe/EP03/clothing') }]);
  });

  it('a wardrobe no longer in its file is an error and writes nothing', async () => {
    const h = harness({ 'assets/script/wardrobe_part03.json': json([{ name: '周舟', from_sc: 'EP03_SC01', to_sc: 'EP03_SC02' }]) });
    const card = item('wardrobe', { name: '林月', from_sc: 'EP03_SC01', to_sc: 'EP03_SC04', part_num: 3 });
    expect(await deleteWardrobe(h.ctx, card)).toBe('error');
    expect(h.notes).toEqual([{ kind: 'error', text: '删除换装失败：未找到对应的换装条目' }]);
    expect(writesOf(h.store)).toHaveLength(0);
  });
});

describe('deleting a character', () => {
  const files = () => ({
    'assets/script/step1_out.json': json({ characters: [{ name: '旁白', is_system_narrator: true }, { name: '林月' }, { name: '周舟' }] }),
    'assets/characters/voices/character_voice_mapping.json': json({
      character_voice_mapping: { 旁白: { voice_type: 'x' }, 林月: { voice_type: 'y', voice_name: 'old' } },
    }),
    'assets/script/voice_scenes_out_part01.json': json(
      board([{ scene_number: 'EP01_SC01', narrator_instructions: '林月', characters: ['林月', '周舟'], voice_content: '你好' }]),
    ),
    'assets/script/video_group_prompt_part01.json': json({}),
    'assets/characters/林月.png': 'img',
    'assets/characters/multi-view/林月_three_view.png': 'img',
    'assets/characters/voices/林月.wav': 'wav',
    'assets/characters/voices/林月_from_ref_video.m4a': 'aac',
    'assets/characters/videos/林月.mp4': 'mp4',
    'assets/characters/videos/thumbnails/林月.jpg': 'img',
    'assets/characters/videos/林月_local_voice_reference.mp4': 'mp4',
    'assets/characters/周舟.png': 'img',
  });

  it('the narrator is refused before anything is asked', async () => {
    const h = harness(files());
    expect(await deleteCharacter(h.ctx, { item: item('character', { name: '旁白', is_system_narrator: true }) })).toBe('refused');
    expect(h.notes).toEqual([{ kind: 'warning', text: '旁白角色不可删除。' }]);
    expect(h.confirms).toEqual([]);
  });

  it.each([['assets/script/step1_out.json'], ['assets/characters/voices/character_voice_mapping.json']])(
    'a damaged %s stops the deletion before any file changes',
    async (path) => {
      const damaged = files()[path as 'assets/script/step1_out.json'].replace(',', '');
      const h = harness({ ...files(), [path]: damaged });
      expect(await deleteCharacter(h.ctx, { item: item('character', { name: '林月' }, 1) })).not.toBe('done');
      expect(h.store.files[path]).toBe(damaged);
      expect(writesOf(h.store)).toHaveLength(0);
      expect(h.deletes()).toEqual([]);
      expect(h.notes.at(-1)?.text).toContain(path);
    },
  );

  it.each(['assets/characters/voices', 'assets/characters/videos/thumbnails'])(
    'a media folder (%s) that cannot be listed stops the deletion before anything changes, naming it',
    async (folder) => {
      const h = harness(files());
      h.store.failing.add(folder);
      expect(await deleteCharacter(h.ctx, { item: item('character', { name: '林月' }, 1) })).toBe('error');
      expect(h.store.files).toEqual(files());
      expect(writesOf(h.store)).toHaveLength(0);
      expect(h.deletes()).toEqual([]);
      expect(h.notes).toEqual([{ kind: 'error', text: expect.stringContaining(folder) }]);
    },
  );

  it('removes the entry, the mapping entry, the storyboard texts and every media file', async () => {
    const h = harness(files());
    expect(await deleteCharacter(h.ctx, { item: item('character', { name: '林月' }, 1) })).toBe('done');
    expect(h.confirms).toEqual(['确认删除角色“林月”吗？该操作会同时删除角色图片、音色和参考视频。']);
    expect(read(h.store, 'assets/script/step1_out.json')).toEqual({
      characters: [{ name: '旁白', is_system_narrator: true }, { name: '周舟' }],
    });
    const mapping = read(h.store, 'assets/characters/voices/character_voice_mapping.json');
    expect(mapping.character_voice_mapping).toEqual({ 旁白: { voice_type: 'x' } });
    expect(mapping.config_info).toMatchObject({ created_date: '2026-12-17' });
    const scene = (read(h.store, 'assets/script/voice_scenes_out_part01.json') as ReturnType<typeof board>).chapters[0].scenes[0];
    expect(scene).toMatchObject({ narrator_instructions: '', characters: ['周舟'] });
    expect(Object.keys(h.store.files).filter((p) => p.includes('林月'))).toEqual([]);
    expect(h.store.files['assets/characters/周舟.png']).toBe('img');
    expect(h.notes).toEqual([{ kind: 'success', text: '已删除角色“林月”，并重置 1 个视频分组提示词缓存' }]);
  });

  it.each<Spoil>(['unreadable', 'torn'])('a mapping %s by the time it is rewritten is left as it is and named', async (how) => {
    const h = harness(files());
    const bytes = spoilMappingAfterList(h.store, how);
    const spoiled = how === 'torn' ? files()[MAPPING].slice(0, 30) : files()[MAPPING];
    expect(await deleteCharacter(h.ctx, { item: item('character', { name: '林月' }, 1) })).toBe('done');
    expect(mappingWrites(h.store)).toEqual([]);
    expect(bytes()).toBe(spoiled);
    // The rest of the deletion still ran.
    expect(Object.keys(h.store.files).filter((p) => p.includes('林月'))).toEqual([]);
    expect(h.notes).toEqual([
      { kind: 'warning', text: `已删除角色“林月”，并重置 1 个视频分组提示词缓存；以下文件已损坏，未改动：${MAPPING}` },
    ]);
  });
});

// ---- character merge ----------------------------------------------------------------------

const wardrobeA = { name: 'A', from_sc: 'EP01_SC01', to_sc: 'EP01_SC03', clothing: '黑衣' };
const wardrobeB = { name: 'B', from_sc: 'EP01_SC02', to_sc: 'EP01_SC02', clothing: '白衣' };

function mergeFixture(extra: Record<string, string> = {}) {
  return {
    'assets/script/step1_out.json': json({
      characters: [{ name: '旁白', is_system_narrator: true }, { name: 'A' }, { name: 'B' }, { name: 'C' }],
    }),
    'assets/script/roles.json': json({ roles: ['A', 'B', 'C'], total_roles: 3 }),
    'assets/script/voice_scenes_out_part01.json': json(
      board([
        {
          scene_number: 'EP01_SC02',
          narrator_instructions: 'A',
          voice_content: '走吧',
          scene_description: 'A推门，刀疤在旁',
          spatial_anchor: 'A在左，C在右',
        },
        { scene_number: 'EP01_SC05', narrator_instructions: '旁白', voice_content: '夜深了', characters: ['A'] },
      ]),
    ),
    'assets/script/wardrobe_part01.json': json({ character_wardrobe: [wardrobeA, wardrobeB] }),
    'assets/wardrobe/EP01/A_EP01_SC01_EP01_SC03.png': 'A final',
    'assets/wardrobe/EP01/clothing/A_EP01_SC01_EP01_SC03.png': 'A clothing',
    'assets/wardrobe/EP01/B_EP01_SC02_EP01_SC02.png': 'B wardrobe',
    'assets/script/scene_props_step1_part01.json': json({
      EP01_SC05: { characters: [{ name: 'A' }], env_desc: '' },
      EP01_SC02: { characters: ['A_EP01_SC01_EP01_SC03', 'C'], env_desc: 'A在门口' },
    }),
    'assets/script/video_group_part01.json': json({ groups: [{ prompt: 'A和C对话', name: '刀疤' }] }),
    'assets/env/EP01_SC02.png': 'shot',
    'assets/env/EP01/SC02/02_character_A.png': 'ref A',
    'assets/env/EP01/SC02/05_character_C.png': 'ref C',
    'assets/env/EP01/SC05/01_character_A.jpg': 'ref A',
    'assets/characters/A.png': 'A main',
    'assets/characters/B.jpg': 'B main',
    'assets/characters/voices/A.wav': 'A voice',
    'assets/characters/voices/character_voice_mapping.json': json({ character_voice_mapping: { A: { voice_type: 'a' } } }),
    ...extra,
  };
}

const A = item('character', { name: 'A' }, 1);
const B = item('character', { name: 'B' }, 2);

describe('merging characters', () => {
  it('carries every file over to B and reports in order', async () => {
    const h = harness(mergeFixture());
    expect(await mergeCharacters(h.ctx, { item: A, target: B })).toBe('done');
    const files = h.store.files;
    expect(read(h.store, 'assets/script/step1_out.json')).toEqual({
      characters: [{ name: '旁白', is_system_narrator: true }, { name: 'B' }, { name: 'C' }],
    });
    expect(read(h.store, 'assets/script/roles.json')).toEqual({ roles: ['B', 'C'], total_roles: 2 });
    const scenes = (read(h.store, 'assets/script/voice_scenes_out_part01.json') as ReturnType<typeof board>).chapters[0].scenes;
    expect(scenes[0]).toMatchObject({ narrator_instructions: 'B', scene_description: 'B推门，刀疤在旁', spatial_anchor: 'B在左，C在右' });
    expect(scenes[1].characters).toEqual(['B']);
    expect(read(h.store, 'assets/script/wardrobe_part01.json')).toEqual({ character_wardrobe: [{ ...wardrobeA, name: 'B' }, wardrobeB] });
    // Wardrobe images: A's final image gone, the clothing image under B's stem.
    expect(files['assets/wardrobe/EP01/A_EP01_SC01_EP01_SC03.png']).toBeUndefined();
    expect(files['assets/wardrobe/EP01/clothing/A_EP01_SC01_EP01_SC03.png']).toBeUndefined();
    expect(files['assets/wardrobe/EP01/clothing/B_EP01_SC01_EP01_SC03.png']).toBe('A clothing');
    expect(read(h.store, 'assets/script/scene_props_step1_part01.json')).toEqual({
      EP01_SC05: { characters: [{ name: 'B' }], env_desc: '' },
      EP01_SC02: { characters: ['B_EP01_SC01_EP01_SC03', 'C'], env_desc: 'B在门口' },
    });
    expect(read(h.store, 'assets/script/video_group_part01.json')).toEqual({ groups: [{ prompt: 'B和C对话', name: '刀疤' }] });
    // Shot folders: B's wardrobe image where its range holds the shot, else B's main image.
    expect(
      Object.keys(files)
        .filter((p) => p.startsWith('assets/env/EP01/SC02/'))
        .sort(),
    ).toEqual(['assets/env/EP01/SC02/05_character_C.png', 'assets/env/EP01/SC02/06_character_B.png']);
    expect(files['assets/env/EP01/SC02/06_character_B.png']).toBe('copy of /projects/p1/assets/wardrobe/EP01/B_EP01_SC02_EP01_SC02.png');
    expect(Object.keys(files).filter((p) => p.startsWith('assets/env/EP01/SC05/'))).toEqual(['assets/env/EP01/SC05/01_character_B.jpg']);
    expect(files['assets/env/EP01/SC05/01_character_B.jpg']).toBe('copy of /projects/p1/assets/characters/B.jpg');
    // A speaks, B does not: the mapping moves.
    expect(read(h.store, 'assets/characters/voices/character_voice_mapping.json').character_voice_mapping).toEqual({
      B: { voice_type: 'a' },
    });
    expect(files['assets/characters/A.png']).toBeUndefined();
    expect(files['assets/characters/voices/A.wav']).toBeUndefined();
    expect(files['assets/characters/B.jpg']).toBe('B main');

    expect(h.statuses[0]).toEqual({ state: 'running', message: '合并角色', detail: 'A -> B' });
    expect(h.statuses[1]).toEqual({
      state: 'success',
      message: '角色已合并',
      detail: [
        '分镜脚本更新 1 个文件',
        '空间调度角色名替换 1 处',
        '视频分组及提示词更新 1 个文件',
        '换装条目更新 1 条',
        '场景道具更新 1 个文件',
        '分镜参考图同步 2 个场景',
        '角色配音处理：A 有台词、B 无台词，已将 A 的音色配置迁移到 B。',
        '1 个分镜需要重新生成分镜图：EP01_SC02',
      ].join('；'),
    });
    expect(h.notes).toEqual([
      { kind: 'success', text: '已将角色“A”合并到“B”' },
      { kind: 'info', text: '角色合并后有 1 个分镜需要重新生成分镜图' },
    ]);
  });

  it('lists the first eight shots to redraw', async () => {
    const ids = Array.from({ length: 10 }, (_, i) => `EP01_SC${String(10 - i).padStart(2, '0')}`);
    const extra: Record<string, string> = {
      'assets/script/scene_props_step1_part01.json': json(Object.fromEntries(ids.map((id) => [id, { characters: ['A'] }]))),
    };
    for (const id of ids) extra[`assets/env/${id}.jpg`] = 'shot';
    const h = harness(mergeFixture(extra));
    await mergeCharacters(h.ctx, { item: A, target: B });
    const detail = h.statuses.find((s) => s.message === '角色已合并')?.detail ?? '';
    expect(
      detail.endsWith(
        '10 个分镜需要重新生成分镜图：EP01_SC01、EP01_SC02、EP01_SC03、EP01_SC04、EP01_SC05、EP01_SC06、EP01_SC07、EP01_SC08',
      ),
    ).toBe(true);
    expect(h.notes.at(-1)).toEqual({ kind: 'info', text: '角色合并后有 10 个分镜需要重新生成分镜图' });
  });

  const speaker = (id: string, who: string) => ({ scene_number: id, narrator_instructions: who, voice_content: '台词' });
  it.each([
    {
      label: 'A speaks, B silent',
      scenes: [speaker('EP01_SC01', 'A')],
      mapping: { A: { voice_type: 'a' }, B: { voice_type: 'b' } },
      audio: [],
      expected: { B: { voice_type: 'a' } },
      written: true,
      texts: ['角色配音处理：A 有台词、B 无台词，已将 A 的音色配置迁移到 B。'],
    },
    {
      label: 'A speaks, B silent, A without a voice',
      scenes: [speaker('EP01_SC01', 'A')],
      mapping: { B: { voice_type: 'b' } },
      audio: [],
      expected: { B: { voice_type: 'b' } },
      written: false,
      texts: [
        '角色配音处理：A 有台词、B 无台词，但未找到 A 的音色配置，未自动迁移。',
        '注意：B 现在承接了 A 的台词，但当前未自动补齐音色配置。',
      ],
    },
    {
      label: 'A silent, B speaks',
      scenes: [speaker('EP01_SC01', 'B'), { ...speaker('EP01_SC02', 'A'), voice_content: '无' }],
      mapping: { A: { voice_type: 'a' } },
      audio: [],
      expected: { A: { voice_type: 'a' } },
      written: false,
      texts: ['角色配音处理：A 无台词、B 有台词，未调整角色音色配置。'],
    },
    {
      label: 'both silent',
      scenes: [speaker('EP01_SC01', 'C')],
      mapping: { A: { voice_type: 'a' } },
      audio: [],
      expected: { A: { voice_type: 'a' } },
      written: false,
      texts: ['角色配音处理：A 和 B 均无台词，未调整角色音色配置。'],
    },
    {
      label: 'both speak, A has audio, B a voice',
      scenes: [speaker('EP01_SC01', 'A'), speaker('EP01_SC02', 'B')],
      mapping: { A: { voice_type: 'a' }, B: { voice_type: 'b' } },
      audio: ['assets/audios/ep01_sc01_take2.mp3'],
      expected: { B: { voice_type: 'b' } },
      written: true,
      texts: [
        '角色配音处理：A 和 B 都有台词，已删除 A 的音色配置，保留 B。',
        'TTS 自动重生：检测到 A 已生成过音频，需用 B 的音色重生 1 个场景。',
      ],
    },
    {
      label: 'both speak, A has audio, B no voice',
      scenes: [speaker('EP01_SC01', 'A'), speaker('EP01_SC02', 'B')],
      mapping: {},
      audio: ['assets/audios/EP01_SC01.wav'],
      expected: {},
      written: false,
      texts: [
        '角色配音处理：A 和 B 都有台词，但 A 没有单独的音色配置，无需删除。',
        'TTS 自动重生：检测到 A 已生成过音频，但 B 尚未配置音色，未自动发起。',
        '注意：B 尚未配置音色，无法自动重生 A 相关 TTS。',
      ],
    },
  ])('who speaks: $label', async ({ scenes, mapping, audio, expected, texts, written }) => {
    const extra: Record<string, string> = {
      'assets/script/voice_scenes_out_part01.json': json(board(scenes)),
      'assets/characters/voices/character_voice_mapping.json': json({ character_voice_mapping: mapping }),
    };
    for (const path of audio) extra[path] = 'audio';
    const h = harness(mergeFixture(extra));
    await mergeCharacters(h.ctx, { item: A, target: B });
    expect(read(h.store, 'assets/characters/voices/character_voice_mapping.json').character_voice_mapping).toEqual(expected);
    // Written only when an entry moved or went.
    expect(writesOf(h.store).some((w) => String(w.args[1]).endsWith('character_voice_mapping.json'))).toBe(written);
    const detail = h.statuses.find((s) => s.message === '角色已合并')?.detail ?? '';
    const items = detail.split('；');
    const at = items.findIndex((text) => text.startsWith('角色配音处理'));
    expect(items.slice(at, at + texts.length)).toEqual(texts);
  });

  it('a storyboard that cannot be read stops the merge before anything changes: who speaks is read from every one', async () => {
    const h = harness(mergeFixture());
    const readText = h.store.readProjectTextFile;
    h.store.readProjectTextFile = async (projectId, path) =>
      path === 'assets/script/voice_scenes_out_part01.json' ? Promise.reject(new Error('拒绝访问')) : readText(projectId, path);
    expect(await mergeCharacters(h.ctx, { item: A, target: B })).toBe('error');
    expect(h.store.files).toEqual(mergeFixture());
    expect(writesOf(h.store)).toHaveLength(0);
    expect(h.deletes()).toEqual([]);
    expect(h.notes.at(-1)?.text).toContain('项目文件 assets/script/voice_scenes_out_part01.json 无法读取，未做修改');
  });

  // The shot folders are synced from B's main picture, B's outfits and the folders' own listings:
  // one that cannot be listed must not read as "B has no picture" or "the folder is empty".
  it.each([
    ["B's picture folder", 'assets/characters'],
    ['a shot reference folder', 'assets/env/EP01/SC05'],
    ['the shot images folder', 'assets/env'],
    ['a wardrobe picture folder', 'assets/wardrobe/EP01/clothing'],
    ["A's voice folder", 'assets/characters/voices'],
  ])('%s that cannot be listed stops the merge before anything changes, naming it', async (_label, folder) => {
    const h = harness(mergeFixture());
    h.store.failing.add(folder);
    expect(await mergeCharacters(h.ctx, { item: A, target: B })).toBe('error');
    expect(h.store.files).toEqual(mergeFixture());
    expect(writesOf(h.store)).toHaveLength(0);
    expect(h.deletes()).toEqual([]);
    expect(h.store.calls.filter((c) => c.name === 'copyLocalFileToProject' || c.name === 'moveProjectFile')).toEqual([]);
    expect(h.notes).toEqual([{ kind: 'error', text: expect.stringContaining(folder) }]);
    expect(h.statuses.some((entry) => entry.state === 'success')).toBe(false);
  });

  it('an episode scene list that cannot be read stops the merge before anything changes, naming it', async () => {
    const h = harness(mergeFixture());
    const readText = h.store.readProjectTextFile;
    h.store.readProjectTextFile = async (projectId, path) =>
      path === 'assets/script/scene_props_step1_part01.json' ? Promise.reject(new Error('拒绝访问')) : readText(projectId, path);
    expect(await mergeCharacters(h.ctx, { item: A, target: B })).toBe('error');
    expect(h.store.files).toEqual(mergeFixture());
    expect(writesOf(h.store)).toHaveLength(0);
    expect(h.deletes()).toEqual([]);
    expect(h.notes.at(-1)?.text).toContain('assets/script/scene_props_step1_part01.json');
  });

  it('a voice mapping that does not parse stops the merge before anything changes, naming it', async () => {
    const broken = '{"character_voice_mapping": {"A": ';
    const h = harness(mergeFixture({ 'assets/characters/voices/character_voice_mapping.json': broken }));
    expect(await mergeCharacters(h.ctx, { item: A, target: B })).not.toBe('done');
    expect(h.store.files['assets/characters/voices/character_voice_mapping.json']).toBe(broken);
    expect(writesOf(h.store)).toHaveLength(0);
    expect(h.deletes()).toEqual([]);
    expect(h.notes.at(-1)?.kind).toBe('error');
    expect(h.notes.at(-1)?.text).toContain('character_voice_mapping.json');
  });

  it.each<Spoil>(['unreadable', 'torn'])('a mapping %s by the time it is rewritten is left as it is and named', async (how) => {
    const h = harness(mergeFixture());
    const bytes = spoilMappingAfterList(h.store, how);
    const spoiled = how === 'torn' ? mergeFixture()[MAPPING].slice(0, 30) : mergeFixture()[MAPPING];
    expect(await mergeCharacters(h.ctx, { item: A, target: B })).toBe('done');
    expect(mappingWrites(h.store)).toEqual([]);
    expect(bytes()).toBe(spoiled);
    expect(read(h.store, 'assets/script/roles.json')).toEqual({ roles: ['B', 'C'], total_roles: 2 });
    expect(h.statuses.at(-1)).toMatchObject({ state: 'warning', message: '角色已合并' });
    expect(h.statuses.at(-1)?.detail).toContain(`以下文件已损坏，未改动：${MAPPING}`);
    expect(h.notes[0]).toEqual({ kind: 'warning', text: `已将角色“A”合并到“B”；以下文件已损坏，未改动：${MAPPING}` });
  });

  it.each([
    ['the same character', B, B, '源角色与目标角色不能相同'],
    ['a target no longer in the list', A, item('character', { name: 'D' }), '目标角色“D”不存在'],
    ['the narrator', item('character', { name: '旁白', is_system_narrator: true }), B, '旁白角色不可合并。'],
  ])('refuses %s and writes nothing', async (_label, from, to, text) => {
    const h = harness(mergeFixture());
    expect(await mergeCharacters(h.ctx, { item: from, target: to })).toBe('refused');
    expect(h.notes).toEqual([{ kind: 'warning', text }]);
    expect(writesOf(h.store)).toHaveLength(0);
    expect(h.deletes()).toEqual([]);
  });

  it('a redraw merge also merges the source assets', async () => {
    const narrator = { name: '旁白', is_system_narrator: true };
    const h = harness(
      mergeFixture({
        'redraw/source_assets/step1_out.json': json({ characters: [narrator, { name: 'A' }, { name: 'B' }] }),
        'redraw/source_shot/source_shot_EP01.json': json({ shots: [{ roles: ['A', 'C'], text: 'A 说话' }] }),
      }),
      true,
      REDRAW,
    );
    await mergeCharacters(h.ctx, { item: A, target: B });
    expect(read(h.store, 'redraw/source_assets/step1_out.json')).toEqual({ characters: [narrator, { name: 'B' }] });
    expect(read(h.store, 'redraw/source_shot/source_shot_EP01.json')).toEqual({ shots: [{ roles: ['B', 'C'], text: 'B 说话' }] });
  });
});

describe('merging scenes and props', () => {
  it('renames references, replaces prose outside other names, rewrites scene lists and video groups', async () => {
    const h = harness({
      'assets/script/props.json': json({ props: [{ name: '刀' }, { name: '剑' }, { name: '刀疤' }] }),
      'assets/script/voice_scenes_out_part01.json': json(board([{ props: ['刀', '刀疤'], scene_description: '刀疤握刀' }])),
      'assets/script/voice_scenes_out_part02.json': json(board([{ props: ['剑'] }])),
      'assets/script/scene_props_step1_part01.json': json({ EP01_SC01: { props: ['刀'], env_desc: '桌上有刀' } }),
      'assets/script/video_group_prompt_part01.json': json({ prompt: '刀疤与刀' }),
      'assets/props/prop_刀.jpg': 'img',
    });
    const from = item('prop', { name: '刀' }, 0);
    const to = item('prop', { name: '剑' }, 1);
    expect(await mergeSceneOrProp(h.ctx, { item: from, target: to })).toBe('done');
    expect(read(h.store, 'assets/script/props.json')).toEqual({ props: [{ name: '剑' }, { name: '刀疤' }] });
    expect((read(h.store, 'assets/script/voice_scenes_out_part01.json') as ReturnType<typeof board>).chapters[0].scenes[0]).toEqual({
      props: ['剑', '刀疤'],
      scene_description: '刀疤握剑',
    });
    expect(read(h.store, 'assets/script/scene_props_step1_part01.json')).toEqual({ EP01_SC01: { props: ['剑'], env_desc: '桌上有剑' } });
    expect(read(h.store, 'assets/script/video_group_prompt_part01.json')).toEqual({ prompt: '刀疤与剑' });
    expect(h.store.files['assets/props/prop_刀.jpg']).toBeUndefined();
    expect(h.notes).toEqual([{ kind: 'success', text: '已将道具“刀”合并到“剑”' }]);
    expect(h.statuses).toEqual([{ state: 'success', message: '道具已合并', detail: '更新 1 个分镜文件' }]);
  });

  it('a stale source entry writes nothing', async () => {
    const h = harness({ 'assets/script/props.json': json({ props: [{ name: '剑' }] }) });
    expect(await mergeSceneOrProp(h.ctx, { item: item('prop', { name: '刀' }), target: item('prop', { name: '剑' }) })).toBe('refused');
    expect(h.notes).toEqual([{ kind: 'warning', text: '资产已变化，请刷新后重试' }]);
    expect(writesOf(h.store)).toHaveLength(0);
  });
});

describe('what an operation decides from besides the chosen cards', () => {
  // The names kept from a replacement and the source asset a redraw card goes with are read when
  // the operation runs: a list that does not parse, or a folder that cannot be listed, stops it.
  const files = () => ({
    'assets/script/props.json': json({ props: [{ name: '刀' }, { name: '剑' }] }),
    'assets/script/sets.json': json({ sets: [{ name: '客厅' }] }),
    'redraw/source_assets/sets.json': json({ sets: [{ name: '客厅' }] }),
    'assets/script/voice_scenes_out_part01.json': json(board([{ props: ['刀'], set: '客厅', scene_description: '刀疤握刀' }])),
    'assets/scene/scene_客厅.jpg': 'img',
  });
  const spoilt = '{"sets": [{"name": "客厅"}';
  it.each<[string, (ctx: RemovalContext) => Promise<unknown>, (store: ReturnType<typeof memoryStore>) => void, string]>([
    [
      'a redraw deletion whose source list does not parse',
      (ctx) => deleteSceneOrProp(ctx, { item: item('scene', { name: '客厅' }) }),
      (store) => void (store.files['redraw/source_assets/sets.json'] = spoilt),
      'redraw/source_assets/sets.json',
    ],
    [
      'a merge whose scene list (names kept from the replacement) does not parse',
      (ctx) => mergeSceneOrProp(ctx, { item: item('prop', { name: '刀' }), target: item('prop', { name: '剑' }, 1) }),
      (store) => void (store.files['assets/script/sets.json'] = spoilt),
      'assets/script/sets.json',
    ],
    [
      'a redraw character deletion whose source character list does not parse',
      (ctx) => deleteCharacter(ctx, { item: item('character', { name: '林月' }) }),
      (store) => {
        store.files['assets/script/step1_out.json'] = json({ characters: [{ name: '林月' }] });
        store.files['redraw/source_assets/step1_out.json'] = '{"characters": [';
      },
      'redraw/source_assets/step1_out.json',
    ],
  ])('%s stops before anything changes, naming it', async (_label, operation, spoil, named) => {
    const h = harness(files(), true, REDRAW);
    spoil(h.store);
    const before = { ...h.store.files };
    expect(await operation(h.ctx)).toBe('error');
    expect(h.store.files).toEqual(before);
    expect(writesOf(h.store)).toHaveLength(0);
    expect(h.deletes()).toEqual([]);
    expect(h.notes).toEqual([{ kind: 'error', text: expect.stringContaining(named) }]);
  });
});

describe('source assets', () => {
  it('deletes by index and merges into the source shots', async () => {
    const h = harness({
      'redraw/source_assets/props.json': json({ props: [{ name: '刀' }, { name: '剑' }, { name: '旧刀' }] }),
      'redraw/source_shot/source_shot_EP01.json': json({ shots: [{ props: ['刀'], text: '拿起刀' }] }),
      'redraw/source_shot/source_shot_EP02.json': json({ shots: [{ props: ['剑'] }] }),
      'redraw/source_shot/notes.json': json({ text: '刀' }),
    });
    const from = testItem('prop', { name: '刀' }, { id: 'source-only-source-prop-刀-0' }, 0);
    const to = testItem('prop', { name: '剑' }, {}, 1);
    expect(await mergeSourceAsset(h.ctx, { item: from, target: to })).toBe('done');
    expect(read(h.store, 'redraw/source_assets/props.json')).toEqual({ props: [{ name: '剑' }, { name: '旧刀' }] });
    expect(read(h.store, 'redraw/source_shot/source_shot_EP01.json')).toEqual({ shots: [{ props: ['剑'], text: '拿起剑' }] });
    expect(read(h.store, 'redraw/source_shot/notes.json')).toEqual({ text: '刀' });
    expect(h.notes).toEqual([{ kind: 'success', text: '已将原片道具“刀”合并到“剑”，并更新 1 个源镜头文件中的引用' }]);
    expect(h.statuses).toEqual([{ state: 'success', message: '原片资产已合并', detail: '刀 -> 剑' }]);

    expect(await deleteSourceAsset(h.ctx, testItem('prop', { name: '旧刀' }, {}, 1))).toBe('done');
    expect(h.confirms).toEqual(['确认删除原片道具“旧刀”吗？删除后不可恢复。']);
    expect(read(h.store, 'redraw/source_assets/props.json')).toEqual({ props: [{ name: '剑' }] });
    expect(h.notes.at(-1)).toEqual({ kind: 'success', text: '已删除原片道具“旧刀”' });
    expect(h.statuses.at(-1)).toMatchObject({ state: 'success', message: '原片资产已删除' });
  });

  it('a merge that meets a damaged source-shot file names it and changes nothing', async () => {
    const broken = '{"shots": [{"props": ["刀"]}';
    const h = harness({
      'redraw/source_assets/props.json': json({ props: [{ name: '刀' }, { name: '剑' }] }),
      'redraw/source_shot/source_shot_EP01.json': json({ shots: [{ props: ['刀'] }] }),
      'redraw/source_shot/source_shot_EP02.json': broken,
    });
    const from = testItem('prop', { name: '刀' }, { id: 'source-only-source-prop-刀-0' }, 0);
    expect(await mergeSourceAsset(h.ctx, { item: from, target: testItem('prop', { name: '剑' }, {}, 1) })).toBe('error');
    expect(h.store.files['redraw/source_shot/source_shot_EP02.json']).toBe(broken);
    expect(read(h.store, 'redraw/source_shot/source_shot_EP01.json')).toEqual({ shots: [{ props: ['刀'] }] });
    expect(writesOf(h.store)).toEqual([]);
    expect(h.notes.map((n) => n.kind)).toEqual(['error']);
    expect(h.notes[0].text).toContain('redraw/source_shot/source_shot_EP02.json');
  });

  it('pairs a redraw target with its source as the list does', () => {
    const target = testItem('prop', { name: '剑' }, {}, 0);
    const sources = [
      testItem('prop', { name: '刀' }, { id: 'source-prop-刀-0' }, 0),
      testItem('prop', { name: '剑' }, { id: 'source-prop-剑-1' }, 1),
    ];
    expect(pairedSource(target, [target], sources, 'zh')?.id).toBe('source-prop-剑-1');
    expect(pairedSource(target, [target], [], 'zh')).toBeUndefined();
  });
});
