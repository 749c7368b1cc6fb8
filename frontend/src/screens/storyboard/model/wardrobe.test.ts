import { describe, expect, it } from 'vitest';
import { AI_INVALID_JSON } from '../../../lib/aiJson';
import {
  outfitPicturePath,
  outfitPicturePrompt,
  baseAppearance,
  parseWardrobeDesignReply,
  readWardrobeAdvice,
  storyboardCharacters,
  wardrobeDesignPrompt,
  wardrobeDialogRows,
  wardrobeRolesText,
  wardrobeSuggestion,
} from './wardrobe';

describe('wardrobe suggestion', () => {
  it.each([
    ['zh', [9, 2, 7, 1, 3, 3, 0], 'EP01 EP02 EP03 等 5 个', '建议 EP01 EP02 EP03 等 5 个分片换装', '分片换装'],
    ['zh', [3, 1], 'EP01 EP03', '建议 EP01 EP03 分片换装', ' 分片换装'],
    ['zh', [1, 2, 3], 'EP01 EP02 EP03', '建议 EP01 EP02 EP03 分片换装', ' 分片换装'],
    ['en', [1, 2, 3, 7, 9], 'EP01 EP02 EP03 and 2 more', 'Suggested wardrobe change for EP01 EP02 EP03 and 2 more', ' wardrobe change'],
    ['en', [12], 'EP12', 'Suggested wardrobe change for EP12', ' wardrobe change'],
  ] as const)('%s %j', (language, episodes, episodeText, fullText, suffixText) => {
    expect(wardrobeSuggestion(episodes, language)).toEqual({ episodeText, fullText, suffixText });
  });
});

describe('wardrobe advice', () => {
  it.each([
    ['model reason, change advised', { use_default_clothing: false, change_clothing_reason: ' 婚礼 ' }, false, '婚礼', false],
    [
      'an empty user reason wins over the model',
      { use_default_clothing: 'no', change_clothing_reason: '婚礼', user_change_clothing_reason: '' },
      false,
      '',
      true,
    ],
    [
      'camelCase user reason',
      { use_default_clothing: '是', change_clothing_reason: '婚礼', userChangeClothingReason: '换成睡衣' },
      true,
      '换成睡衣',
      true,
    ],
    ['uniform costume when the flag is missing', { __meta__: { uniform_costume: 'Y' } }, true, '', false],
    ['uniform costume when the flag is unreadable', { use_default_clothing: 'maybe', __meta__: { uniform_costume: 0 } }, false, '', false],
    ['no advice', { use_default_clothing: 2 }, null, '', false],
    ['not an object', [], null, '', false],
  ])('%s', (_case, storyboard, useDefaultClothing, reason, hasUserReason) => {
    const advice = readWardrobeAdvice(4, 'voice_scenes_out_part04.json', storyboard);
    expect(advice).toMatchObject({ partNum: 4, fileName: 'voice_scenes_out_part04.json', useDefaultClothing, reason, hasUserReason });
  });

  it('keeps the model reason beside an empty user reason', () => {
    const advice = readWardrobeAdvice(1, 'f.json', { change_clothing_reason: '婚礼', user_change_clothing_reason: '' });
    expect(advice).toMatchObject({ reason: '', modelReason: '婚礼', userReason: '' });
  });
});

describe('characters and roles', () => {
  const storyboard = {
    chapters: [
      {
        scenes: [
          { characters: ['林夏', '林夏_EP01_SC02_EP01_SC05'], narrator_instructions: '阿福、旁白', voice_type: '张嘴说话' },
          { characters: [{ name: '林夏' }, '老王'], narrator_instructions: '周周', voice_type: '无' },
        ],
      },
    ],
    scenes: [{ characters: '阿福，LILY', narrator_instructions: 'lily / 小雨', voice_type: '画外音' }],
  };

  it('lists shot characters and speaking narrators once, first seen first, outfits left out', () => {
    expect(storyboardCharacters(storyboard)).toEqual(['林夏', '阿福', '老王', 'LILY', '小雨']);
  });

  const characters = [
    { name: '林夏', clothing: '白衬衫', full_body_front: '不用' },
    { name: '阿福', full_body_front: '蓝色工装', full_body_side: '工具包' },
    { name: '老王' },
  ];

  it.each([
    [['林夏', '阿福', '老王', '路人'], '林夏（默认服装：白衬衫）、阿福（默认服装：正面：蓝色工装；侧面：工具包）、老王、路人'],
    [[' 林夏'], ' 林夏（默认服装：白衬衫）'],
    [[], '（请根据分镜内容识别角色）'],
  ])('roles of %j', (names, text) => {
    expect(wardrobeRolesText(names, characters)).toBe(text);
  });
});

describe('design prompt', () => {
  // Headings in full, numbered rules by their numbers.
  const blocks = (prompt: string) =>
    prompt
      .split('\n')
      .filter((line) => line.startsWith('【') || /^\d\. /.test(line))
      .map((line) => (line.startsWith('【') ? line : line.slice(0, 2)));

  it('has the output rules, then the input', () => {
    const prompt = wardrobeDesignPrompt('林夏', 'voice_scenes_out_part01.json', '{"chapters": []}', '  ');
    expect(blocks(prompt)).toEqual(['【输出约束】', '1.', '2.', '3.', '4.', '5.', '6.', '7.', '8.', '9.', '【输入】']);
    expect(prompt.startsWith('你是专业的影视服装设计师。\n')).toBe(true);
    expect(prompt).toContain('如 EP01_SC01');
    expect(
      prompt.endsWith('\n【输入】\n角色列表：林夏\n分镜分片文件：voice_scenes_out_part01.json\n分镜脚本分片内容：\n{"chapters": []}'),
    ).toBe(true);
  });

  it('puts the user requirement between the rules and the input', () => {
    const prompt = wardrobeDesignPrompt('林夏', 'f.json', 'x', ' 换成婚纱 ');
    const lines = prompt.split('\n');
    const at = (text: string) => lines.indexOf(text);
    expect(at('9. 只能输出【角色列表】中的角色，不要新增角色。')).toBeLessThan(at('【用户换装要求】'));
    expect(at('【用户换装要求】')).toBeLessThan(at('换成婚纱'));
    expect(at('换成婚纱')).toBeLessThan(at('【输入】'));
    expect(lines[at('【用户换装要求】') - 1]).toBe('');
    expect(lines[at('【输入】') - 1]).toBe('');
  });
});

describe('design reply', () => {
  const outfit = (name: string, from_sc: string, to_sc: string, redesign_reason = '', clothing = '') => ({
    name,
    from_sc,
    to_sc,
    redesign_reason,
    clothing,
  });

  it.each([
    ['only to_sc takes it as from_sc', { name: '林夏', to_sc: 'EP01_SC04' }, outfit('林夏', 'EP01_SC04', 'EP01_SC04')],
    ['only from_sc takes it as to_sc', { 角色名: '林夏', fromScene: 'EP01_SC02' }, outfit('林夏', 'EP01_SC02', 'EP01_SC02')],
    [
      'camelCase and snake ends, reason and clothing aliases',
      { 角色: '阿福', from_scene: 'SC1', toScene: 'SC3', redesignReason: '下雨', costume: '雨衣' },
      outfit('阿福', 'SC1', 'SC3', '下雨', '雨衣'),
    ],
    [
      'start and end keys',
      { name: '阿福', start_sc: 'EP02_SC01', end_scene: 'EP02_SC09', design_reason: '夜行', 服装: '黑衣' },
      outfit('阿福', 'EP02_SC01', 'EP02_SC09', '夜行', '黑衣'),
    ],
    [
      'start_scene, end_sc, reason',
      { name: '阿福', start_scene: 'EP02_SC01', end_sc: 'EP02_SC02', reason: '婚礼', 设计目的: '不用' },
      outfit('阿福', 'EP02_SC01', 'EP02_SC02', '婚礼'),
    ],
    ['设计目的', { name: '阿福', 设计目的: '出差' }, outfit('阿福', '', '', '出差')],
    ['换装原因', { name: '阿福', 换装原因: '受伤' }, outfit('阿福', '', '', '受伤')],
    [
      'clothing from views, snake keys',
      { name: '林夏', full_body_front: '红裙', full_body_back: '系带', full_body_side: '开衩' },
      outfit('林夏', '', '', '', '正面：红裙；背面：系带；侧面：开衩'),
    ],
    [
      'clothing from views, camelCase and Chinese keys',
      { name: '林夏', fullBodyFront: '红裙', 侧面: '开衩' },
      outfit('林夏', '', '', '', '正面：红裙；侧面：开衩'),
    ],
    ['clothing wins over views', { name: '林夏', clothing: '婚纱', fullBodyBack: '拖尾' }, outfit('林夏', '', '', '', '婚纱')],
  ])('%s', (_case, entry, expected) => {
    expect(parseWardrobeDesignReply({ character_wardrobe: [entry] }).character_wardrobe).toEqual([expected]);
  });

  it.each([
    ['a bare array', '[{"name": "林夏", "from_sc": "EP01_SC01", "to_sc": "EP01_SC03"}, "x", {"from_sc": "EP01_SC01"}]', 1],
    ['a fenced object with prose', '好的：\n```json\n{"character_wardrobe": [{"name": "林夏"}, {"name": "阿福"}]}\n```', 2],
    ['an object without the list', '{"result": []}', 0],
  ])('reads %s', (_case, reply, count) => {
    expect(parseWardrobeDesignReply(reply).character_wardrobe).toHaveLength(count);
  });

  it('a reply without JSON fails with the reply parser text', () => {
    expect(() => parseWardrobeDesignReply('没有设计')).toThrow(AI_INVALID_JSON);
  });
});

describe('outfit picture', () => {
  it('describes the outfit line by line, leaving out what the entry lacks', () => {
    const appearance = baseAppearance({ name: '林夏', appearance: '短发', background: '学生' });
    const prompt = outfitPicturePrompt({ name: '林夏', reason: '婚礼', clothing: '婚纱', full_body_back: '拖尾' }, appearance);
    expect(prompt.split('\n')).toEqual([
      '请基于角色三视图为“林夏”生成换装后的三视图参考图。',
      '角色基础外貌：短发',
      '换装原因：婚礼',
      '服装概述：婚纱',
      '服装背面：拖尾',
      '要求：保持角色身份、发型和五官一致，只改变服装；输出正面、背面、侧面和正面特写，白色背景，避免文字、水印、多人同框。',
    ]);
  });

  it.each([
    [{ description: '高个', appearance: '短发', background: '学生' }, '高个'],
    [{ description: ' ', background: '学生' }, '学生'],
    [undefined, ''],
  ])('base appearance of %j', (character, appearance) => {
    expect(baseAppearance(character)).toBe(appearance);
  });

  it('lives in the episode folder under its asset name', () => {
    expect(outfitPicturePath(3, { assetName: '林夏_EP03_SC01_EP03_SC05' })).toBe('assets/wardrobe/EP03/林夏_EP03_SC01_EP03_SC05.jpg');
  });
});

describe('dialog rows', () => {
  it('has one row per known episode with its design and pictures', () => {
    const rows = wardrobeDialogRows({
      storyboards: [
        { fileName: 'voice_scenes_out_part02.json', storyboard: { use_default_clothing: false, change_clothing_reason: '婚礼' } },
        { fileName: 'voice_scenes_out_part01.json', storyboard: { use_default_clothing: true } },
        { fileName: 'notes.json', storyboard: {} },
      ],
      shotEpisodes: [1, 5],
      designs: [
        { partNum: 2, entries: [{}, {}] },
        { partNum: 1, entries: [] },
      ],
      imageFolders: ['EP02', 'ep13-old', 'misc'],
    });
    expect(rows.map((r) => [r.partNum, r.fileName, r.useDefaultClothing, r.reason, r.hasDesign, r.hasImage, r.entryCount])).toEqual([
      [1, 'voice_scenes_out_part01.json', true, '', true, false, 0],
      [2, 'voice_scenes_out_part02.json', false, '婚礼', true, true, 2],
      [5, 'voice_scenes_out_part05.json', null, '', false, false, 0],
      [13, 'voice_scenes_out_part13.json', null, '', false, true, 0],
    ]);
  });
});
