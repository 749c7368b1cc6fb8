import { describe, expect, it } from 'vitest';
import {
  appendCharacter,
  costumeImagePrompt,
  costumeImageSize,
  costumesToDraw,
  defaultClothingOf,
  parseAnswerJson,
  partsToDesign,
  readCharacters,
  readWardrobeEntries,
  wardrobeView,
  type WardrobeSources,
  readWardrobeModelOptions,
} from './wardrobe';

describe('costume entries', () => {
  it.each([
    ['only to_sc', { name: '林夕', to_sc: 'EP02_SC07' }, 'EP02_SC07', 'EP02_SC07', 'assets/wardrobe/EP02/林夕_EP02_SC07_EP02_SC07.jpg'],
    [
      'only fromScene',
      { 角色名: '林夕', fromScene: 'EP02_SC03' },
      'EP02_SC03',
      'EP02_SC03',
      'assets/wardrobe/EP02/林夕_EP02_SC03_EP02_SC03.jpg',
    ],
    ['no shots', { role_name: '林夕' }, '', '', 'assets/wardrobe/EP02/林夕_SC_SC.jpg'],
    [
      'unsafe name and shot',
      { name: ' a/b: ', from_sc: 'EP02/SC1', to_scene: 'EP02_SC09' },
      'EP02/SC1',
      'EP02_SC09',
      'assets/wardrobe/EP02/a_b__EP02_SC1_EP02_SC09.jpg',
    ],
  ])('%s', (_label, raw, from, to, imagePath) => {
    const [entry] = readWardrobeEntries({ character_wardrobe: [raw] }, 2);
    expect(entry).toMatchObject({ fromScene: from, toScene: to, imagePath });
  });

  it('drops unnamed entries, numbers the rest from 1 and keys them by part, name, shots and position', () => {
    const entries = readWardrobeEntries(
      [{ clothing: 'x' }, { name: 'A', from_sc: 'EP01_SC01', 换装原因: '下雨', 服装: '雨衣' }, { name: 'A' }],
      1,
    );
    expect(entries.map((e) => e.key)).toEqual(['EP01|A|EP01_SC01|EP01_SC01|1', 'EP01|A|||2']);
    expect(entries[0]).toMatchObject({ redesignReason: '下雨', clothing: '雨衣' });
  });
});

describe('default clothing', () => {
  it.each([
    [{ use_default_clothing: 'fasle' }, false],
    [{ use_default_clothing: ' 否 ' }, false],
    [{ useDefaultClothing: 0 }, false],
    [{ default_clothing: 'Yes' }, true],
    [{ use_default_clothing: true }, true],
    [{ use_default_clothing: 'maybe' }, null],
    [{ use_default_clothing: 2 }, null],
    [{}, null],
  ])('%j → %s', (document, flag) => expect(defaultClothingOf(document)).toBe(flag));
});

describe('characters', () => {
  it.each([
    ['characters', { characters: [{ role_name: 'A', sex: '女', appearance: '高', costume: '裙' }, { gender: '男' }] }],
    ['an array', [{ 角色名: 'A', 性别: '女', 角色描述: '高', 服装描述: '裙' }]],
    ['an object keyed by name', { A: { gender: '女', desc: '高', full_body_front: '裙' } }],
  ])('reads %s', (_label, document) => {
    expect(readCharacters(document)).toEqual([{ name: 'A', gender: expect.any(String) as string, description: '高', clothing: '裙' }]);
  });
});

const sources = (overrides: Partial<WardrobeSources> = {}): WardrobeSources => ({
  characters: [{ name: '王五', gender: '男', description: '', clothing: '' }],
  storyboards: [
    { part: 1, defaultClothing: true },
    { part: 2, defaultClothing: false },
    { part: 3, defaultClothing: false },
  ],
  wardrobes: [
    {
      part: 2,
      fileName: 'wardrobe_part02.json',
      entries: readWardrobeEntries([{ name: '林夕', to_sc: 'EP02_SC07', clothing: '校服' }, { name: '王五' }], 2),
    },
  ],
  characterImages: ['王五.png'],
  wardrobeImages: new Map([[2, ['林夕_EP02_SC07_EP02_SC07.jpg']]]),
  ...overrides,
});

describe('the view', () => {
  it('rows, characters from costumes, missing pictures and counts', () => {
    const view = wardrobeView(sources());
    expect(view.parts.map((p) => [p.part, p.suggested, p.designed, p.entryCount, p.missingImageCount])).toEqual([
      [1, false, false, 0, 0],
      [2, true, true, 2, 1],
      [3, true, false, 0, 0],
    ]);
    expect(view.characters.map((c) => [c.name, c.imagePath, c.clothing, c.entries.map((e) => e.missing)])).toEqual([
      ['林夕', null, '校服', [false]],
      ['王五', 'assets/characters/王五.png', '', [true]],
    ]);
    expect([view.entryCount, view.missingCount]).toEqual([2, 1]);
  });

  it('chooses the parts a design run works on', () => {
    const { parts } = wardrobeView(sources());
    expect(partsToDesign(parts, [2, 3], { skipDesigned: true, strategy: 'regen_desc_and_image' })).toEqual([3]);
    expect(partsToDesign(parts, [2, 3], { skipDesigned: false, strategy: 'regen_desc_and_image' })).toEqual([2, 3]);
    expect(partsToDesign(parts, [2, 3], { skipDesigned: false, strategy: 'keep_desc_regen_image' })).toEqual([3]);
  });

  it('draws only missing pictures while existing ones are skipped; none when every picture exists', () => {
    const view = wardrobeView(sources());
    expect(costumesToDraw(view, [2], true).map((e) => e.name)).toEqual(['王五']);
    expect(costumesToDraw(view, [2], false).map((e) => e.name)).toEqual(['林夕', '王五']);
    const full = wardrobeView(sources({ wardrobeImages: new Map([[2, ['林夕_EP02_SC07_EP02_SC07.jpg', '王五_SC_SC.jpg']]]) }));
    expect(costumesToDraw(full, [2], true)).toEqual([]);
  });
});

describe('answers', () => {
  it.each([
    ['{"characters":[]}', { characters: [] }],
    ['说明\n```json\n{"a":1}\n```\n结尾', { a: 1 }],
    ['前言 {"a":{"b":2}} 后记', { a: { b: 2 } }],
  ])('parses %j', (answer, value) => expect(parseAnswerJson(answer, 'zh')).toEqual(value));

  it.each([
    ['  ', '远端任务没有返回内容', 'Remote task returned no content'],
    ['不是 JSON', '远端任务返回内容不是有效 JSON', 'Remote task returned invalid JSON'],
  ])('refuses %j', (answer, zh, en) => {
    expect(() => parseAnswerJson(answer, 'zh')).toThrow(zh);
    expect(() => parseAnswerJson(answer, 'en')).toThrow(en);
  });
});

describe('new characters', () => {
  const form = { name: ' 小明 ', background: '学生', description: '短发', clothing: '' };
  it('appends the record to a blank, listed or keyed list', () => {
    const record = { name: '小明', is_human_shape: 'true', description: '短发', background: '学生', clothing: '', 是否需要配音: '待分镜' };
    expect(JSON.parse(appendCharacter(null, form, 'zh'))).toEqual({ characters: [record] });
    expect(JSON.parse(appendCharacter('{"characters":[{"name":"A"}],"x":1}', form, 'zh'))).toEqual({
      characters: [{ name: 'A' }, record],
      x: 1,
    });
    expect(JSON.parse(appendCharacter('[{"name":"A"}]', form, 'zh'))).toEqual([{ name: 'A' }, record]);
    expect(appendCharacter('', form, 'zh')).toBe(JSON.stringify({ characters: [record] }, null, 2));
  });

  it.each([
    ['{"characters":[{"role_name":"小明"}]}', { ...form }, '角色名称“小明”已存在'],
    ['{"小明":{"gender":"男"}}', { ...form }, '角色名称“小明”已存在'],
    [null, { ...form, name: '  ' }, '角色名称不能为空'],
  ])('refuses %j', (current, input, message) => expect(() => appendCharacter(current, input, 'zh')).toThrow(message));
});

describe('costume pictures', () => {
  it('prompt lines only when present, size from the project with defaults', () => {
    const [entry] = readWardrobeEntries([{ name: '林夕', clothing: '校服', full_body_back: '背后蝴蝶结' }], 1);
    expect(costumeImagePrompt(entry, '')).toBe(
      [
        '请为角色“林夕”生成换装后的全身服装图。',
        '服装概述：校服',
        '服装背面：背后蝴蝶结',
        '要求：单人全身、服装结构清晰、适合后续参考生图，避免文字、水印、多人同框。',
      ].join('\n'),
    );
    expect(costumeImageSize(null)).toEqual({ width: 1280, height: 720, aspectRatio: '16:9' });
    expect(costumeImageSize({ width: 0, height: 1920, aspectRatio: '9:16' })).toEqual({ width: 1, height: 1920, aspectRatio: '9:16' });
  });
});

describe('image models', () => {
  it('reads the service and task code from a value object or its JSON text, dropping items lacking either', () => {
    expect(
      readWardrobeModelOptions([
        { code: 'nano', name: 'NanoBanana', value: '{"service":"nano_image","taskCode":"nanobanana_image"}' },
        { code: 'seedream', title: 'Seedream', value: { service: 'runninghub_image', taskCode: 'rh_image_generate' } },
        { code: 'titled', value: '{"service":"s","task_code":"t","title":"值里的名字"}' },
        { code: 'no_task_code', title: '缺少任务码', value: '{"service":"nano_image"}' },
        { code: 'broken', value: '{not json' },
      ]),
    ).toEqual([
      { name: 'nano', service: 'nano_image', task_code: 'nanobanana_image' },
      { name: 'Seedream', service: 'runninghub_image', task_code: 'rh_image_generate' },
      { name: '值里的名字', service: 's', task_code: 't' },
    ]);
  });
});
