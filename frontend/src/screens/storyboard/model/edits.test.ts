import { describe, expect, it } from 'vitest';
import type { JsonObject } from '../../../lib/aiJson';
import {
  deleteShot,
  editShotReferences,
  insertShot,
  normaliseEpisodePayload,
  patchGroupPrompt,
  prepareStoryboardForSave,
  remapWardrobeRanges,
  renumberChapter,
  renumberFromEpisode,
  splitMultiEpisodeReply,
  updateShot,
} from './edits';
import type { ShotDraft } from './shots';

const shot = (id: string, extra: JsonObject = {}): JsonObject => ({ scene_number: id, scene_title: `标题${id}`, ...extra });
const fileOf = (shots: unknown[], more: JsonObject = {}) => JSON.stringify({ chapters: [{ chapter_number: 1, scenes: shots }], ...more });
const fiveShots = (episode = 1) => [1, 2, 3, 4, 5].map((n) => shot(`EP0${episode}_SC0${n}`, { voice_content: `台词${n}` }));
const shotsOfPayload = (payload: JsonObject, chapter = 0) =>
  ((payload.chapters as JsonObject[])[chapter].scenes as unknown[]).filter((s): s is JsonObject => typeof s === 'object' && s !== null);
const idsOf = (payload: JsonObject, chapter = 0) => shotsOfPayload(payload, chapter).map((s) => s.scene_number);

const draft = (over: Partial<ShotDraft> = {}): ShotDraft => ({
  duration: '',
  sceneDescription: '',
  videoDescription: '',
  voiceType: '',
  emotion: '',
  voiceSpeaker: '',
  voiceContent: '',
  voiceContentTranslate: '',
  soundEffects: '',
  characters: '',
  scenes: '',
  props: '',
  ...over,
});

describe('preparing and renumbering a storyboard', () => {
  it('cleans every shot: scene_id gone, an empty or "无" translation dropped, the input left alone', () => {
    const input = {
      chapters: [
        {
          scenes: [
            shot('EP01_SC01', { scene_id: 'x', voice_content_translate: '无' }),
            shot('EP01_SC02', { voice_content_translate: '  ' }),
            shot('EP01_SC03', { voice_content_translate: 'Hello' }),
            { scene_id: 'EP01_SC04' },
          ],
        },
      ],
    };
    const before = JSON.stringify(input);
    const shots = shotsOfPayload(prepareStoryboardForSave(input));
    expect(shots.map((s) => 'voice_content_translate' in s)).toEqual([false, false, true, false]);
    expect(shots.some((s) => 'scene_id' in s)).toBe(false);
    // A shot that only had a scene_id keeps its id.
    expect(shots[3].scene_number).toBe('EP01_SC04');
    expect(JSON.stringify(input)).toBe(before);
  });

  it('numbers chapters from the first episode, in titles too, and their shots by position', () => {
    const out = renumberFromEpisode(
      {
        chapters: [
          { chapter_number: 1, chapter_title: '第1集 开端（接第12集）', scenes: [shot('x'), 'note', shot('y', { scene_id: 'y' })] },
          { chapter_title: 'Finale', scenes: [{ voice_content: '台词' }] },
        ],
      },
      7,
    );
    const chapters = out.chapters as JsonObject[];
    expect(chapters.map((c) => [c.chapter_number, c.chapter_title])).toEqual([
      [7, '第7集 开端（接第7集）'],
      [8, 'Finale'],
    ]);
    expect(idsOf(out, 0)).toEqual(['EP07_SC01', 'EP07_SC02']);
    expect(idsOf(out, 1)).toEqual(['EP08_SC01']);
    expect(shotsOfPayload(out, 0)[1]).not.toHaveProperty('scene_id');
  });

  it.each([['text'], [[]], [null], [3]])('refuses a reply that is no object: %j', (value) => {
    expect(() => renumberFromEpisode(value, 1)).toThrow('分镜任务返回不是有效 JSON 对象');
  });

  it('renumbers one chapter, refusing an index that does not exist', () => {
    const board = { chapters: [{ scenes: [shot('a')] }, { scenes: [shot('b'), shot('c')] }] };
    expect(idsOf(renumberChapter(board, 1, 4), 1)).toEqual(['EP04_SC01', 'EP04_SC02']);
    expect(() => renumberChapter(board, 2, 4)).toThrow('章节索引无效');
  });
});

describe('one episode payload', () => {
  it('makes a bare list of three shots one chapter "EP01" with EP01_SC01 … EP01_SC03', () => {
    const out = normaliseEpisodePayload([{ scene_title: 'a' }, { scene_title: 'b' }, { scene_title: 'c' }], 1);
    expect(out.chapters).toHaveLength(1);
    expect((out.chapters as JsonObject[])[0]).toMatchObject({ chapter_number: 1, chapter_title: 'EP01' });
    expect(idsOf(out)).toEqual(['EP01_SC01', 'EP01_SC02', 'EP01_SC03']);
  });

  it.each([
    ['top-level scenes move into one chapter', { title: 't', scenes: [shot('1'), shot('2')] }, [['EP04_SC01', 'EP04_SC02']]],
    ['an empty chapters list counts as none', { chapters: [], scenes: [shot('1')] }, [['EP04_SC01']]],
    ['no shots at all gives one empty chapter', { title: 't' }, [[]]],
    [
      'chapters are numbered from the episode',
      { chapters: [{ scenes: [shot('9')] }, { scenes: [shot('9')] }] },
      [['EP04_SC01'], ['EP05_SC01']],
    ],
  ])('%s', (_case, value, ids) => {
    const out = normaliseEpisodePayload(value, 4);
    expect(out).not.toHaveProperty('scenes');
    expect((out.chapters as JsonObject[]).map((_, i) => idsOf(out, i))).toEqual(ids);
  });
});

describe('splitting a reply of several episodes', () => {
  const board = (title: string) => ({ chapters: [{ chapter_title: title, scenes: [{ scene_title: title }] }] });
  const parts = (reply: unknown) => splitMultiEpisodeReply(typeof reply === 'string' ? reply : JSON.stringify(reply));
  const numbers = (reply: unknown) => parts(reply).map((p) => p.partNumber);

  it.each([
    ['a bare list of shots is one episode', [{ scene_title: 'a' }, { voice_content: 'b' }], [1]],
    ['a list of storyboards is one episode each', [board('a'), board('b'), board('c')], [1, 2, 3]],
    ['an empty list is one (empty) episode', [], [1]],
    ['a text is one episode', '"只有文字"', [1]],
    [
      'repeated parts keep the first',
      {
        parts: [
          { part: 2, payload: board('a') },
          { part: 2, payload: board('b') },
        ],
      },
      [2],
    ],
    [
      'numbers are read from texts, else by position',
      { storyboards: [{ partNumber: '第3集', storyboard: board('a') }, board('b')] },
      [3, 2],
    ],
    ['every episode alias counts', { items: [{ part_num: 5 }, { chapter_number: 6 }, { part: '7' }] }, [5, 6, 7]],
    ['episodes 0 or less are dropped', { parts: [{ part: 0 }, { part: -1 }, { part: 1 }] }, [1]],
    ['an empty parts list falls through', { parts: [], chapters: [{ chapter_number: 4, scenes: [] }] }, [4]],
    ['data holds the parts', { data: { parts: [{ part: 2 }, { part: 3 }] } }, [2, 3]],
    ['result holds them as text', { result: JSON.stringify({ storyboards: [{ part: 8 }, { part: 9 }] }) }, [8, 9]],
    ['output holds a list of episodes as text', { output: '[{"chapters":[]},{"chapters":[]}]' }, [1, 2]],
    ['a wrapper that is no JSON is passed over', { data: 'not json', chapters: [{ chapter_number: 6 }] }, [6]],
    [
      'several chapters are one episode each',
      { chapters: [{ chapter_number: 3 }, { chapterNumber: '4' }, { chapter_title: 'x' }, { chapter_number: 3 }] },
      [3, 4],
    ],
    ['a single chapter gives its number', { chapters: [{ chapter_number: 5, scenes: [] }] }, [5]],
    ['a single chapter without a number is the current episode', { chapters: [{ scenes: [] }] }, [1]],
  ])('%s', (_case, reply, expected) => {
    expect(numbers(reply)).toEqual(expected);
  });

  it('gives the payloads: a text payload parsed, the element itself without one, one chapter per episode', () => {
    expect(
      parts({
        parts: [
          { part: 2, content: JSON.stringify(board('a')) },
          { part: 3, x: 1 },
        ],
      }),
    ).toEqual([
      { partNumber: 2, payload: board('a') },
      { partNumber: 3, payload: { part: 3, x: 1 } },
    ]);
    const split = parts({
      title: 'T',
      chapters: [
        { chapter_number: 1, n: 'a' },
        { chapter_number: 2, n: 'b' },
      ],
    });
    expect(split.map((p) => p.payload)).toEqual([
      { title: 'T', chapters: [{ chapter_number: 1, n: 'a' }] },
      { title: 'T', chapters: [{ chapter_number: 2, n: 'b' }] },
    ]);
  });

  it('reads the reply fenced or with prose around it, and refuses one without JSON', () => {
    expect(numbers('好的，以下是分镜：\n{"parts":[{"part":1},{"part":2}]}\n请查收')).toEqual([1, 2]);
    expect(numbers('```json\n{"parts":[{"part":4},{"part":3}]}\n```')).toEqual([4, 3]);
    expect(() => parts('没有任何内容')).toThrow('AI 返回内容不是有效 JSON');
  });
});

describe('updating a shot', () => {
  const file = (extra: JsonObject) => fileOf([shot('EP02_SC01'), shot('EP02_SC02', extra)]);
  const updated = (extra: JsonObject, scenes: string) =>
    shotsOfPayload(updateShot(file(extra), 2, 'EP02_SC02', draft({ scenes }), false))[1];

  it.each([
    ['scenes without sets stay in scenes', { scenes: ['旧'] }, '客厅、厨房', { scenes: ['客厅', '厨房'], set: '客厅' }, ['sets']],
    ['sets stay in sets', { sets: ['旧'], scenes: ['x'] }, '客厅', { sets: ['客厅'], scenes: ['x'], set: '客厅' }, []],
    ['one name and no list: only set', { set: '旧' }, '客厅', { set: '客厅' }, ['sets', 'scenes']],
    ['several names and no list: sets', {}, '客厅，厨房\n卧室', { sets: ['客厅', '厨房', '卧室'], set: '客厅' }, ['scenes']],
    ['no names: set removed', { set: '旧', sets: [] }, '', { sets: [] }, ['set']],
    // An empty `sets` is read past to `scenes`: those must not come back.
    ['no names with both lists: both emptied', { sets: ['旧'], scenes: ['x'] }, '', { sets: [], scenes: [] }, ['set']],
    ['no names and no list: nothing left', { set: '旧' }, ' 、 ', {}, ['set', 'sets', 'scenes']],
  ])('%s', (_case, extra, scenes, expected, absent) => {
    const out = updated(extra, scenes);
    expect(out).toMatchObject(expected);
    for (const key of absent) expect(out).not.toHaveProperty(key);
  });

  it('writes the draft: "无" for empty voice fields, lists split, translation kept only when meaningful', () => {
    const text = fileOf([shot('EP02_SC01', { voice_content_translate: 'old', scene_id: 'EP02_SC01', keep: 1 })]);
    const out = shotsOfPayload(
      updateShot(
        text,
        2,
        'SC1',
        draft({
          sceneDescription: ' 夜 ',
          voiceSpeaker: '小明',
          voiceContentTranslate: '无',
          characters: '小明、小红,小刚',
          props: '剑',
        }),
        false,
      ),
    )[0];
    expect(out).toEqual({
      scene_number: 'EP02_SC01',
      scene_title: '标题EP02_SC01',
      keep: 1,
      scene_description: '夜',
      video_description: '',
      narrator_instructions: '小明',
      voice_type: '无',
      emotion: '无',
      voice_content: '无',
      sound_effects: '无',
      characters: ['小明', '小红', '小刚'],
      props: ['剑'],
    });
  });

  it.each([
    ['2.5', false, 3],
    ['2.5', true, 2.5],
    ['', true, 1],
    ['-4', true, 1],
    ['abc', true, 1],
  ])('duration %j (asked: %s) → %s', (duration, include, expected) => {
    const out = shotsOfPayload(updateShot(fileOf([shot('EP01_SC01', { duration: 3 })]), 1, 'EP01_SC01', draft({ duration }), include))[0];
    expect(out.duration).toBe(expected);
  });

  it('finds the shot by its normalised id across chapters and cleans the other shots', () => {
    const text = JSON.stringify({
      chapters: [
        { scenes: [{ scene_id: '1', voice_content_translate: '无' }] },
        { scenes: [{ scene_number: 'SC 3' }, { scene_number: 'EP02_SC03', scene_title: 'second' }] },
      ],
    });
    const out = updateShot(text, 2, 'EP02_SC03', draft({ voiceContent: '你好' }), false);
    expect(shotsOfPayload(out, 1).map((s) => s.voice_content)).toEqual(['你好', undefined]);
    expect(shotsOfPayload(out, 0)[0]).toEqual({ scene_number: '1' });
  });

  it.each([
    ['a missing shot', fileOf(fiveShots(3)), 'EP03_SC09', '未在 part03 中找到 EP03_SC09'],
    ['text that is no JSON', '{"chapters": [', 'EP03_SC01', '分镜脚本格式无效'],
    ['a list', '[]', 'EP03_SC01', '分镜脚本格式无效'],
    ['chapters that are no list', '{"chapters": {}}', 'EP03_SC01', '分镜脚本格式无效'],
  ])('refuses %s', (_case, text, id, message) => {
    expect(() => updateShot(text, 3, id, draft(), false)).toThrow(message);
  });

  it('refuses a bad file or reply in the interface language', () => {
    document.documentElement.lang = 'en';
    try {
      expect(() => updateShot('[]', 3, 'EP03_SC01', draft(), false)).toThrow(/^Invalid storyboard script format$/);
      expect(() => deleteShot('{"chapters": [', 3, 'EP03_SC01')).toThrow(/^Invalid storyboard script format$/);
      expect(() => renumberFromEpisode('text', 1)).toThrow(/^The storyboard task did not return a valid JSON object$/);
      expect(() => updateShot(fileOf(fiveShots(3)), 3, 'EP03_SC09', draft(), false)).toThrow(/^EP03_SC09 was not found in part03$/);
      expect(() => renumberChapter({ chapters: [{}] }, 2, 4)).toThrow(/^Invalid chapter index$/);
    } finally {
      document.documentElement.lang = '';
    }
  });
});

describe('inserting and deleting shots', () => {
  const ids = (...n: number[]) => n.map((k) => `EP01_SC0${k}`);
  const mapping = (pairs: [number, number][]) => Object.fromEntries(pairs.map(([a, b]) => [`EP01_SC0${a}`, `EP01_SC0${b}`]));

  it.each([
    [
      'before the first',
      'EP01_SC01',
      'before',
      'EP01_SC01',
      [
        [1, 2],
        [2, 3],
        [3, 4],
        [4, 5],
        [5, 6],
      ],
    ],
    [
      'after the third',
      'EP01_SC03',
      'after',
      'EP01_SC04',
      [
        [1, 1],
        [2, 2],
        [3, 3],
        [4, 5],
        [5, 6],
      ],
    ],
    [
      'after the last',
      'EP01_SC05',
      'after',
      'EP01_SC06',
      [
        [1, 1],
        [2, 2],
        [3, 3],
        [4, 4],
        [5, 5],
      ],
    ],
  ] as const)('inserts %s of five', (_case, anchor, where, newId, pairs) => {
    const result = insertShot(fileOf(fiveShots()), 1, anchor, where, null, false);
    expect(result.newSceneId).toBe(newId);
    expect(result.oldSceneIds).toEqual(ids(1, 2, 3, 4, 5));
    expect(result.sceneIdMapping).toEqual(mapping(pairs as unknown as [number, number][]));
    expect(idsOf(result.payload)).toEqual(ids(1, 2, 3, 4, 5, 6));
    const inserted = shotsOfPayload(result.payload)[Number(newId.slice(-2)) - 1];
    expect(inserted).toEqual({
      scene_number: newId,
      scene_title: '',
      narrator_instructions: '',
      emotion: '',
      voice_content: '',
      sound_effects: '',
      scene_description: '',
      video_description: '',
    });
    // Every old shot moved with its content.
    for (const [from, to] of Object.entries(result.sceneIdMapping)) {
      expect(shotsOfPayload(result.payload).find((s) => s.scene_number === to)?.voice_content).toBe(`台词${Number(from.slice(-2))}`);
    }
  });

  it('inserts a drafted shot, keeping other entries of the chapter where they are', () => {
    const text = fileOf([shot('EP01_SC01'), '注释', shot('EP01_SC02')]);
    const result = insertShot(text, 1, 'EP01_SC02', 'before', draft({ duration: '', voiceContent: '新台词', scenes: '客厅' }), true);
    const scenes = (result.payload.chapters as JsonObject[])[0].scenes as unknown[];
    expect(scenes[1]).toBe('注释');
    expect(scenes[2]).toMatchObject({ scene_number: 'EP01_SC02', voice_content: '新台词', duration: 1, set: '客厅' });
    expect(idsOf(result.payload)).toEqual(ids(1, 2, 3));
  });

  it('deletes SC03 of five: later shots move back, the deleted id has no mapping', () => {
    const result = deleteShot(fileOf(fiveShots()), 1, 'EP01_SC03');
    expect(result.oldSceneIds).toEqual(ids(1, 2, 3, 4, 5));
    expect(result.sceneIdMapping).toEqual(
      mapping([
        [1, 1],
        [2, 2],
        [4, 3],
        [5, 4],
      ]),
    );
    expect(shotsOfPayload(result.payload).map((s) => [s.scene_number, s.voice_content])).toEqual([
      ['EP01_SC01', '台词1'],
      ['EP01_SC02', '台词2'],
      ['EP01_SC03', '台词4'],
      ['EP01_SC04', '台词5'],
    ]);
  });

  it('renumbers only the chapter of the shot and refuses an unknown anchor', () => {
    const text = JSON.stringify({ chapters: [{ scenes: [shot('EP01_SC01'), shot('EP01_SC02')] }, { scenes: [shot('x7'), shot('x8')] }] });
    const result = deleteShot(text, 1, 'EP01_SC07');
    expect(idsOf(result.payload, 0)).toEqual(ids(1, 2));
    expect(idsOf(result.payload, 1)).toEqual(['EP01_SC01']);
    expect(result.sceneIdMapping).toEqual({ EP01_SC08: 'EP01_SC01' });
    expect(() => insertShot(text, 1, 'EP01_SC09', 'after', null, false)).toThrow('未在 part01 中找到 EP01_SC09');
  });
});

describe('remapping wardrobe ranges', () => {
  const wardrobe = (...entries: unknown[]) => JSON.stringify({ version: 1, character_wardrobe: entries });
  const afterDelete = deleteShot(fileOf(fiveShots()), 1, 'EP01_SC03');
  const remap = (text: string, result = afterDelete) => remapWardrobeRanges(text, 1, result.oldSceneIds, result.sceneIdMapping);

  it('after deleting SC03 of five: a range of only SC03 goes, wider ranges shrink and move, others stay', () => {
    const out = remap(
      wardrobe(
        { name: '甲', from_sc: 'EP01_SC03', to_sc: 'EP01_SC03' },
        { name: '乙', from_sc: 'EP01_SC02', to_sc: 'EP01_SC05' },
        { name: '丙', fromScene: 'SC4' },
        { name: '丁', from_scene: 'EP01_SC05', toScene: 'EP01_SC03' },
        { name: '戊', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02' },
        { name: '己', from_sc: 'EP02_SC03', to_sc: 'EP02_SC04' },
        { name: '庚' },
        '注释',
      ),
    );
    expect(out).toMatchObject({ changed: true, updatedCount: 3, removedCount: 1 });
    expect(out.payload).toEqual({
      version: 1,
      character_wardrobe: [
        { name: '乙', from_sc: 'EP01_SC02', to_sc: 'EP01_SC04' },
        { name: '丙', fromScene: 'SC4', from_sc: 'EP01_SC03', to_sc: 'EP01_SC03' },
        { name: '丁', from_scene: 'EP01_SC05', toScene: 'EP01_SC03', from_sc: 'EP01_SC03', to_sc: 'EP01_SC04' },
        { name: '戊', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02' },
        { name: '己', from_sc: 'EP02_SC03', to_sc: 'EP02_SC04' },
        { name: '庚' },
        '注释',
      ],
    });
  });

  it('an end outside the old ids leaves only the other end covered', () => {
    const out = remap(wardrobe({ name: '甲', from_sc: 'EP01_SC04', to_sc: 'EP01_SC09' }));
    expect((out.payload?.character_wardrobe as JsonObject[])[0]).toMatchObject({ from_sc: 'EP01_SC03', to_sc: 'EP01_SC03' });
  });

  it('leaves the file untouched when nothing moved', () => {
    const text = wardrobe({ name: '甲', from_sc: 'sc3', to_sc: 'EP1_SC5' }, { name: '乙', from_sc: 'EP01_SC01' });
    const out = remap(text, insertShot(fileOf(fiveShots()), 1, 'EP01_SC05', 'after', null, false));
    expect(out).toEqual({ payload: JSON.parse(text) as unknown, changed: false, updatedCount: 0, removedCount: 0 });
  });

  it('keeps an entry whose shots all have a mapping key, even an empty one', () => {
    const out = remapWardrobeRanges(wardrobe({ from_sc: 'EP01_SC02' }), 1, ['EP01_SC01', 'EP01_SC02'], { EP01_SC02: '' });
    expect(out.changed).toBe(false);
  });

  it.each([['not json'], ['[1, 2]']])('reads nothing of an unreadable file: %s', (text) => {
    expect(remap(text)).toEqual({ payload: null, changed: false, updatedCount: 0, removedCount: 0 });
  });
});

describe('editing shot references', () => {
  const text = fileOf([
    shot('EP01_SC01', { characters: ['Alice', { name: '鲍勃' }], scenes: ['客厅'], props: [] }),
    shot('EP01_SC02', { characters: ['Alice'], set: '厨房' }),
    shot('EP01_SC03', { characters: ['Alice'], scene: '庭院', sets: ['庭院', '门口'] }),
  ]);
  const edit = (ids: string[], add: JsonObject, remove: JsonObject) => editShotReferences(text, 1, ids, add, remove);

  it('adds what is absent and removes case-insensitively, keeping each shot form of scenes', () => {
    const out = edit(
      ['EP01_SC01', 'EP01_SC02'],
      { characters: ['ALICE', '卡罗'], scenes: ['书房'], props: ['剑'] },
      { characters: ['alice'] },
    );
    expect(out.changedCount).toBe(2);
    const [first, second, third] = shotsOfPayload(out.payload);
    expect(first).toMatchObject({ characters: ['鲍勃', '卡罗'], scenes: ['客厅', '书房'], set: '客厅', props: ['剑'] });
    expect(first).not.toHaveProperty('sets');
    expect(second).toMatchObject({ characters: ['卡罗'], sets: ['厨房', '书房'], set: '厨房' });
    expect(third).toMatchObject({ characters: ['Alice'] });
  });

  it('removing a lone scene leaves no trace of it, whichever key held it', () => {
    const out = edit(['EP01_SC02', 'EP01_SC03'], {}, { scenes: ['厨房', '庭院'] });
    const [, second, third] = shotsOfPayload(out.payload);
    expect(second).not.toHaveProperty('set');
    expect(second).not.toHaveProperty('sets');
    expect(third).toMatchObject({ sets: ['门口'], set: '门口' });
    expect(third).not.toHaveProperty('scene');
    expect(out.changedCount).toBe(2);
  });

  it('counts no change when the names are already as asked', () => {
    const out = edit(['EP01_SC01', 'EP01_SC09'], { characters: ['alice'], scenes: ['客厅'] }, { props: ['盾'] });
    expect(out.changedCount).toBe(0);
    expect(out.payload).toEqual(JSON.parse(text));
  });
});

describe('patching a saved group prompt', () => {
  const embedded = [
    shot('EP01_SC01', { voice_content: '旧1', env_desc: '夜', scene_list: ['x'], camera: '推' }),
    shot('EP01_SC03', { voice_content: '他说："走]}\\"', characters: ['甲'] }),
    shot('EP01_SC04', { voice_content: '旧4' }),
  ];
  const prompt = `参考[图1]与[图2]：\n${JSON.stringify(embedded)}\n请按以上分镜生成视频。[完]`;
  const group = ['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP01_SC04'];
  const now = 1_700_000_123_456;
  const jsonOf = (text: string) => JSON.parse(text.slice(text.indexOf('\n[') + 1, text.lastIndexOf(']\n') + 1)) as JsonObject[];

  it('merges the updated shot, inserts a missing one in group order, stamps an object entry', () => {
    const updated = {
      EP01_SC01: shot('EP01_SC01', { voice_content: '新1', scene_list: ['y'] }),
      EP01_SC02: shot('EP01_SC02', { voice_content: '新2' }),
      EP01_SC09: shot('EP01_SC09'),
    };
    const out = patchGroupPrompt({ prompt, group_key: '1' }, 1, group, updated, now);
    expect(out.changed).toBe(true);
    const value = out.value as JsonObject;
    expect(value).toMatchObject({ group_key: '1', updated_at: 1_700_000_123 });
    const text = value.prompt as string;
    expect(text.startsWith('参考[图1]与[图2]：\n[\n  {\n    "scene_number": "EP01_SC01",')).toBe(true);
    expect(text.endsWith(']\n请按以上分镜生成视频。[完]')).toBe(true);
    expect(jsonOf(text)).toEqual([
      { scene_number: 'EP01_SC01', scene_title: '标题EP01_SC01', voice_content: '新1', scene_list: ['y'], camera: '推' },
      { scene_number: 'EP01_SC02', scene_title: '标题EP01_SC02', voice_content: '新2' },
      embedded[1],
      embedded[2],
    ]);
  });

  it('appends a missing shot that no later shot of the group follows; a text entry is replaced as text', () => {
    const updated = { EP01_SC05: shot('EP01_SC05', { voice_content: '新5' }) };
    const out = patchGroupPrompt(`  ${prompt}  `, 1, [...group, 'EP01_SC05'], updated, now);
    expect(typeof out.value).toBe('string');
    expect(jsonOf(out.value as string).map((s) => s.scene_number)).toEqual(['EP01_SC01', 'EP01_SC03', 'EP01_SC04', 'EP01_SC05']);
    expect((out.value as string).startsWith('参考')).toBe(true);
  });

  it('patches shots under `scenes` and a lone shot object', () => {
    const underScenes = `分组：${JSON.stringify({ group: 1, scenes: [shot('EP01_SC02', { emotion: '平静' })] })}`;
    const out = patchGroupPrompt(underScenes, 1, ['EP01_SC02'], { EP01_SC02: { scene_number: 'EP01_SC02', emotion: '愤怒' } }, now);
    expect(out.value).toBe(`分组：${JSON.stringify({ group: 1, scenes: [shot('EP01_SC02', { emotion: '愤怒' })] }, null, 2)}`);
    const lone = patchGroupPrompt(`镜头 ${JSON.stringify(shot('sc2'))} 结束`, 1, ['EP01_SC02'], { '2': { voice_content: '嗨' } }, now);
    expect(lone.value).toBe(`镜头 ${JSON.stringify({ ...shot('sc2'), voice_content: '嗨' }, null, 2)} 结束`);
  });

  it.each([
    ['the same shot again', { prompt, n: 1 }, { EP01_SC03: embedded[1] }],
    ['a shot outside the group', prompt, { EP01_SC07: shot('EP01_SC07') }],
    ['a prompt without shot JSON', { prompt: '只有文字 {"a": 1} [1, 2]' }, { EP01_SC01: shot('EP01_SC01') }],
    ['an entry without a prompt text', { prompt: 5 }, { EP01_SC01: shot('EP01_SC01') }],
  ])('leaves the value as it was for %s', (_case, value, updated) => {
    const out = patchGroupPrompt(value, 1, group, updated, now);
    expect(out.changed).toBe(false);
    expect(out.value).toBe(value);
  });
});
