import { describe, expect, it } from 'vitest';
import type { GroupShot } from './groupShots';
import {
  buildSystemPrompt,
  ensureReferenceLine,
  joinPrompt,
  keepFirstReferenceLine,
  mergeReferencesIntoPrompt,
  normalisePromptText,
  referenceInfoLine,
  referenceMention,
  referenceTokenLabel,
  replaceReferenceLine,
  splitPrompt,
  tailFrameInstruction,
  videoFailureText,
} from './prompt';
import {
  NO_SUBTITLES,
  OLDER_VOICE_RULE,
  REQUIREMENTS,
  REQUIREMENTS_LAST_SECOND,
  REQUIREMENTS_OPENING,
  STYLE_PREFIX,
  TAIL_FRAME_NAME,
  TWIN_SENTENCE,
  VOICE_RULE,
} from './promptPhrases';
import type { ReferenceAssetInfo } from './referenceInfo';

// The prompt a group is sent with: the reference line, the normal form of fixed phrases, the
// system prompt, and how an edited prompt takes the current references.

const ref = (patch: Partial<ReferenceAssetInfo>): ReferenceAssetInfo => ({
  kind: 'character',
  name: '甲',
  path: 'assets/characters/甲.png',
  reference_type: '',
  reference_subtype: '',
  media_type: 'image',
  reference_media_type: 'image',
  image_token: 'image_1',
  requires_asset: true,
  ...patch,
});

describe('reference tokens', () => {
  it.each([
    [{ image_token: 'image_3' }, '图片3', 'Image 3'],
    [{ image_token: 'video_2', media_type: 'video' as const }, '视频2', 'Video 2'],
    [{ image_token: 'AUDIO_12', media_type: 'audio' as const }, '音频12', 'Audio 12'],
    [{ image_token: '', media_type: 'video' as const }, '视频1', 'Video 1'],
    [{ image_token: 'picture-4', media_type: 'audio' as const }, '音频1', 'Audio 1'],
  ])('%o reads %s / %s', (patch, zh, en) => {
    expect(referenceTokenLabel(ref(patch), 'zh')).toBe(zh);
    expect(referenceTokenLabel(ref(patch), 'en')).toBe(en);
  });
});

describe('reference line items', () => {
  const video = { media_type: 'video' as const, reference_media_type: 'video' as const, image_token: 'video_1', path: 'v/甲.mp4' };
  const audio = { media_type: 'audio' as const, reference_media_type: 'audio' as const, image_token: 'audio_1', path: 'a/甲.mp3' };
  it.each<[string, Partial<ReferenceAssetInfo>, string, string]>([
    [
      'tail frame',
      { kind: 'other', name: TAIL_FRAME_NAME, reference_subtype: TAIL_FRAME_NAME, image_token: 'image_9' },
      '@图片9是（上一个视频的尾帧）',
      "@Image 9 is (the previous video's last frame)",
    ],
    [
      'wardrobe video with a range',
      {
        ...video,
        reference_subtype: '换装参考视频',
        wardrobe_base_role_name: '甲',
        wardrobe_from_sc: 'EP01_SC02',
        wardrobe_to_sc: 'EP01_SC05',
      },
      '视频1是（角色：甲在分镜EP01_SC02至EP01_SC05换装后；外观和音色都要与视频1保持一致，但台词不要用视频1中的）',
      'Video 1 is (Character: 甲 after the wardrobe change from EP01_SC02 to EP01_SC05; match both appearance and voice to Video 1, but do not reuse dialogue from it)',
    ],
    [
      'wardrobe video missing its end, role from the voice',
      { ...video, name: '甲换装', reference_subtype: '换装参考视频', voice_role_name: '阿甲', wardrobe_from_sc: 'EP01_SC02' },
      '视频1是（角色：阿甲在分镜EP01_SC02至EP01_SC02换装后；外观和音色都要与视频1保持一致，但台词不要用视频1中的）',
      'Video 1 is (Character: 阿甲 after the wardrobe change from EP01_SC02 to EP01_SC02; match both appearance and voice to Video 1, but do not reuse dialogue from it)',
    ],
    [
      'wardrobe video without a range',
      { ...video, reference_subtype: '换装参考视频' },
      '视频1是（角色：甲换装后；外观和音色都要与视频1保持一致，但台词不要用视频1中的）',
      'Video 1 is (Character: 甲 after the wardrobe change; match both appearance and voice to Video 1, but do not reuse dialogue from it)',
    ],
    [
      'other video',
      video,
      '视频1是（角色：甲，角色音色要与视频1保持一致，但台词不要用视频1中的）',
      'Video 1 is (Character: 甲; match the character voice to Video 1, but do not reuse dialogue from it)',
    ],
    [
      'video without a name takes its file name',
      { ...video, name: '' },
      '视频1是（角色：甲.mp4，角色音色要与视频1保持一致，但台词不要用视频1中的）',
      'Video 1 is (Character: 甲.mp4; match the character voice to Video 1, but do not reuse dialogue from it)',
    ],
    [
      'audio of a voice role',
      { ...audio, name: '甲的声音', voice_role_name: '甲' },
      '音频1是（角色：甲 的说话声音，只参考音色不要重复音频中的台词。）',
      'Audio 1 is (Character voice: 甲; use timbre only and do not repeat the audio dialogue)',
    ],
    [
      'audio without a voice role',
      { ...audio, name: '乙' },
      '音频1是（角色：乙 的说话声音，只参考音色不要重复音频中的台词。）',
      'Audio 1 is (Character voice: 乙; use timbre only and do not repeat the audio dialogue)',
    ],
    [
      'board of three props',
      { kind: 'prop', name: '剑_盾_弓', image_token: 'image_2', composite_prop_names: ['剑', '盾', '弓'] },
      '图片2是包含（道具：剑、盾、弓）的道具参考板。图片2仅用于分别参考这些道具的外观，不要生成分屏、拼贴、边框或重复道具',
      "Image 2 is a prop reference board containing: 剑, 盾, 弓. Use Image 2 only for each prop's appearance. Do not generate a split screen, collage, border, or duplicated props",
    ],
    [
      'board of two props',
      { kind: 'prop', name: '剑_盾', image_token: 'image_2', composite_left_name: '剑', composite_right_name: '盾' },
      '图片2左侧是（道具：剑），右侧是（道具：盾）。图片2仅作为组合参考素材，只参考两个道具的外观，不要生成分屏、拼贴、边框或重复道具',
      'Image 2 has (Prop: 剑) on the left and (Prop: 盾) on the right. Image 2 is only a combined reference for the appearance of these two props. Do not generate a split screen, collage, border, or duplicated props',
    ],
    [
      'wardrobe image with a range',
      {
        reference_subtype: '换装三视图',
        name: '甲_EP01_SC02_EP01_SC05',
        wardrobe_base_role_name: '甲',
        wardrobe_from_sc: 'EP01_SC02',
        wardrobe_to_sc: 'EP01_SC05',
      },
      '图片1是（角色：甲在分镜EP01_SC02至EP01_SC05换装后）',
      'Image 1 is (Character: 甲 after wardrobe change from EP01_SC02 to EP01_SC05)',
    ],
    [
      'wardrobe image named by its range',
      { reference_subtype: '换装主图', name: '甲_EP01_SC03_SC04' },
      '图片1是（角色：甲在分镜EP01_SC03至EP01_SC04换装后）',
      'Image 1 is (Character: 甲 after wardrobe change from EP01_SC03 to EP01_SC04)',
    ],
    [
      'wardrobe image without a range',
      { reference_subtype: '换装主图', name: '甲' },
      '图片1是（角色：甲换装后）',
      'Image 1 is (Character: 甲 after wardrobe change)',
    ],
    ['character image', { reference_subtype: '三视图' }, '图片1是（角色：甲）', 'Image 1 is (Character: 甲)'],
    ['scene', { kind: 'scene', name: '客厅' }, '图片1是（场景：客厅）', 'Image 1 is (Scene: 客厅)'],
    ['prop', { kind: 'prop', name: '剑' }, '图片1是（道具：剑）', 'Image 1 is (Prop: 剑)'],
    ['other picture', { kind: 'other', name: '海报' }, '图片1是（参考图：海报）', 'Image 1 is (Reference: 海报)'],
  ])('%s', (_, patch, zh, en) => {
    expect(referenceInfoLine([ref(patch)], 'zh')).toBe(`参考信息说明：${zh}`);
    expect(referenceInfoLine([ref(patch)], 'en')).toBe(`Reference info: ${en}`);
  });

  it('mentions a reference with "@" and its token label', () => {
    expect(referenceMention(ref({ image_token: 'video_2', media_type: 'video' }), 'zh')).toBe('@视频2');
    expect(referenceMention(ref({ image_token: 'audio_1', media_type: 'audio' }), 'en')).toBe('@Audio 1');
  });

  it('joins items per language and gives "" without references', () => {
    const refs = [ref({}), ref({ kind: 'scene', name: '客厅', image_token: 'image_2' })];
    expect(referenceInfoLine(refs, 'zh')).toBe('参考信息说明：图片1是（角色：甲）；图片2是（场景：客厅）');
    expect(referenceInfoLine(refs, 'en')).toBe('Reference info: Image 1 is (Character: 甲); Image 2 is (Scene: 客厅)');
    expect(referenceInfoLine([], 'zh')).toBe('');
  });
});

describe('normalising a prompt', () => {
  it('brings a stored Chinese prompt to English, fixed phrases and requirements alike', () => {
    const stored = `  ${NO_SUBTITLES.zh}，${VOICE_RULE.zh}${REQUIREMENTS.zh}\n${STYLE_PREFIX.zh}水彩\n{}  `;
    expect(normalisePromptText(stored, 'en')).toBe(`${NO_SUBTITLES.en}, ${VOICE_RULE.en} ${REQUIREMENTS.en}\nVisual style: 水彩\n{}`);
  });

  it('brings an English prompt back to Chinese and leaves a Chinese one as it is', () => {
    const english = `${NO_SUBTITLES.en}, ${VOICE_RULE.en} ${REQUIREMENTS.en}\nVisual style:油画`;
    const chinese = `${NO_SUBTITLES.zh}，${VOICE_RULE.zh}${REQUIREMENTS.zh}\n画面风格：油画`;
    expect(normalisePromptText(english, 'zh')).toBe(chinese);
    expect(normalisePromptText(chinese, 'zh')).toBe(chinese);
  });

  it('replaces the older voice rule once, and only the first of each form', () => {
    const text = `${OLDER_VOICE_RULE}\n${OLDER_VOICE_RULE}\n${VOICE_RULE.en}`;
    expect(normalisePromptText(text, 'zh')).toBe(`${VOICE_RULE.zh}\n${OLDER_VOICE_RULE}\n${VOICE_RULE.zh}`);
  });

  it.each([
    ['Chinese', TWIN_SENTENCE.zh.repeat(3), TWIN_SENTENCE.zh],
    ['English', `${TWIN_SENTENCE.en} ${TWIN_SENTENCE.en}`, TWIN_SENTENCE.en],
  ])('collapses a doubled %s twin-character sentence', (_, doubled, single) => {
    expect(normalisePromptText(`前文${doubled}后文`, 'zh')).toBe(`前文${single}后文`);
  });

  it.each([
    ['"要求：" + opening', `要求：${REQUIREMENTS_OPENING.zh}`],
    ['"要求：" + opening + last second', `要求：${REQUIREMENTS_OPENING.zh}${REQUIREMENTS_LAST_SECOND.zh}`],
    ['"要求：" + current', `要求：${REQUIREMENTS.zh}`],
    ['"Requirements: " + opening', `Requirements: ${REQUIREMENTS_OPENING.en}`],
    ['"Requirements: " + opening + last second', `Requirements: ${REQUIREMENTS_OPENING.en} ${REQUIREMENTS_LAST_SECOND.en}`],
    ['bare opening', REQUIREMENTS_OPENING.zh],
    ['bare English opening', REQUIREMENTS_OPENING.en],
  ])('replaces the older requirements form %s', (_, older) => {
    expect(normalisePromptText(`${NO_SUBTITLES.zh}${older}\n镜头`, 'zh')).toBe(`${NO_SUBTITLES.zh}${REQUIREMENTS.zh}\n镜头`);
  });

  it('leaves a bare opening alone once the current paragraph is there', () => {
    const text = `${REQUIREMENTS.zh}\n备注：${REQUIREMENTS_OPENING.zh}`;
    expect(normalisePromptText(text, 'zh')).toBe(text);
  });
});

const shot = (patch: Partial<GroupShot> = {}): GroupShot => ({
  partNum: 1,
  sceneId: 'EP01_SC01',
  title: '开场',
  duration: 0,
  sceneDescription: '客厅里',
  videoDescription: '甲走进来',
  envDesc: '夜晚',
  soundEffects: '门响',
  narratorInstructions: '',
  voiceType: '对白',
  emotion: '平静',
  voiceContentTranslate: 'Hello',
  voiceContent: '你好',
  assetRefs: [
    {
      kind: 'character',
      label: '角色',
      name: '甲',
      paths: [],
      mediaType: 'image',
      referenceSubtype: '',
      displayToken: '',
      voiceRoleName: '',
      voiceSource: '',
      sceneRoleName: '',
      wardrobeBaseRoleName: '',
      wardrobeFromSc: '',
      wardrobeToSc: '',
    },
    {
      kind: 'scene',
      label: '场景',
      name: '客厅',
      paths: [],
      mediaType: 'image',
      referenceSubtype: '',
      displayToken: '',
      voiceRoleName: '',
      voiceSource: '',
      sceneRoleName: '',
      wardrobeBaseRoleName: '',
      wardrobeFromSc: '',
      wardrobeToSc: '',
    },
  ],
  assets: ['甲', '客厅'],
  videoPath: '',
  rawPayload: {},
  ...patch,
});

describe('system prompt', () => {
  const project = { projectType: '精品流程', style: { name: '水彩', description: '柔和的水彩画风' } };

  it('writes reference line, phrases, voice rule, style and shots in Chinese', () => {
    const prompt = buildSystemPrompt(project, { shots: [] }, [ref({})], 'zh');
    expect(prompt).toBe(
      [
        '参考信息说明：图片1是（角色：甲）',
        `${NO_SUBTITLES.zh}，${VOICE_RULE.zh}${REQUIREMENTS.zh}`,
        '画面风格：柔和的水彩画风',
        '{}',
      ].join('\n'),
    );
  });

  it('in English puts ", " and the English voice rule after the no-subtitles phrase', () => {
    const prompt = buildSystemPrompt({ projectType: '', style: { name: 'Ink', description: '' } }, { shots: [] }, [], 'en');
    expect(prompt).toBe([`${NO_SUBTITLES.en}, ${VOICE_RULE.en} ${REQUIREMENTS.en}`, 'Visual style: Ink', '{}'].join('\n'));
  });

  it.each(['zh', 'en'] as const)('is already in normal form (%s)', (language) => {
    const prompt = buildSystemPrompt(project, { shots: [shot()] }, [ref({})], language);
    expect(normalisePromptText(prompt, language)).toBe(prompt);
    expect(normalisePromptText(normalisePromptText(prompt, language === 'zh' ? 'en' : 'zh'), language)).toBe(prompt);
  });

  it('leaves the style line out in redraw projects and when the style says nothing', () => {
    expect(buildSystemPrompt({ ...project, projectType: '转绘模式' }, { shots: [] }, [], 'zh')).not.toContain(STYLE_PREFIX.zh);
    expect(buildSystemPrompt({ projectType: '', style: { name: ' ', description: null } }, { shots: [] }, [], 'zh')).not.toContain(
      STYLE_PREFIX.zh,
    );
  });

  it('writes a shot as its own object without the internal keys', () => {
    const raw = {
      scene_number: 'EP01_SC01',
      use_new_set: true,
      is_changing_space: false,
      end_state_action: 'x',
      voice_content_translate: 'Hi',
      duration: 3,
    };
    const prompt = buildSystemPrompt(project, { shots: [shot({ rawPayload: raw })] }, [], 'zh');
    expect(prompt.endsWith('{\n  "scene_number": "EP01_SC01",\n  "duration": 3\n}')).toBe(true);
  });

  it('writes shots without their own object from their fields, several as an array', () => {
    const prompt = buildSystemPrompt(project, { shots: [shot(), shot({ sceneId: 'EP01_SC02', duration: 4, assetRefs: [] })] }, [], 'zh');
    const block = JSON.parse(prompt.slice(prompt.indexOf('\n[') + 1)) as unknown[];
    expect(block).toEqual([
      {
        scene_number: 'EP01_SC01',
        scene_title: '开场',
        duration: 1,
        sound_effects: '门响',
        narrator_instructions: '',
        voice_type: '对白',
        emotion: '平静',
        voice_content: '你好',
        scene_description: '客厅里',
        video_description: '甲走进来',
        scene_list: ['客厅'],
        character_list: ['甲'],
        prop_list: [],
        env_desc: '夜晚',
      },
      expect.objectContaining({ scene_number: 'EP01_SC02', duration: 4, scene_list: [], character_list: [] }),
    ]);
  });
});

describe('merging references into a prompt', () => {
  const refs = [ref({}), ref({ kind: 'scene', name: '客厅', image_token: 'image_2' })];
  const line = '参考信息说明：图片1是（角色：甲）；图片2是（场景：客厅）';

  it.each([
    ['replaces the first line, keeping its prefix', '说明 参考图说明：图1是（角色：乙）\n正文', `说明 ${line}\n正文`],
    ['keeps only the prefix of a second reference line', `${line}\n正文\n注意 参考信息说明：图片3是（道具：剑）`, `${line}\n正文\n注意 `],
    ['drops generated items and keeps the user note', '参考信息说明：图片9是（角色：甲）；光线偏暗\n正文', `${line}；光线偏暗\n正文`],
    [
      'drops every generated form, Chinese and English',
      '参考信息说明：@图片3是（上一个视频的尾帧）；图2左侧是（道具：剑）；图片4是包含（道具：a、b、c）的道具参考板；音频2是（角色：乙 的说话声音）；Image 3 is (Scene: x); video 2 IS (Character: y; match both appearance and voice to Video 2, but do not reuse dialogue from it); Image 5 has (Prop: a) on the left；慢镜头',
      `${line}；慢镜头`,
    ],
    ['puts the line first when there is none', '正文\n第二行', `${line}\n正文\n第二行`],
    ['gives the line for an empty text', '  ', line],
  ])('%s', (_, text, expected) => {
    expect(mergeReferencesIntoPrompt(text, refs, 'zh')).toBe(expected);
  });

  it('appends notes with "; " to an English line', () => {
    expect(mergeReferencesIntoPrompt('Reference info: Image 1 is (Character: x); dim light\nbody', refs, 'en')).toBe(
      'Reference info: Image 1 is (Character: 甲); Image 2 is (Scene: 客厅); dim light\nbody',
    );
  });

  it('leaves the text alone without references', () => {
    expect(mergeReferencesIntoPrompt('参考信息说明：图片1是（角色：甲）\n正文', [], 'zh')).toBe('参考信息说明：图片1是（角色：甲）\n正文');
  });

  it('replaceReferenceLine leaves an empty text empty and merges otherwise', () => {
    expect(replaceReferenceLine('', refs, 'zh')).toBe('');
    expect(replaceReferenceLine('正文', refs, 'zh')).toBe(`${line}\n正文`);
  });
});

describe('splitting and joining a prompt', () => {
  const refs = [ref({})];

  it.each([
    [
      'later lines keep their prefix, empty ones go',
      'A\n参考信息说明：x\nB 参考图说明：y\n参考信息说明：z\nC',
      'A\n参考信息说明：x\nB \nC',
    ],
    ['a text without reference lines stays', 'A\nB', 'A\nB'],
  ])('keepFirstReferenceLine: %s', (_, text, expected) => {
    expect(keepFirstReferenceLine(text)).toBe(expected);
  });

  it.each([
    [
      'prefix kept as a body line',
      '开头\n前缀 参考信息说明：图片1是（角色：甲）\n正文\nReference info: z',
      '参考信息说明：图片1是（角色：甲）',
      '开头\n前缀 \n正文',
    ],
    ['no prefix', 'Reference info: Image 1 is (Character: 甲)\nbody', 'Reference info: Image 1 is (Character: 甲)', 'body'],
    ['no reference line', '正文\n第二行', '', '正文\n第二行'],
  ])('splitPrompt: %s', (_, text, referenceText, body) => {
    expect(splitPrompt(text)).toEqual({ referenceText, body });
  });

  it.each([
    ['keeps an existing line', '正文\n参考图说明：旧\n参考信息说明：更旧', '正文\n参考图说明：旧'],
    ['puts the line first otherwise', '正文', '参考信息说明：图片1是（角色：甲）\n正文'],
    ['gives the line for an empty text', '', '参考信息说明：图片1是（角色：甲）'],
  ])('ensureReferenceLine %s', (_, text, expected) => {
    expect(ensureReferenceLine(text, refs, 'zh')).toBe(expected);
  });

  it('ensureReferenceLine leaves the text as it is without references', () => {
    expect(ensureReferenceLine('正文\n参考图说明：a\n参考图说明：b', [], 'zh')).toBe('正文\n参考图说明：a\n参考图说明：b');
  });

  it.each([
    ['参考信息说明：a', '正文', '参考信息说明：a\n正文'],
    ['', '正文', '正文'],
    ['参考信息说明：a', '  ', '参考信息说明：a'],
  ])('joinPrompt(%j, %j)', (referenceText, body, expected) => {
    expect(joinPrompt(referenceText, body)).toBe(expected);
  });

  it('a split prompt joins back to the text with one reference line', () => {
    const { referenceText, body } = splitPrompt('参考信息说明：图片1是（角色：甲）\n正文');
    expect(joinPrompt(referenceText, body)).toBe('参考信息说明：图片1是（角色：甲）\n正文');
  });
});

describe('tail-frame instruction', () => {
  it.each([
    ['图片9', 'zh', '尾帧衔接说明：@图片9是上一视频的尾帧，仅用于判断与上一片段的衔接关系。'],
    ['image_9', 'zh', '尾帧衔接说明：@图片9是上一视频的尾帧，仅用于判断与上一片段的衔接关系。'],
    [
      'image_9',
      'en',
      "Tail-frame continuity: @Image 9 is the previous video's final frame and is only for determining the transition from the prior clip.",
    ],
  ] as const)('%s in %s', (token, language, opening) => {
    const text = tailFrameInstruction(token, language);
    expect(text.startsWith(opening)).toBe(true);
    expect(text.length).toBeGreaterThan(opening.length + 40);
  });
});

describe('failure texts', () => {
  it.each([
    ['PolicyViolation, request id: abc123', 'zh', '内容触发平台策略限制，任务已被平台拦截。 请求 ID：abc123'],
    [
      'PolicyViolation, request id: abc123',
      'en',
      'The content triggered platform policy limits, so the platform blocked the task. Request ID: abc123',
    ],
    [
      'OutputVideoSensitiveContentDetected.PolicyViolation Request ID:Xy9',
      'zh',
      '输出视频可能触发版权限制，任务已被平台拦截。 请求 ID：Xy9',
    ],
    [
      'blocked due to copyright restrictions',
      'en',
      'The output video may trigger copyright restrictions, so the platform blocked the task.',
    ],
    ['OutputVideoSensitiveContentDetected', 'zh', '输出视频可能包含敏感信息，任务已被平台拦截。'],
    [
      'may contain sensitive information request id: a1 request id: b2',
      'en',
      'The output video may contain sensitive information, so the platform blocked the task. Request ID: a1',
    ],
    ['  timeout request id: z9  ', 'zh', 'timeout request id: z9'],
    ['   ', 'zh', '视频生成失败'],
    [null, 'en', 'Video generation failed'],
  ] as const)('%j (%s)', (raw, language, expected) => {
    expect(videoFailureText(raw, language)).toBe(expected);
  });
});
