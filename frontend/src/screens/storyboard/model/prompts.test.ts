import { describe, expect, it } from 'vitest';
import { AI_EMPTY_REPLY, AI_INVALID_JSON, parseAiJson } from '../../../lib/aiJson';
import { isSuccessfulStatus } from '../../../services/cloud-tasks';
import { propImagePrompt, sceneImagePrompt } from '../../assets';
import {
  anchorOrigin,
  checkAndFixPrompt,
  importLength,
  namesInReply,
  redrawTargetPrompt,
  referenceImageStoryboardTaskCode,
  roleProfile,
  sceneAnchor,
  sceneProfile,
  srtCorrectionPrompt,
  storyboardGenerationTaskCode,
  storyboardImportPrompt,
  storyboardImportTaskCode,
  storyboardReoutputPrompt,
  storyboardSceneProfiles,
  storyboardTaskSucceeded,
} from './prompts';

/** The positions of the headings in the prompt; every heading present and in the given order. */
function expectInOrder(prompt: string, headings: readonly string[]) {
  const positions = headings.map((heading) => prompt.indexOf(heading));
  headings.forEach((heading, index) => expect(positions[index], heading).toBeGreaterThanOrEqual(0));
  expect(positions).toEqual([...positions].sort((a, b) => a - b));
}

describe('task codes', () => {
  it.each([
    ['英文剧本', '剧情模式', 'scene_breakdown_plot_en_ref2i'],
    ['英文剧本', '解说模式', 'scene_breakdown_commentary_en_ref2i'],
    [' 英文剧本 ', undefined, 'scene_breakdown_commentary_en_ref2i'],
    ['中文剧本', '剧情模式', 'scene_breakdown_plot_ref2i'],
    [null, '解说模式', 'scene_breakdown_commentary_ref2i'],
  ])('reference-image storyboard of %j in %j', (language, mode, code) => {
    expect(referenceImageStoryboardTaskCode(language, mode)).toBe(code);
    expect(storyboardGenerationTaskCode('reference-image-new', { scriptLanguage: language, projectMode: mode })).toBe(code);
  });

  it('other flows take the catalogue codes', () => {
    expect(storyboardGenerationTaskCode('reference-video', { taskLanguage: 'zh', projectMode: '剧情模式' })).toBe(
      'scene_breakdown_cn_ref2v',
    );
    expect(storyboardImportTaskCode('reference-image-new', 'en')).toBe('scene_breakdown_import_ref2v');
    expect(storyboardImportTaskCode('reference-video', 'zh')).toBe('scene_breakdown_import');
    expect(storyboardImportTaskCode('reference-video', 'en')).toBe('llm_scene_breakdown_import_en');
  });

  it('a finished task counts as successful by the task service status class', () => {
    expect(['success', 'SUCCESS', 'succeeded', 'completed', 'done'].every(storyboardTaskSucceeded)).toBe(true);
    expect(['failed', 'running', ''].some(storyboardTaskSucceeded)).toBe(false);
    expect(storyboardTaskSucceeded('Completed')).toBe(isSuccessfulStatus('Completed'));
  });
});

describe('profiles', () => {
  it.each([
    ['origin: 客厅中央的茶几; appearance: 木质; forward: 窗户', '客厅中央的茶几'],
    ['Origin:  门口；Left: 鞋柜', '门口'],
    ['origin: 石桥; 桥下有水; back: 山', '石桥; 桥下有水'],
    ['origin: a;b;  FORWARD: c', 'a;b'],
    ['appearance: 木质; origin: 吧台 ', '吧台'],
    ['origin:', ''],
    ['客厅', ''],
    [undefined, ''],
  ])('anchor origin of %j', (anchor, origin) => {
    expect(anchorOrigin(anchor)).toBe(origin);
  });

  it('shapes role, anchor and scene profiles', () => {
    expect(roleProfile({ name: ' 林月 ', background: ' 少年时期 ', age: 12 })).toEqual({ name: '林月', background: '少年时期' });
    expect(roleProfile({ 名称: '周舟', background: '邻居' })).toEqual({ name: '周舟', background: '邻居' });
    expect(roleProfile({ name: '', 名字: '老王' }).name).toBe('老王');
    expect(sceneAnchor({ 名称: '天台', anchor: 'origin: 栏杆' })).toEqual({ name: '天台', anchor: { origin: '栏杆' } });
    expect(sceneAnchor({ name: '客厅', anchor: 'origin: 沙发; right: 门' })).toEqual({ name: '客厅', anchor: { origin: '沙发' } });
    expect(sceneProfile({ name: '客厅', group: '家', type: '基准场景', anchor: { origin: 'x' }, detailDescription: '宽敞' })).toEqual({
      name: '客厅',
      group: '家',
      type: '基准场景',
      anchor: { origin: 'x' },
      description: '宽敞',
    });
    expect(sceneProfile({ name: '厨房', description: ' ', detail_describe: '窄' })).toEqual({
      name: '厨房',
      group: '',
      type: '',
      anchor: '',
      description: '窄',
    });
  });

  it('sends the profiles of the listed scenes a storyboard uses, once each, and none for unknown scenes', () => {
    const storyboard = JSON.stringify({
      chapters: [{ scenes: [{ set: '客厅', sets: ['厨房'] }, { sets: ['KITCHEN', '天台'] }, { scene: '客厅' }] }],
    });
    const sceneList = { sets: [{ name: '天台' }, { name: 'kitchen', group: 'a' }, { name: '卧室' }, { name: '厨房' }, { name: '客厅' }] };
    expect(storyboardSceneProfiles(storyboard, sceneList).map((p) => p.name)).toEqual(['客厅', '厨房', 'kitchen', '天台']);
    expect(storyboardSceneProfiles(storyboard, { 场景: [{ name: 'Kitchen' }] }).map((p) => p.name)).toEqual(['Kitchen']);
    expect(storyboardSceneProfiles(storyboard, { sets: [{ 名称: '天台', type: '室外' }] })).toMatchObject([{ name: '天台', type: '室外' }]);
    expect(storyboardSceneProfiles(JSON.stringify({ chapters: [{ scenes: [{ set: '地下室' }] }] }), sceneList)).toEqual([]);
    expect(storyboardSceneProfiles('not json', sceneList)).toEqual([]);
  });
});

describe('prompts', () => {
  const roles = [{ name: '林月', background: '少年' }];
  const files = [
    { relativePath: 'redraw/source_shot/source_shot_a_part01.json', content: '{"a":1}\n' },
    { relativePath: 'redraw/source_shot/source_shot_a_part02.json', content: '{"b":2}' },
  ];

  it('re-output: blocks in order, the project label and the part text fenced', () => {
    const prompt = storyboardReoutputPrompt({
      partFileName: 'part03.txt',
      partText: '第三集 开场',
      roles,
      scenes: [{ name: '客厅' }],
      props: ['伞'],
    });
    expectInOrder(prompt, [
      '请基于以下参考生视频项目资料，重新输出当前分片的分镜脚本 JSON。\n\n',
      '【当前分片文件】\npart03.txt\n\n',
      '【当前分片原始剧本文本】\n```text\n第三集 开场\n```\n\n',
      '【角色列表（含角色状态背景）】\n[{"name":"林月","background":"少年"}]\n\n',
      '【场景列表】\n[{"name":"客厅"}]\n\n',
      '【道具列表】\n["伞"]\n\n',
      '要求：\n1. ',
      '\n2. ',
      '\n3. ',
      '例如 part03 对应 EP03',
    ]);
    expect(
      storyboardReoutputPrompt({ partFileName: 'x', partText: '', roles: [], scenes: [], props: [], projectLabel: '参考生图-new项目' }),
    ).toMatch(/^请基于以下参考生图-new项目资料/);
  });

  it('check-and-fix: the script block only when there is a script', () => {
    const withScript = checkAndFixPrompt({ scriptText: '剧本', storyboardText: '{}', sceneProfiles: [] });
    expectInOrder(withScript, [
      '【这是剧本原文】\n剧本\n\n',
      '【这是分镜脚本】\n{}\n\n',
      '【场景列表】\n[]\n\n',
      '要求：请你检查分镜脚本中的问题，并修复',
    ]);
    expect(withScript.startsWith('【这是剧本原文】')).toBe(true);
    const without = checkAndFixPrompt({ scriptText: '  ', storyboardText: '{}', sceneProfiles: [] });
    expect(without).not.toContain('【这是剧本原文】');
    expect(without.startsWith('【这是分镜脚本】')).toBe(true);
  });

  it('import: blocks in order with the part, the trimmed text fenced and the four rules', () => {
    const prompt = storyboardImportPrompt({
      episode: 3,
      fileName: 'my.docx',
      text: '\n 镜头一 \n',
      roles,
      sceneNames: ['客厅'],
      propNames: [],
    });
    expectInOrder(prompt, [
      '请基于以下【自定义分镜】内容，整理并输出当前分片的分镜脚本 JSON。\n\n',
      '【当前分片】\npart03（对应 EP03）\n\n',
      '【自定义分镜文件】\nmy.docx\n\n',
      '【自定义分镜内容】\n```text\n镜头一\n```\n\n',
      '【角色列表（含角色状态背景）】\n',
      '【场景列表】\n["客厅"]\n\n',
      '【道具列表】\n[]\n\n',
      '请以【自定义分镜内容】为最高优先级，将其中内容整理为系统可直接保存的分镜 JSON。\n要求：\n1. ',
      '\n2. ',
      '\n3. ',
      '\n4. ',
    ]);
  });

  it('SRT correction: blocks in order, one per source file', () => {
    const prompt = srtCorrectionPrompt({
      episode: 12,
      srtFileName: 'ep12.srt',
      srtText: '\n1\n00:00:01,000 --> 00:00:02,000\n你好\n\n',
      sourceShotFiles: files,
      targetFileName: 'voice_scenes_out_part12.json',
      targetStoryboard: ' {"chapters":[]} ',
    });
    expectInOrder(prompt, [
      '【目标分镜分片】\npart12（对应 EP12）\n\n',
      '【SRT 字幕文件】\nep12.srt\n\n',
      '【SRT 字幕内容】\n```srt\n1\n00:00:01,000 --> 00:00:02,000\n你好\n```\n\n',
      '【原片分镜文件集合】\n\n',
      '【文件】redraw/source_shot/source_shot_a_part01.json\n```json\n{"a":1}\n```\n\n',
      '【文件】redraw/source_shot/source_shot_a_part02.json\n```json\n{"b":2}\n```\n\n',
      '【目标分镜文件】\nvoice_scenes_out_part12.json\n\n',
      '【目标分镜 JSON】\n```json\n{"chapters":[]}\n```',
    ]);
  });

  it('redraw target: style, source files and name map in order; empty blocks left out', () => {
    const full = redrawTargetPrompt({ sourceShotFiles: files, stylePrompt: ' 水墨 ', nameMapText: '[{"sourceName":"a"}]' });
    expectInOrder(full, [
      'redrawStylePrompt:\n水墨\n\n',
      'redraw/source_shot 文件内容集合:\n\n【文件】redraw/source_shot/source_shot_a_part01.json\n```json\n',
      '\n\n【文件】redraw/source_shot/source_shot_a_part02.json\n',
      '\n\n资产对照表（原片资产名 sourceName → 目标资产名 targetName）:\n【文件】redraw/source_target_assets_compare.json\n```json\n[{"sourceName":"a"}]\n```',
    ]);
    const bare = redrawTargetPrompt({ sourceShotFiles: files, stylePrompt: '', nameMapText: '  ' });
    expect(bare.startsWith('redraw/source_shot 文件内容集合:')).toBe(true);
    expect(bare).not.toContain('资产对照表');
  });

  it('pictures of new scenes and props use the asset prompts', () => {
    const scene = sceneImagePrompt(
      { name: '卧室', group: '家', type: '派生', anchor: 'origin: 床', detail_description: '温馨' },
      '写实',
    ).prompt;
    expect(
      scene.startsWith('画面风格：写实。场景名称：家。区域：卧室。场景类型：派生。场景方位：anchor: origin: 床。场景描述：温馨。'),
    ).toBe(true);
    expect(propImagePrompt({ name: '伞', status: '破旧' }, '').prompt).toMatch(
      /^画面风格：无特定风格要求。道具名称：伞。道具背景：破旧。道具描述：-。请你用合理的透视关系/,
    );
  });
});

describe('replies', () => {
  it.each([
    ['a fenced json block', '说明\n```JSON\n{"chapters": []}\n```\n结束', { chapters: [] }],
    ['prose around one object', '好的，分镜如下：{"chapters": [{"scenes": []}]} 请查收', { chapters: [{ scenes: [] }] }],
    ['a bare object', ' {"a": 1} ', { a: 1 }],
  ])('parses %s', (_label, reply, value) => {
    expect(parseAiJson(reply)).toEqual(value);
  });

  it.each([
    ['no braces', '抱歉，无法生成。', AI_INVALID_JSON],
    ['an empty reply', ' \n ', AI_EMPTY_REPLY],
  ])('fails on %s', (_label, reply, message) => {
    expect(() => parseAiJson(reply)).toThrow(message);
  });

  it.each([
    ['the list', '{"characters": [{"name": "林月"}, {"名称": "周舟"}, "x", {"other": 1}]}', ['林月', '周舟']],
    ['nested under data', '```json\n{"data": {"characters": [{"name": "a"}]}}\n```', ['a']],
    ['no list', '{"props": [{"name": "伞"}]}', []],
    ['no JSON', '没有结果', []],
    ['nothing', '', []],
  ])('names in a reply: %s', (_label, reply, names) => {
    expect(namesInReply(reply, 'characters')).toEqual(names);
  });
});

describe('import length', () => {
  it.each([
    ['10,000 letters', 'a'.repeat(10_000), 5_000],
    ['14,000 Chinese characters', '镜'.repeat(14_000), 14_000],
    ['Chinese under 10 % counts half of all characters', `${'镜'.repeat(9)}${'a'.repeat(91)}`, 50],
    ['Chinese at 10 % counts Chinese only', `${'镜'.repeat(10)}${'a'.repeat(90)}`, 10],
    ['white space left out', ' 镜 头\n一\t ', 3],
    ['one letter', 'a', 1],
    ['empty', ' \n\t', 0],
  ])('%s', (_label, text, length) => {
    expect(importLength(text)).toBe(length);
  });
});
