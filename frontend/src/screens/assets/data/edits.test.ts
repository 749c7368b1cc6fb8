import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ReferenceChatOptions } from '../../../services/cloud-tasks';
import { fakeAssetStore, testItem, writesOf, type FakeAssetStore } from '../../../test/assetStore';
import {
  forgetRewrites,
  generateDraft,
  isCharacterRewriting,
  rewriteCharacter,
  rewritePercent,
  saveEdit,
  saveNew,
  saveWardrobe,
  scopeOptionsOf,
  type EditContext,
  type EditStatus,
  type EditStore,
  type EditTaskClient,
} from './edits';
import type { Notifier } from './images';

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;
const CHARACTERS = 'assets/script/step1_out.json';
const SETS = 'assets/script/sets.json';
const PROJECT = '/projects/p1';

type Store = FakeAssetStore & EditStore;

function editStore(files: Record<string, string>): Store {
  const store = fakeAssetStore(files) as Store;
  store.deleteProjectFiles = async (projectId, paths) => {
    store.calls.push({ name: 'deleteProjectFiles', args: [projectId, paths] });
    for (const path of paths) delete store.files[path];
    return paths.length;
  };
  // Copies come from the project folder itself in these tests.
  store.copyLocalFileToProject = async (projectId, source, target) => {
    store.calls.push({ name: 'copyLocalFileToProject', args: [projectId, source, target] });
    const relative = source.slice(PROJECT.length + 1);
    if (store.files[relative] === undefined) throw new Error(`missing ${relative}`);
    store.files[target] = store.files[relative];
    return target;
  };
  return store;
}

interface Call {
  operation: keyof EditTaskClient;
  options: ReferenceChatOptions;
}

function fakeClient(reply: string | ((call: Call) => Promise<string>)) {
  const calls: Call[] = [];
  const answer = (operation: keyof EditTaskClient) => async (options: ReferenceChatOptions) => {
    const call = { operation, options };
    calls.push(call);
    return typeof reply === 'string' ? reply : reply(call);
  };
  const client: EditTaskClient = {
    add_character: answer('add_character'),
    add_set: answer('add_set'),
    add_prop: answer('add_prop'),
    generate_assets_characters: answer('generate_assets_characters'),
  };
  return { client, calls };
}

function recorder() {
  const notes: { level: keyof Notifier; text: string }[] = [];
  const statuses: { state: string; message: string; detail?: string; progress?: unknown; taskKey?: string }[] = [];
  const notify: Notifier = {
    info: (text) => void notes.push({ level: 'info', text }),
    success: (text) => void notes.push({ level: 'success', text }),
    warning: (text) => void notes.push({ level: 'warning', text }),
    error: (text) => void notes.push({ level: 'error', text }),
  };
  const status: EditStatus = {
    running: (message, detail, progress, taskKey) => void statuses.push({ state: 'running', message, detail, progress, taskKey }),
    success: (message, detail, progress, taskKey) => void statuses.push({ state: 'success', message, detail, progress, taskKey }),
    error: (message, detail, progress, taskKey) => void statuses.push({ state: 'error', message, detail, progress, taskKey }),
  };
  return { notes, statuses, notify, status };
}

function context(store: Store, overrides: Partial<EditContext> = {}) {
  const rec = recorder();
  const reload = vi.fn(async () => undefined);
  const onAssetMutationComplete = vi.fn();
  const chooseCategory = vi.fn();
  const ctx: EditContext = {
    projectId: 'p1',
    projectPath: PROJECT,
    language: 'zh',
    store,
    notify: rec.notify,
    status: rec.status,
    taskLanguage: 'zh',
    reload,
    onAssetMutationComplete,
    chooseCategory,
    ...overrides,
  };
  return { ctx, ...rec, reload, onAssetMutationComplete, chooseCategory };
}

const listIn = (store: Store, path: string, key: string) => JSON.parse(store.files[path])[key];

afterEach(() => {
  forgetRewrites();
  vi.useRealTimers();
});

describe('scope options', () => {
  it('puts the whole script first, then the part files in natural order labelled by episode', () => {
    expect(scopeOptionsOf(['剧本_part10.txt', '剧本_origin.txt', '剧本_part2.txt', '剧本_part01.txt'], 'zh')).toEqual([
      { value: '__full_script__', label: '整个剧本' },
      { value: '剧本_part01.txt', label: 'EP01' },
      { value: '剧本_part2.txt', label: 'EP02' },
      { value: '剧本_part10.txt', label: 'EP10' },
    ]);
  });
});

describe('AI draft', () => {
  it('asks for the name first', async () => {
    const store = editStore({});
    const { client, calls } = fakeClient('{}');
    const { ctx, notes } = context(store, { client: async () => client });
    expect(await generateDraft(ctx, { kind: 'prop', values: { name: ' ' }, scope: '__full_script__' })).toBeNull();
    expect(notes).toEqual([{ level: 'warning', text: '请先填写道具名称，再使用 AI辅助生成' }]);
    expect(calls).toHaveLength(0);
  });

  it('refuses an empty part file', async () => {
    const store = editStore({ 'assets/pre_clipped/剧本_part02.txt': '  \n' });
    const { client, calls } = fakeClient('{}');
    const { ctx, notes } = context(store, { client: async () => client });
    expect(await generateDraft(ctx, { kind: 'character', values: { name: '林月' }, scope: '剧本_part02.txt' })).toBeNull();
    expect(notes).toEqual([{ level: 'error', text: '生成资产草稿失败：当前所选剧本内容为空，无法生成资产草稿' }]);
    expect(calls).toHaveLength(0);
  });

  it('drafts a scene from a part with the scene list and the content description, picking it by group and keeping every field', async () => {
    const setsText = json({ sets: [{ group: '宫殿', name: '宫殿' }] });
    const store = editStore({ 'assets/pre_clipped/剧本_part03.txt': '第三集剧本', [SETS]: setsText });
    const reply = json({
      sets: [
        { group: '别处', name: '院子', description: '不是它' },
        { group: '宫殿', name: '宫殿-大殿', type: '室内', status: '白天', anchor: { x: 1 }, description: '金色大殿', mood: '庄严' },
      ],
    });
    const { client, calls } = fakeClient(reply);
    const { ctx, notes, statuses } = context(store, { client: async () => client });
    const draft = await generateDraft(ctx, {
      kind: 'scene',
      values: { name: '宫殿', scene_number: '', description: '' },
      scope: '剧本_part03.txt',
      contentDescription: '要有龙椅',
    });
    expect(calls).toHaveLength(1);
    expect(calls[0].operation).toBe('add_set');
    expect(calls[0].options.task_code).toBe('add_set');
    expect(calls[0].options.project_code).toBe('P1');
    const content = calls[0].options.content as string;
    expect(content).toContain('范围：EP03');
    expect(content).toContain('第三集剧本');
    expect(content).toContain(setsText);
    expect(content.endsWith('\n\n用户需求：要有龙椅')).toBe(true);
    expect(draft?.values).toMatchObject({ group: '宫殿', name: '宫殿', type: '室内', status: '白天', anchor: '', description: '金色大殿' });
    expect(draft?.passthroughFields).toMatchObject({ mood: '庄严', name: '宫殿-大殿' });
    expect(notes).toEqual([{ level: 'success', text: '场景草稿已生成' }]);
    expect(statuses.map((s) => s.message)).toEqual(['生成场景草稿', '场景草稿已生成']);
  });

  // The draft is made against the scenes that exist: a scene list that cannot be read is never
  // taken for "no scenes yet", so nothing is paid for; one that is not there is an empty list.
  it('sends no task while the scene list cannot be read, naming it', async () => {
    const store = editStore({ 'assets/pre_clipped/剧本_part03.txt': '第三集剧本', [SETS]: json({ sets: [{ name: '宫殿' }] }) });
    const readText = store.readProjectTextFile;
    store.readProjectTextFile = async (projectId, path) =>
      path === SETS ? Promise.reject(new Error('拒绝访问')) : readText(projectId, path);
    const { client, calls } = fakeClient(json({ sets: [{ name: '宫殿' }] }));
    const { ctx, notes, statuses } = context(store, { client: async () => client });
    expect(await generateDraft(ctx, { kind: 'scene', values: { name: '宫殿' }, scope: '剧本_part03.txt' })).toBeNull();
    expect(calls).toHaveLength(0);
    expect(notes).toEqual([{ level: 'error', text: `生成资产草稿失败：场景列表 ${SETS} 无法读取，未提交任何任务：拒绝访问` }]);
    expect(statuses.at(-1)?.state).toBe('error');
  });

  it('drafts a scene against an empty list when there is no scene list yet', async () => {
    const store = editStore({ 'assets/pre_clipped/剧本_part03.txt': '第三集剧本' });
    const { client, calls } = fakeClient(json({ sets: [{ name: '宫殿', description: '金色' }] }));
    const { ctx } = context(store, { client: async () => client });
    expect(await generateDraft(ctx, { kind: 'scene', values: { name: '宫殿' }, scope: '剧本_part03.txt' })).not.toBeNull();
    expect(calls).toHaveLength(1);
    expect(calls[0].options.content as string).toContain(JSON.stringify({ sets: [] }, null, 2));
  });

  it('drafts a character from the whole script and fills the pending voice mark', async () => {
    const store = editStore({ 'assets/pre_clipped/剧本_origin.txt': '整本' });
    const { client, calls } = fakeClient(
      json({ characters: [{ name: '林月', background: '宫女', description: '杏眼', clothing: '青衣' }] }),
    );
    const { ctx } = context(store, { client: async () => client });
    const draft = await generateDraft(ctx, { kind: 'character', values: { name: '林月' }, scope: '__full_script__' });
    expect(calls[0].operation).toBe('add_character');
    expect(calls[0].options.task_code).toBe('add_character_new');
    expect(calls[0].options.content).toContain('整本');
    expect(draft?.values).toEqual({ name: '林月', background: '宫女', voice_required: '待分镜', description: '杏眼', clothing: '青衣' });
    expect(draft?.passthroughFields).toEqual({});
  });
});

describe('saving a new asset', () => {
  it('replaces an entry of the same name ("角色已更新") and appends a new one ("角色已添加"), writing only the character list', async () => {
    const store = editStore({ [CHARACTERS]: json({ characters: [{ name: '林月', description: '旧' }], extra: 1 }) });
    const { ctx, notes, chooseCategory, onAssetMutationComplete, reload } = context(store);
    expect(await saveNew(ctx, 'character', { name: ' 林月 ', description: '新', background: '', clothing: '' })).toBe(true);
    expect(notes.at(-1)).toEqual({ level: 'success', text: '角色已更新' });
    expect(await saveNew(ctx, 'character', { name: '周舟', description: '', background: '', clothing: '' })).toBe(true);
    expect(notes.at(-1)).toEqual({ level: 'success', text: '角色已添加' });
    const doc = JSON.parse(store.files[CHARACTERS]);
    expect(doc.extra).toBe(1);
    expect(doc.characters.map((c: { name: string }) => c.name)).toEqual(['林月', '周舟']);
    expect(doc.characters[0]).toMatchObject({ description: '新', is_human_shape: 'true', 是否需要配音: '待分镜' });
    expect(writesOf(store).map((w) => w.args[1])).toEqual([CHARACTERS, CHARACTERS]);
    expect(chooseCategory).toHaveBeenCalledWith('character');
    expect(onAssetMutationComplete).toHaveBeenCalledTimes(2);
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it('refuses an empty name without writing', async () => {
    const store = editStore({});
    const { ctx, notes } = context(store);
    expect(await saveNew(ctx, 'prop', { name: '' })).toBe(false);
    expect(notes).toEqual([{ level: 'error', text: '请先填写道具名称' }]);
    expect(writesOf(store)).toHaveLength(0);
  });
});

describe('saving an edited asset', () => {
  it('defaults is_human_shape to "true" and recomputes the voice mark with the new name', async () => {
    const store = editStore({
      [CHARACTERS]: json({ characters: [{ name: '林月', description: '旧', 是否需要配音: '否' }] }),
      'assets/script/voice_scenes_out_part01.json': json({ scenes: [{ scene_number: 'EP01_SC01', narrator_instructions: '月儿' }] }),
    });
    const { ctx, notes } = context(store);
    const item = testItem('character', { name: '林月', description: '旧' });
    expect(await saveEdit(ctx, item, { name: '月儿', description: ' 新 ', background: '', clothing: '' })).toBe(true);
    expect(listIn(store, CHARACTERS, 'characters')).toEqual([
      { name: '月儿', description: '新', 是否需要配音: '是：EP01', background: '', clothing: '', is_human_shape: 'true' },
    ]);
    expect(notes.at(-1)).toEqual({ level: 'success', text: '角色已保存' });
  });

  it('keeps the voice mark as it was while one storyboard cannot be read', async () => {
    const store = editStore({
      [CHARACTERS]: json({ characters: [{ name: '林月', 是否需要配音: '是：EP02' }] }),
      'assets/script/voice_scenes_out_part01.json': json({ scenes: [{ scene_number: 'EP01_SC01', narrator_instructions: '旁白' }] }),
      'assets/script/voice_scenes_out_part02.json': json({ scenes: [{ scene_number: 'EP02_SC01', narrator_instructions: '林月' }] }),
    });
    const read = store.readProjectTextFile;
    store.readProjectTextFile = async (projectId, path) =>
      path.endsWith('voice_scenes_out_part02.json') ? Promise.reject(new Error('拒绝访问')) : read(projectId, path);
    const { ctx } = context(store);
    expect(
      await saveEdit(ctx, testItem('character', { name: '林月' }), { name: '林月', description: '新', background: '', clothing: '' }),
    ).toBe(true);
    expect(listIn(store, CHARACTERS, 'characters')[0]).toMatchObject({ description: '新', 是否需要配音: '是：EP02' });
  });

  it('keeps an existing isHumanShape and marks "待分镜" without storyboards', async () => {
    const store = editStore({ [CHARACTERS]: json({ characters: [{ name: '林月', isHumanShape: 'false' }] }) });
    const { ctx } = context(store);
    await saveEdit(ctx, testItem('character', { name: '林月' }), { name: '林月', description: '', background: '', clothing: '' });
    const [saved] = listIn(store, CHARACTERS, 'characters');
    expect(saved.is_human_shape).toBeUndefined();
    expect(saved['是否需要配音']).toBe('待分镜');
  });

  it('follows a moved entry by name and refuses a vanished one without writing', async () => {
    const store = editStore({ 'assets/script/props.json': json({ props: [{ name: '新来的' }, { name: '刀' }] }) });
    const { ctx, notes } = context(store);
    // The card was loaded when "刀" stood first.
    await saveEdit(ctx, testItem('prop', { name: '刀' }, {}, 0), { name: '刀', background: '锋利', description: '' });
    expect(listIn(store, 'assets/script/props.json', 'props')).toEqual([
      { name: '新来的' },
      { name: '刀', background: '锋利', description: '' },
    ]);

    const writes = writesOf(store).length;
    expect(await saveEdit(ctx, testItem('prop', { name: '剑' }, {}, 1), { name: '剑', background: '', description: '' })).toBe(false);
    expect(notes.at(-1)).toEqual({ level: 'error', text: '保存资产失败：资产已变化，请刷新后重试' });
    expect(writesOf(store)).toHaveLength(writes);
  });

  it('writes only the edited kind’s list', async () => {
    const store = editStore({ [SETS]: json({ sets: [{ group: '宫殿', name: '大殿' }] }), [CHARACTERS]: json({ characters: [] }) });
    const { ctx } = context(store);
    await saveEdit(
      ctx,
      testItem('scene', { group: '宫殿', name: '大殿' }),
      { group: '宫殿', name: '大殿', type: '室内', status: '', description: '金' },
      { mood: '庄严' },
    );
    expect(writesOf(store).map((w) => w.args[1])).toEqual([SETS]);
    expect(listIn(store, SETS, 'sets')[0]).toMatchObject({ group: '宫殿', name: '大殿', type: '室内', mood: '庄严', description: '金' });
  });
});

describe('renaming carries the asset’s files', () => {
  const characterFiles = () => ({
    [CHARACTERS]: json({ characters: [{ name: '林月', is_human_shape: 'true' }] }),
    'assets/characters/林月.png': 'main',
    'assets/characters/multi-view/林月_three_view.jpg': 'turn',
    'assets/characters/voices/林月.wav': 'voice',
    'assets/characters/voices/林月_from_ref_video.wav': 'refvoice',
    'assets/characters/videos/林月.mp4': 'video',
    'assets/characters/videos/thumbnails/林月.jpg': 'thumb',
    'assets/script/wardrobe_part03.json': json({
      character_wardrobe: [
        { name: '林月', from_sc: 'EP03_SC01', to_sc: 'EP03_SC04', clothing: '红' },
        { name: '周舟', from_sc: 'EP03_SC01', to_sc: 'EP03_SC02' },
      ],
    }),
    'assets/wardrobe/EP03/林月_EP03_SC01_EP03_SC04.png': 'wardrobe',
    'assets/characters/voices/character_voice_mapping.json': json({ character_voice_mapping: { 林月: { voice_source: '音色文件' } } }),
  });

  it('moves every file to the new name, new files first, then the old removed, with wardrobes and mapping following', async () => {
    const store = editStore(characterFiles());
    const { ctx, notes } = context(store);
    expect(
      await saveEdit(ctx, testItem('character', { name: '林月' }), { name: '月儿', description: '', background: '', clothing: '' }),
    ).toBe(true);
    expect(notes.at(-1)).toEqual({ level: 'success', text: '角色已保存' });
    const expected = {
      'assets/characters/月儿.png': 'main',
      'assets/characters/multi-view/月儿_three_view.jpg': 'turn',
      'assets/characters/voices/月儿.wav': 'voice',
      'assets/characters/voices/月儿_from_ref_video.wav': 'refvoice',
      'assets/characters/videos/月儿.mp4': 'video',
      'assets/characters/videos/thumbnails/月儿.jpg': 'thumb',
      'assets/wardrobe/EP03/月儿_EP03_SC01_EP03_SC04.png': 'wardrobe',
    };
    for (const [path, content] of Object.entries(expected)) expect(store.files[path]).toBe(content);
    for (const old of Object.keys(characterFiles()).filter((p) => p.includes('林月'))) expect(store.files[old]).toBeUndefined();
    // Every copy happened before the list was written, every removal after it.
    const names = store.calls.map((c) => c.name);
    const listWrite = store.calls.findIndex((c) => c.name === 'writeProjectTextFile' && c.args[1] === CHARACTERS);
    expect(names.lastIndexOf('copyLocalFileToProject')).toBeLessThan(listWrite);
    expect(names.indexOf('deleteProjectFiles')).toBeGreaterThan(listWrite);
    const wardrobes = JSON.parse(store.files['assets/script/wardrobe_part03.json']).character_wardrobe;
    expect(wardrobes.map((w: { name: string }) => w.name)).toEqual(['月儿', '周舟']);
    const mapping = JSON.parse(store.files['assets/characters/voices/character_voice_mapping.json']).character_voice_mapping;
    expect(Object.keys(mapping)).toEqual(['月儿']);
  });

  it('refuses a new name whose files already exist before anything moves', async () => {
    const files = { ...characterFiles(), 'assets/characters/voices/月儿.mp3': 'someone else' };
    const store = editStore(files);
    const { ctx, notes } = context(store);
    expect(
      await saveEdit(ctx, testItem('character', { name: '林月' }), { name: '月儿', description: '', background: '', clothing: '' }),
    ).toBe(false);
    expect(notes.at(-1)?.text).toBe('保存资产失败：“月儿”已有资产文件，未改名：assets/characters/voices/月儿.mp3');
    expect(store.files).toEqual(files);
    expect(store.calls.filter((c) => c.name !== 'listProjectFiles' && c.name !== 'readProjectTextFile')).toEqual([]);
  });

  it.each([
    ['the voice mapping', 'assets/characters/voices/character_voice_mapping.json'],
    ['a wardrobe file', 'assets/script/wardrobe_part03.json'],
  ])('refuses a rename before anything moves when %s does not parse, naming it', async (_case, path) => {
    const files = characterFiles();
    const damaged = files[path as keyof typeof files].replace(',', '').replace('}', '');
    const store = editStore({ ...files, [path]: damaged });
    const before = { ...store.files };
    const { ctx, notes } = context(store);
    expect(
      await saveEdit(ctx, testItem('character', { name: '林月' }), { name: '月儿', description: '', background: '', clothing: '' }),
    ).toBe(false);
    expect(store.files).toEqual(before);
    expect(notes.at(-1)?.level).toBe('error');
    expect(notes.at(-1)?.text).toContain(path);
  });

  it('refuses a rename before anything moves when a wardrobe file cannot be read, naming it', async () => {
    const store = editStore(characterFiles());
    const before = { ...store.files };
    const read = store.readProjectTextFile;
    store.readProjectTextFile = async (projectId, path) =>
      path === 'assets/script/wardrobe_part03.json' ? Promise.reject(new Error('拒绝访问')) : read(projectId, path);
    const { ctx, notes } = context(store);
    expect(
      await saveEdit(ctx, testItem('character', { name: '林月' }), { name: '月儿', description: '', background: '', clothing: '' }),
    ).toBe(false);
    expect(store.files).toEqual(before);
    expect(notes.at(-1)?.text).toBe('保存资产失败：项目文件 assets/script/wardrobe_part03.json 无法读取，未做修改：拒绝访问');
  });

  it('refuses a name another entry of the kind already has, removing the copies', async () => {
    const files = {
      'assets/script/props.json': json({ props: [{ name: '刀' }, { name: '剑' }] }),
      'assets/props/prop_刀.jpg': 'img',
    };
    const store = editStore(files);
    const { ctx, notes } = context(store);
    expect(await saveEdit(ctx, testItem('prop', { name: '刀' }), { name: ' 剑 ', background: '', description: '' })).toBe(false);
    expect(notes.at(-1)?.text).toBe('保存资产失败：已有同名道具“剑”，未保存');
    expect(store.files).toEqual(files);
  });

  it('removes the copies again when the list write fails', async () => {
    const store = editStore({ 'assets/script/props.json': json({ props: [{ name: '刀' }] }), 'assets/props/prop_刀.jpg': 'img' });
    const write = store.writeProjectTextFile;
    store.writeProjectTextFile = async (...args) => {
      if (args[1] === 'assets/script/props.json') throw new Error('磁盘已满');
      return write(...args);
    };
    const { ctx, notes } = context(store);
    expect(await saveEdit(ctx, testItem('prop', { name: '刀' }), { name: '剑', background: '', description: '' })).toBe(false);
    expect(notes.at(-1)?.text).toBe('保存资产失败：磁盘已满');
    expect(store.files['assets/props/prop_刀.jpg']).toBe('img');
    expect(store.files['assets/props/prop_剑.jpg']).toBeUndefined();
  });
});

describe('saving a wardrobe entry', () => {
  const WARDROBE = 'assets/script/wardrobe_part03.json';
  const wardrobeItem = (raw: Record<string, unknown> = {}) =>
    testItem('wardrobe', {
      name: '林月',
      from_sc: 'EP03_SC01',
      to_sc: 'EP03_SC04',
      part_num: 3,
      wardrobe_file_name: 'wardrobe_part03.json',
      wardrobe_entry_index: 1,
      wardrobe_title: '林月-套装1',
      ...raw,
    });
  const files = () => ({
    [WARDROBE]: json({
      version: 2,
      character_wardrobe: [
        { name: '周舟', from_sc: 'EP03_SC01', to_sc: 'EP03_SC02' },
        { name: '林月', from_sc: 'EP03_SC01', to_sc: 'EP03_SC04', clothing: '红' },
      ],
    }),
    'assets/wardrobe/EP03/林月_EP03_SC01_EP03_SC04.png': 'img',
  });
  const values = { name: '林月', from_sc: 'EP03_SC01', to_sc: 'EP03_SC06', redesign_reason: ' 出宫 ', clothing: '青' };

  it('renames the image to the new end shot keeping .png and writes the entry keeping the wrapper', async () => {
    const store = editStore(files());
    const { ctx, notes } = context(store);
    expect(await saveWardrobe(ctx, wardrobeItem(), values)).toBe(true);
    expect(store.files['assets/wardrobe/EP03/林月_EP03_SC01_EP03_SC06.png']).toBe('img');
    expect(store.files['assets/wardrobe/EP03/林月_EP03_SC01_EP03_SC04.png']).toBeUndefined();
    const doc = JSON.parse(store.files[WARDROBE]);
    expect(doc.version).toBe(2);
    expect(doc.character_wardrobe[1]).toEqual({
      name: '林月',
      from_sc: 'EP03_SC01',
      to_sc: 'EP03_SC06',
      clothing: '青',
      redesign_reason: '出宫',
    });
    expect(notes.at(-1)).toEqual({ level: 'success', text: '换装已保存' });
  });

  it('moves the image back when the write fails, and reports both errors when that fails too', async () => {
    const store = editStore(files());
    store.writeProjectTextFile = async () => {
      throw new Error('写入失败');
    };
    const { ctx, notes } = context(store);
    expect(await saveWardrobe(ctx, wardrobeItem(), values)).toBe(false);
    expect(store.files['assets/wardrobe/EP03/林月_EP03_SC01_EP03_SC04.png']).toBe('img');
    expect(store.files['assets/wardrobe/EP03/林月_EP03_SC01_EP03_SC06.png']).toBeUndefined();
    expect(notes.at(-1)?.text).toBe('保存换装失败：写入失败');

    const second = editStore(files());
    second.writeProjectTextFile = async () => {
      throw new Error('写入失败');
    };
    const move = second.moveProjectFile;
    second.moveProjectFile = async (projectId, from, to) => (to.endsWith('SC04.png') ? false : move(projectId, from, to));
    const run = context(second);
    expect(await saveWardrobe(run.ctx, wardrobeItem(), values)).toBe(false);
    expect(run.notes.at(-1)?.text).toBe('保存换装失败：保存换装数据失败：写入失败；同时恢复图片文件名失败：重命名后的换装图片不存在');
  });

  it('finds the entry by name and range when the stored index is stale, and the file by its part when the recorded one is empty', async () => {
    const store = editStore({ ...files(), 'assets/script/other.json': '' });
    const { ctx } = context(store);
    expect(
      await saveWardrobe(ctx, wardrobeItem({ wardrobe_entry_index: 0, wardrobe_file_name: 'other.json' }), {
        ...values,
        to_sc: 'EP03_SC04',
      }),
    ).toBe(true);
    const entries = JSON.parse(store.files[WARDROBE]).character_wardrobe;
    expect(entries[0]).toEqual({ name: '周舟', from_sc: 'EP03_SC01', to_sc: 'EP03_SC02' });
    expect(entries[1].clothing).toBe('青');
    expect(store.calls.some((c) => c.name === 'moveProjectFile')).toBe(false);
  });

  it.each([
    ['no part', { part_num: undefined }, {}, '换装条目缺少分片信息'],
    ['no file', {}, { [WARDROBE]: '  ' }, '未找到换装脚本文件'],
    ['no entry', { name: '无名', wardrobe_entry_index: 5 }, {}, '未找到对应的换装条目'],
  ])('refuses %s', async (_case, raw, fileOverrides, text) => {
    const store = editStore({ ...files(), ...fileOverrides });
    const { ctx, notes } = context(store);
    expect(await saveWardrobe(ctx, wardrobeItem(raw), values)).toBe(false);
    expect(notes.at(-1)?.text).toBe(`保存换装失败：${text}`);
    expect(writesOf(store)).toHaveLength(0);
  });

  it('refuses when the image cannot be moved', async () => {
    const store = editStore(files());
    store.moveProjectFile = async () => false;
    const { ctx, notes } = context(store);
    expect(await saveWardrobe(ctx, wardrobeItem(), values)).toBe(false);
    expect(notes.at(-1)?.text).toBe('保存换装失败：未找到当前换装图片，无法按新的分镜范围重命名');
    expect(writesOf(store)).toHaveLength(0);
  });
});

describe('AI character rewrite', () => {
  const files = () => ({
    'assets/pre_clipped/剧本_origin.txt': '整本剧本',
    [CHARACTERS]: json({
      characters: [
        { name: '旁白', is_system_narrator: true },
        { name: '林月', description: '旧', voice: 'keep' },
      ],
    }),
  });

  it('ticks 8 + s/90×84 within 8..92 every 1.2 s and merges the one character keeping the card’s name', async () => {
    vi.useFakeTimers();
    let answer!: (reply: string) => void;
    const { client, calls } = fakeClient(() => new Promise<string>((resolve) => (answer = resolve)));
    const store = editStore(files());
    let clock = 0;
    const { ctx, statuses, notes } = context(store, { client: async () => client, now: () => clock });
    const item = testItem('character', { name: '林月' }, {}, 1);
    const run = rewriteCharacter(ctx, item, '更华丽');
    await vi.advanceTimersByTimeAsync(0);
    expect(calls[0].operation).toBe('generate_assets_characters');
    expect(calls[0].options.task_code).toBe('add_character_new');
    expect(calls[0].options.content).toContain('附加要求：更华丽');
    clock = 45_000;
    await vi.advanceTimersByTimeAsync(1200);
    clock = 200_000;
    await vi.advanceTimersByTimeAsync(1200);
    const running = statuses.filter((s) => s.state === 'running');
    expect(running.map((s) => s.progress)).toEqual([
      { completed: 8, total: 100 },
      { completed: 50, total: 100 },
      { completed: 92, total: 100 },
    ]);
    expect(running.every((s) => s.message === 'AI 改角色' && s.taskKey === `character-ai:${item.id}`)).toBe(true);
    answer(json({ characters: [{ name: 'Lin Yue', description: '新', clothing: '金' }] }));
    expect(await run).toBe('success');
    expect(listIn(store, CHARACTERS, 'characters')[1]).toEqual({ name: '林月', description: '新', voice: 'keep', clothing: '金' });
    expect(statuses.at(-1)).toMatchObject({ state: 'success', message: 'AI 改角色完成', progress: { completed: 100, total: 100 } });
    expect(notes.at(-1)).toEqual({ level: 'success', text: 'AI 已更新角色“林月”' });
    expect(rewritePercent(0)).toBe(8);
  });

  it('refuses two characters in the reply', async () => {
    const { client } = fakeClient(json({ characters: [{ name: '林月' }, { name: '周舟' }] }));
    const store = editStore(files());
    const { ctx, notes } = context(store, { client: async () => client });
    expect(await rewriteCharacter(ctx, testItem('character', { name: '林月' }, {}, 1), '')).toBe('error');
    expect(notes.at(-1)?.text).toBe('AI 改角色失败：AI 未返回单个角色 JSON');
    expect(writesOf(store)).toHaveLength(0);
  });

  it('refuses a second rewrite of the same name while the first runs', async () => {
    let answer!: (reply: string) => void;
    const { client, calls } = fakeClient(() => new Promise<string>((resolve) => (answer = resolve)));
    const store = editStore(files());
    const { ctx, notes } = context(store, { client: async () => client });
    const item = testItem('character', { name: '林月' }, {}, 1);
    const first = rewriteCharacter(ctx, item, '');
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(isCharacterRewriting('p1', ' 林月 ')).toBe(true);
    expect(await rewriteCharacter(ctx, item, '')).toBe('refused');
    expect(notes.at(-1)).toEqual({ level: 'info', text: '角色“林月”正在 AI 优化中' });
    expect(calls).toHaveLength(1);
    answer(json({ name: '林月', description: '新' }));
    expect(await first).toBe('success');
    expect(isCharacterRewriting('p1', '林月')).toBe(false);
  });

  it('writes the rewrites of two characters one after another, neither undoing the other', async () => {
    const { client } = fakeClient(async (call) =>
      String(call.options.content).includes('“林月”')
        ? json({ name: '林月', description: '甲' })
        : json({ name: '周舟', description: '乙' }),
    );
    const store = editStore({ ...files(), [CHARACTERS]: json({ characters: [{ name: '林月' }, { name: '周舟' }] }) });
    const { ctx } = context(store, { client: async () => client });
    await Promise.all([
      rewriteCharacter(ctx, testItem('character', { name: '林月' }, {}, 0), ''),
      rewriteCharacter(ctx, testItem('character', { name: '周舟' }, {}, 1), ''),
    ]);
    expect(listIn(store, CHARACTERS, 'characters')).toEqual([
      { name: '林月', description: '甲' },
      { name: '周舟', description: '乙' },
    ]);
  });
});
