import { describe, expect, it } from 'vitest';
import { queueFileWrite } from '../../../lib/writeQueue';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';
import { projectFileQueueKey } from './files';
import {
  checkWardrobeRange,
  emptyWardrobeDraft,
  loadEpisodeContext,
  loadExistingWardrobes,
  loadWardrobeFileEntries,
  loadWardrobeFileEntriesForDisplay,
  parseWardrobeDesign,
  renamedWardrobeStem,
  reusableWardrobes,
  saveWardrobe,
  wardrobeCandidateStems,
  wardrobeDesignPrompt,
  wardrobeImagePrompt,
  wardrobeImageRename,
  wardrobeRangeLabel,
  wardrobeStem,
  wardrobeTitle,
  type EpisodeShotContext,
} from './wardrobe';

const storyboard = JSON.stringify({
  chapters: [{ scenes: [{ scene_number: 'SC3' }, { scene_number: ['EP01_SC01'] }, { scene_id: 'EP1_SC2' }] }],
  scenes: [{ id: 'EP01_SC02' }, { other: 1 }],
});

function project(extra: Record<string, string> = {}) {
  return fakeAssetStore({
    'assets/pre_clipped/story_part01.txt': '第一集剧本',
    'assets/pre_clipped/story_part02.txt': '第二集剧本',
    'assets/pre_clipped/story_part03.txt': '第三集',
    'assets/script/voice_scenes_out_part01.json': storyboard,
    'assets/script/voice_scenes_out_part03.json': '  ',
    ...extra,
  });
}

const ep1 = (): EpisodeShotContext => ({
  partNum: 1,
  label: 'EP01',
  scriptRelativePath: 'assets/pre_clipped/story_part01.txt',
  storyboardContent: storyboard,
  scenes: ['EP01_SC01', 'EP01_SC02', 'EP01_SC03'].map((id) => ({ id, scene: {} })),
});

describe('names', () => {
  it('stems, titles, range labels and candidate stems', () => {
    expect(wardrobeStem('林月', 'EP01_SC01', '')).toBe('林月_EP01_SC01_EP01_SC01');
    expect(wardrobeStem('../x', '', '')).toBe('_x_SC_SC');
    expect(wardrobeStem('a/b', 'SC1', 'SC2')).toBe('a_b_SC1_SC2');
    expect(wardrobeTitle('林月', 2, 'zh')).toBe('林月-套装2');
    expect(wardrobeTitle('Lin', 1, 'en')).toBe('Lin-Outfit 1');
    expect(wardrobeRangeLabel(3, 'EP03_SC01', '')).toBe('EP03 · EP03_SC01–—');
    expect(wardrobeCandidateStems('林 月', 'EP01_SC01', 'EP01-SC02')).toEqual(['林 月_EP01_SC01_EP01-SC02', '林_月_EP01_SC01_EP01-SC02']);
  });

  it('an image under another extension or name is moved to the stem; one already right is not', () => {
    expect(wardrobeImageRename('assets/wardrobe/EP01/old.PNG', 'new')).toEqual({
      source: 'assets/wardrobe/EP01/old.PNG',
      target: 'assets/wardrobe/EP01/new.png',
    });
    expect(wardrobeImageRename('assets/wardrobe/EP01/New.png', 'new')).toBeNull();
  });

  it.each([
    ['林月_SC1_3', '林月', '林月_EP02_SC01_EP02_SC03'],
    ['林月_EP02_SC01_EP02_SC04', '林月', '林月_EP02_SC01_EP02_SC04'],
    ['阿青_SC1_SC2', null, null],
    ['林月_开场_SC2', null, null],
  ])('renaming 林月 → 月 turns %s', (stem, matched, expected) => {
    const renamed = renamedWardrobeStem(stem, '林月', '月', 2);
    expect(renamed).toBe(expected === null ? null : expected.replace(/^林月/, '月'));
    expect(matched === null).toBe(renamed === null);
  });
});

describe('episode context', () => {
  it('parts with both files, shots normalised, deduplicated and ordered; empty storyboards left out', async () => {
    const episodes = await loadEpisodeContext(project(), 'p');
    expect(episodes.map((e) => e.label)).toEqual(['EP01']);
    expect(episodes[0].scenes.map((s) => s.id)).toEqual(['EP01_SC01', 'EP01_SC02', 'EP01_SC03']);
    expect(episodes[0].scriptRelativePath).toBe('assets/pre_clipped/story_part01.txt');
  });

  it.each([
    ['listed first', (names: string[]) => [...names].reverse()],
    ['listed last', (names: string[]) => names],
  ])('an episode whose storyboard has both names reads the two-digit one, the old name %s', async (_name, order) => {
    const store = fakeAssetStore({
      'assets/pre_clipped/story_part02.txt': '第二集剧本',
      'assets/script/voice_scenes_out_part02.json': '{"scenes":[{"id":"EP02_SC01"}]}',
      'assets/script/voice_scenes_out_part2.json': '{"scenes":[{"id":"EP02_SC09"}]}',
    });
    const list = store.listProjectFiles.bind(store);
    store.listProjectFiles = async (...args) => order(await list(...args));
    const [episode] = await loadEpisodeContext(store, 'p');
    expect(episode.scenes.map((s) => s.id)).toEqual(['EP02_SC01']);
  });

  it.each([
    ['', '', null],
    ['EP01_SC01', '', '起始分镜和结束分镜需要同时指定'],
    ['EP01_SC01', 'EP02_SC01', '所选分镜不属于当前 EP'],
    ['EP01_SC03', 'EP01_SC01', '结束分镜不能早于起始分镜'],
    ['EP01_SC02', 'EP01_SC02', null],
  ])('range %s–%s', (from, to, error) => {
    const check = () => checkWardrobeRange(ep1(), from, to, 'zh');
    if (error) expect(check).toThrow(error);
    else expect(check).not.toThrow();
  });
});

describe('AI design', () => {
  it('the prompt checks the draft in order, then carries the script and the storyboard', () => {
    const draft = { ...emptyWardrobeDraft(), name: '林月', fromSc: 'EP01_SC01', toSc: 'EP01_SC02', requirement: '低调' };
    expect(() => wardrobeDesignPrompt({ draft: { ...draft, name: ' ' }, episode: null, scriptText: 'x', language: 'en' })).toThrow(
      'Enter a character name first',
    );
    expect(() => wardrobeDesignPrompt({ draft, episode: null, scriptText: 'x', language: 'zh' })).toThrow('请选择 EP');
    expect(() => wardrobeDesignPrompt({ draft: { ...draft, toSc: '' }, episode: ep1(), scriptText: 'x', language: 'zh' })).toThrow(
      '请先指定起始和结束分镜',
    );
    expect(() => wardrobeDesignPrompt({ draft, episode: ep1(), scriptText: ' ', language: 'zh' })).toThrow('当前 EP 的剧本文本为空');
    const lines = wardrobeDesignPrompt({ draft, episode: ep1(), scriptText: '剧本正文', language: 'zh' }).split('\n');
    expect(lines.slice(0, 4)).toEqual([
      '请你为 林月 角色，完成在下面剧本情节的换装设计。',
      '用户前置要求：低调。你必须严格按照用户要求来生成。',
      '以下是 EP01 的剧本:',
      '剧本正文',
    ]);
  });

  it.each([
    ['an object-only reply', '{"redesign_reason": "潜入", "clothing": "黑衣"}', { redesignReason: '潜入', clothing: '黑衣' }],
    [
      'the entry of the character',
      '```json\n{"character_wardrobe": [{"name": "阿青", "clothing": "红"}, {"name": "林月", "reason": "雨", "服装": "蓑衣"}]}\n```',
      { redesignReason: '雨', clothing: '蓑衣' },
    ],
    ['a bare array, first entry', '[{"name": "x", "design_reason": "r", "costume": "c"}]', { redesignReason: 'r', clothing: 'c' }],
  ])('%s', (_name, reply, expected) => {
    expect(parseWardrobeDesign(reply, '林月', 'zh')).toEqual(expected);
  });

  it.each([
    ['{"character_wardrobe": []}', 'AI 未返回可用的换装设计'],
    ['{"character_wardrobe": [{"name": "林月"}]}', 'AI 返回结果缺少换装原因和服装描述'],
    ['没有 JSON', 'AI 返回内容不是有效 JSON'],
  ])('%s fails', (reply, message) => {
    expect(() => parseWardrobeDesign(reply, '林月', 'zh')).toThrow(message);
  });
});

describe('saving', () => {
  const draft = {
    ...emptyWardrobeDraft(),
    name: ' 林月 ',
    fromSc: 'EP01_SC01',
    toSc: 'EP01_SC02',
    redesignReason: ' 下雨 ',
    clothing: '蓑衣',
  };
  const base = (store: ReturnType<typeof project>) => ({
    store,
    projectId: 'p',
    projectPath: '/home/u/p',
    episode: ep1(),
    language: 'zh' as const,
  });

  it('a bare array stays bare; bookkeeping keys are dropped from every entry', async () => {
    const store = project({
      'assets/script/wardrobe_part1.json': JSON.stringify([{ name: '阿青', from_sc: 'EP01_SC03', part_num: 1, wardrobe_title: 't' }]),
    });
    await saveWardrobe({ ...base(store), draft, method: 'ai' });
    const written = JSON.parse(store.files['assets/script/wardrobe_part1.json']);
    expect(written).toEqual([
      { name: '阿青', from_sc: 'EP01_SC03' },
      { name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02', redesign_reason: '下雨', clothing: '蓑衣' },
    ]);
    expect(store.files['assets/script/wardrobe_part1.json'].endsWith(']\n')).toBe(true);
    expect(store.files['assets/script/wardrobe_part01.json']).toBeUndefined();
  });

  it('a wrapped file keeps its other keys; a missing file becomes a wrapped two-digit file', async () => {
    const store = project({ 'assets/script/wardrobe_part01.json': JSON.stringify({ version: 2, character_wardrobe: [] }) });
    await saveWardrobe({ ...base(store), draft, method: 'ai' });
    expect(JSON.parse(store.files['assets/script/wardrobe_part01.json'])).toMatchObject({
      version: 2,
      character_wardrobe: [{ name: '林月' }],
    });
    const fresh = project();
    await saveWardrobe({ ...base(fresh), draft, method: 'ai' });
    expect(JSON.parse(fresh.files['assets/script/wardrobe_part01.json']).character_wardrobe).toHaveLength(1);
  });

  it('the same character and range is refused; another range is appended', async () => {
    const store = project({
      'assets/script/wardrobe_part01.json': JSON.stringify([{ name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02' }]),
    });
    await expect(saveWardrobe({ ...base(store), draft, method: 'ai' })).rejects.toThrow('该角色在当前分镜范围内已存在换装设计');
    expect(writesOf(store)).toHaveLength(0);
    await saveWardrobe({ ...base(store), draft: { ...draft, toSc: 'EP01_SC03' }, method: 'ai' });
    expect(JSON.parse(store.files['assets/script/wardrobe_part01.json'])).toHaveLength(2);
  });

  it('a wardrobe file that cannot be read is not overwritten', async () => {
    const store = project({ 'assets/script/wardrobe_part01.json': '{broken' });
    await expect(saveWardrobe({ ...base(store), draft, method: 'ai' })).rejects.toThrow(
      '换装文件无法解析：assets/script/wardrobe_part01.json',
    );
    expect(writesOf(store)).toHaveLength(0);
  });

  it.each([
    ['the two-digit file', 'assets/script/wardrobe_part01.json', {}],
    ['the older name, the two-digit file missing', 'assets/script/wardrobe_part1.json', {}],
    [
      'the two-digit file, the older name holding wardrobes',
      'assets/script/wardrobe_part01.json',
      { 'assets/script/wardrobe_part1.json': '[]' },
    ],
  ])('a read failure other than a missing file on %s stops the save, naming it', async (_case, locked, extra) => {
    const store = project({ [locked]: '[{"name": "阿青"}]', ...extra });
    const read = store.readProjectTextFile;
    store.readProjectTextFile = async (projectId, path) => {
      if (path === locked) throw new Error('拒绝访问：文件被其他程序占用');
      return read(projectId, path);
    };
    await expect(saveWardrobe({ ...base(store), draft, method: 'ai' })).rejects.toThrow(
      `换装文件无法读取：${locked}（拒绝访问：文件被其他程序占用）`,
    );
    expect(writesOf(store)).toHaveLength(0);
    expect(store.files[locked]).toBe('[{"name": "阿青"}]');
  });

  it('a save to the older name waits for an edit queued on that name, then reads it fresh', async () => {
    const path = 'assets/script/wardrobe_part1.json';
    const store = project({ [path]: JSON.stringify([{ name: '阿青', from_sc: 'EP01_SC03' }]) });
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    // An edit of the file, holding its queue while it works.
    const editing = queueFileWrite(projectFileQueueKey('p', path), async () => {
      const entries = JSON.parse(await store.readProjectTextFile('p', path));
      await gate;
      entries[0].clothing = '短打';
      await store.writeProjectTextFile('p', path, JSON.stringify(entries));
    });
    const saving = saveWardrobe({ ...base(store), draft, method: 'ai' });
    for (let i = 0; i < 5; i += 1) await new Promise<void>((resolve) => setTimeout(resolve, 0));
    expect(writesOf(store)).toHaveLength(0);
    release();
    await Promise.all([editing, saving]);
    expect(JSON.parse(store.files[path])).toEqual([
      { name: '阿青', from_sc: 'EP01_SC03', clothing: '短打' },
      { name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02', redesign_reason: '下雨', clothing: '蓑衣' },
    ]);
    expect(store.files['assets/script/wardrobe_part01.json']).toBeUndefined();
  });

  it('two saves at once both land (the file is re-read inside the queue)', async () => {
    const store = project();
    await Promise.all([
      saveWardrobe({ ...base(store), draft, method: 'ai' }),
      saveWardrobe({ ...base(store), draft: { ...draft, name: '阿青' }, method: 'ai' }),
    ]);
    expect(JSON.parse(store.files['assets/script/wardrobe_part01.json']).character_wardrobe.map((e: { name: string }) => e.name)).toEqual([
      '林月',
      '阿青',
    ]);
  });

  it('reusing a .png wardrobe copies it under the new stem with its extension', async () => {
    const store = project({
      'assets/script/wardrobe_part02.json': JSON.stringify({
        character_wardrobe: [
          { name: '林月', from_sc: 'EP02_SC01', to_sc: 'EP02_SC04', redesign_reason: '夜行', clothing: '黑衣', full_body_front: '前' },
          { name: '林月' },
        ],
      }),
      'assets/wardrobe/EP02/林月_EP02_SC01_EP02_SC04.png': 'img',
    });
    const options = await loadExistingWardrobes(store, 'p', () => undefined);
    expect(options).toHaveLength(1);
    const [chosen] = reusableWardrobes(options, 'LIN月'.replace('LIN', '林'));
    expect(chosen.thumbnailPath).toBe('assets/wardrobe/EP02/林月_EP02_SC01_EP02_SC04.png');
    const entry = await saveWardrobe({
      ...base(store),
      draft: { ...draft, redesignReason: '夜行', clothing: '黑衣' },
      method: 'existing',
      chosen,
    });
    expect(store.files['assets/wardrobe/EP01/林月_EP01_SC01_EP01_SC02.png']).toBe(
      'copy of /home/u/p/assets/wardrobe/EP02/林月_EP02_SC01_EP02_SC04.png',
    );
    expect(entry).toMatchObject({ full_body_front: '前', from_sc: 'EP01_SC01' });
  });

  it('wardrobe files load in natural order; for showing, unreadable ones are skipped; for a change, one stops it, named', async () => {
    const store = project({
      'assets/script/wardrobe_part10.json': '[{"name": "b"}]',
      'assets/script/wardrobe_part2.json': '{"character_wardrobe": [{"name": "a"}]}',
      'assets/script/wardrobe_part03.json': '{broken',
    });
    const told: { path: string }[] = [];
    const files = await loadWardrobeFileEntriesForDisplay(store, 'p', (fallback) => void told.push(fallback));
    expect(files.map((f) => [f.fileName, f.part, f.entries.length])).toEqual([
      ['wardrobe_part2.json', 2, 1],
      ['wardrobe_part10.json', 10, 1],
    ]);
    // What is shown as empty is said, naming the file.
    expect(told.map((fallback) => fallback.path)).toEqual(['assets/script/wardrobe_part03.json']);
    await expect(loadWardrobeFileEntries(store, 'p')).rejects.toThrow('assets/script/wardrobe_part03.json');
    store.files['assets/script/wardrobe_part03.json'] = '[]';
    store.failing.add('assets/script');
    await expect(loadWardrobeFileEntries(store, 'p')).rejects.toThrow('列目录失败');
    told.length = 0;
    expect(await loadWardrobeFileEntriesForDisplay(store, 'p', (fallback) => void told.push(fallback))).toEqual([]);
    expect(told).toEqual([{ path: 'assets/script', reason: '列目录失败' }]);
  });

  it('the existing method needs a chosen wardrobe with an image', async () => {
    await expect(saveWardrobe({ ...base(project()), draft, method: 'existing', chosen: null })).rejects.toThrow('请选择一套已有换装');
  });
});

describe('image prompt', () => {
  it('main-only asks for the main image layout; otherwise for the turnaround; empty lines dropped', () => {
    const entry = { name: '林月', reason: '下雨', clothing: '蓑衣' };
    const main = wardrobeImagePrompt(entry, '长发', '水墨', true).split('\n');
    expect(main.slice(0, 5)).toEqual([
      '请基于参考的角色主图为“林月”生成换装后的角色参考图。',
      '画面风格：水墨',
      '角色基础外貌：长发',
      '换装原因：下雨',
      '服装概述：蓑衣',
    ]);
    expect(wardrobeImagePrompt(entry, '', '', false).split('\n')).toEqual([
      '请基于角色三视图为“林月”生成换装后的三视图参考图。',
      '换装原因：下雨',
      '服装概述：蓑衣',
      '要求：保持角色身份、发型和五官一致，只改变服装；输出正面、背面、侧面和正面特写，白色背景，避免文字、水印、多人同框。',
    ]);
  });
});
