import { describe, expect, it } from 'vitest';
import {
  baseSceneOf,
  characterMainImagePrompt,
  characterTurnaroundPrompt,
  commaJoin,
  derivedScenePrompt,
  FOUR_VIEW_SHEET,
  isDerivedScene,
  propImagePrompt,
  RATIO_RULE,
  referenceImageMode,
  representativeImage,
  sceneImagePrompt,
  sentenceJoin,
} from './prompts';

describe('joins', () => {
  it.each([
    [['a，', ' b。', '', 'c.  '], 'a，b，c'],
    [['', ' '], ''],
  ])('comma join %j', (parts, joined) => {
    expect(commaJoin(parts)).toBe(joined);
  });

  it.each([
    [['。a。', 'b', ''], 'a。b。'],
    [['', '。'], ''],
  ])('sentence join %j', (parts, joined) => {
    expect(sentenceJoin(parts)).toBe(joined);
  });
});

describe('character main image', () => {
  const linYue = { name: '林月', description: '二十岁女性，长发', clothing: '白色长裙' };

  it('a main-only live-action project gets the 7-line sheet at 2560×1920 "4:3"', () => {
    const { prompt, size, sheet } = characterMainImagePrompt(linYue, '真人电影写实', true);
    const lines = prompt.split('\n');
    expect(sheet).toBe(true);
    expect(size).toEqual({ width: 2560, height: 1920, aspectRatio: '4:3' });
    expect(lines).toHaveLength(7 + 1 + 2);
    expect(lines[1]).toBe('[人物描述：二十岁女性，长发]');
    expect(lines.slice(-2)).toEqual(['风格提示词：真人电影写实', '人物服装：白色长裙']);
  });

  it('the anime sheet has 10 template lines; no clothing line without clothing', () => {
    const { prompt } = characterMainImagePrompt({ name: 'a', description: 'd' }, '3D动漫', true);
    expect(prompt.split('\n')).toHaveLength(10 + 1 + 1);
    expect(prompt).not.toContain('人物服装');
  });

  it.each([
    ['a watercolour style', linYue, '水彩', true],
    ['a project with turnarounds', linYue, '真人', false],
    ['a non-human character, even main-only', { ...linYue, is_human_shape: '非人形' }, '真人', true],
  ])('%s gets the single picture at 2560×1440', (_name, character, style, mainOnly) => {
    const { prompt, size, sheet } = characterMainImagePrompt(character, style, mainOnly);
    expect(sheet).toBe(false);
    expect(size).toEqual({ width: 2560, height: 1440, aspectRatio: '16:9' });
    expect(prompt.endsWith(`${style}，二十岁女性，长发，白色长裙`)).toBe(true);
  });

  it('the non-human instruction and the 16:9 rule lead the single prompt', () => {
    const { prompt } = characterMainImagePrompt({ name: 'x', isHumanShape: false, description: '一只猫' }, '', false);
    expect(prompt).toBe(`请生成以下非人形主体的图像，不需要多视角或特写，不要用人的形态。${RATIO_RULE.replace(/。$/, '')}，一只猫`);
  });
});

describe('turnaround and representative image', () => {
  it('a non-human turnaround carries its description; a human one only the style', () => {
    expect(characterTurnaroundPrompt({ isHumanShape: 'false', description: '龙' }, '水墨').prompt).toMatch(/。角色描述：龙。水墨。$/);
    expect(characterTurnaroundPrompt({ description: '龙' }, '水墨').prompt).not.toContain('角色描述');
  });

  it.each([
    ['main_only', { mainImagePath: 'm', threeViewImagePath: 't' }, 'm'],
    [' MAIN_ONLY ', { threeViewImagePath: 't' }, undefined],
    ['', { mainImagePath: 'm', threeViewImagePath: 't' }, 't'],
    ['other', { mainImagePath: 'm' }, 'm'],
  ])('mode %j', (value, images, expected) => {
    expect(representativeImage(images, referenceImageMode({ characterReferenceImageMode: value }))).toBe(expected);
  });
});

describe('scenes and props', () => {
  const scenes = [
    { group: '宫殿', name: '宫殿', type: '基准场景' },
    { group: '宫殿', name: '雨夜宫殿', type: '派生场景', status: '下雨', description: '地面湿滑', anchor: '' },
  ];

  it('derived scenes find their base scene and build the line-by-line prompt', () => {
    expect(isDerivedScene(scenes[1])).toBe(true);
    expect(baseSceneOf(scenes[1], scenes)).toBe(scenes[0]);
    expect(derivedScenePrompt(scenes[1]).prompt.split('\n').slice(0, 3)).toEqual([
      '参考图是宫殿，基于这张图生成一张雨夜宫殿的图片。',
      '派生场景状态：下雨。',
      '需要做出如下调整：地面湿滑。',
    ]);
  });

  it('the scene prompt names the group and the area and ends with the four-view sheet', () => {
    const { prompt } = sceneImagePrompt({ group: '宫殿', name: '大殿', anchor: '王座', detail_describe: '金色' }, '国风');
    expect(prompt).toBe(`画面风格：国风。场景名称：宫殿。区域：大殿。场景方位：anchor: 王座。场景描述：金色。${FOUR_VIEW_SHEET}`);
  });

  it('an empty prop still yields every field', () => {
    expect(
      propImagePrompt({}, '').prompt.startsWith('画面风格：无特定风格要求。道具名称：-。道具背景：-。道具描述：-。请你用合理的透视关系'),
    ).toBe(true);
    expect(propImagePrompt({ status: '旧' }, 's').prompt).toContain('道具背景：旧');
  });
});
