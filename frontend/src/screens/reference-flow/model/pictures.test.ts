import { describe, expect, it } from 'vitest';
import {
  assetImagePrompt,
  availableFiles,
  compareShotIdsPadded,
  initialShotPrompt,
  missingSummary,
  parseRecognitionReply,
  pendingAssets,
  pictureSize,
  readEnvironmentDescriptions,
  readPictureModelOptions,
  resolveReferences,
  sceneAndPropImagePath,
  shotImagePrompt,
  shotPictureOf,
  type PictureAsset,
  type PictureShot,
} from './pictures';

const asset = (name: string, extra: Partial<PictureAsset> & { raw?: Record<string, unknown> } = {}): PictureAsset => ({
  name,
  imageName: extra.imageName ?? '',
  imagePath: extra.imagePath ?? '',
  raw: extra.raw ?? { name },
});

const shot = (fields: Partial<PictureShot> = {}): PictureShot => ({
  sceneId: 'EP01_SC01',
  title: '',
  sceneDescription: '',
  videoDescription: '',
  voiceContent: '',
  ...fields,
});

describe('reference resolution', () => {
  const legacyFiles = availableFiles({
    'assets/sceneandprops': ['scene_码头.png', 'prop_a_b.png', 'custom_boat.png', 'by_path.png'],
    'assets/characters': ['阿青.png'],
  });

  it.each([
    ['character by its safe name', { roles: ['阿青'], scenes: [], props: [] }, [['character', 'assets/characters/阿青.png']], []],
    [
      'location by the section file name',
      { roles: [], scenes: ['码头'], props: [] },
      [['scene', 'assets/sceneandprops/scene_码头.png']],
      [],
    ],
    [
      'prop with a slash stored as "prop_a_b"',
      { roles: [], scenes: [], props: ['a/b'] },
      [['prop', 'assets/sceneandprops/prop_a_b.png']],
      [],
    ],
    [
      'listed image_name first',
      { roles: [], scenes: [asset('河', { imageName: 'custom_boat.png' })], props: [] },
      [['scene', 'assets/sceneandprops/custom_boat.png']],
      [],
    ],
    [
      'listed image_path first',
      { roles: [], scenes: [], props: [asset('船', { imagePath: 'assets/sceneandprops/by_path.png' })] },
      [['prop', 'assets/sceneandprops/by_path.png']],
      [],
    ],
    [
      'blank names skipped, unknown names missing',
      { roles: [' ', '路人'], scenes: [], props: ['灯'] },
      [],
      [
        ['character', '路人'],
        ['prop', '灯'],
      ],
    ],
    [
      'duplicates dropped (same kind and path, same kind and name)',
      { roles: ['阿青', '阿青', '路人', '路人'], scenes: ['码头', asset('码头')], props: [] },
      [
        ['character', 'assets/characters/阿青.png'],
        ['scene', 'assets/sceneandprops/scene_码头.png'],
      ],
      [['character', '路人']],
    ],
  ])('legacy: %s', (_label, needs, references, missing) => {
    const result = resolveReferences(needs, legacyFiles, 'legacy');
    expect(result.references.map((reference) => [reference.kind, reference.relativePath])).toEqual(references);
    expect(result.missing.map((item) => [item.kind, item.name])).toEqual(missing);
  });

  // AI-written image fields name only files that were listed; any other path is never used.
  it.each([
    ['a path outside the folders', { imagePath: '../../secret.png' }],
    ['an absolute path', { imagePath: '/etc/passwd' }],
    ['an image name that climbs out', { imageName: '../characters/阿青.png' }],
    ['a listed-looking name with a folder', { imageName: 'sub/by_path.png' }],
    ['an unlisted image name', { imageName: 'nowhere.png' }],
  ])('legacy: %s counts as missing', (_label, fields) => {
    const result = resolveReferences({ roles: [], scenes: [asset('荒野', fields)], props: [] }, legacyFiles, 'legacy');
    expect(result.references).toEqual([]);
    expect(result.missing).toEqual([{ kind: 'scene', name: '荒野' }]);
  });

  it('new mode: wardrobe JPEG, scene and prop prefixes, raw names, and no listed image fields', () => {
    const files = availableFiles({
      'assets/characters': [],
      'assets/wardrobe': ['阿青.jpg'],
      'assets/scene': ['scene_码头.webp', '山.png'],
      'assets/props': ['prop_a_b.jpeg'],
    });
    const needs = {
      roles: ['阿青'],
      scenes: ['码头', '山', asset('河', { imagePath: 'assets/scene/山.png' })],
      props: ['a/b'],
    };
    const result = resolveReferences(needs, files, 'reference-image-new');
    expect(result.references.map((reference) => reference.relativePath)).toEqual([
      'assets/wardrobe/阿青.jpg',
      'assets/scene/scene_码头.webp',
      'assets/scene/山.png',
      'assets/props/prop_a_b.jpeg',
    ]);
    expect(result.missing).toEqual([{ kind: 'scene', name: '河' }]);
  });

  it('summarises what is missing per kind in both languages', () => {
    const missing = [
      { kind: 'prop', name: '灯' },
      { kind: 'character', name: '甲' },
      { kind: 'character', name: '乙' },
    ] as const;
    expect(missingSummary('zh', missing)).toBe('角色（甲、乙） 道具（灯）');
    expect(missingSummary('en', missing)).toBe('Character（甲、乙） Prop（灯）');
    expect(missingSummary('zh', [])).toBe('参考图齐全');
  });
});

describe('shot prompts', () => {
  const references = [
    { kind: 'character', name: '阿青', relativePath: 'assets/characters/阿青.png' },
    { kind: 'scene', name: '码头', relativePath: 'assets/sceneandprops/scene_码头.png' },
  ] as const;

  it.each([
    ['environment description first', shot({ sceneDescription: '画面' }), '环境', '环境'],
    ['picture description', shot({ sceneDescription: '画面', videoDescription: '推镜' }), '', '画面'],
    ['camera language', shot({ videoDescription: '推镜', voiceContent: '台词' }), null, '推镜'],
    ['line', shot({ voiceContent: '台词', title: '标题' }), null, '台词'],
    ['title', shot({ title: '标题' }), null, '标题'],
    ['id', shot(), null, 'EP01_SC01'],
  ])('the prompt box starts with the %s', (_label, value, environment, expected) => {
    expect(initialShotPrompt(value, environment)).toBe(expected);
  });

  it('an unedited prompt box draws from the picture description, not the environment shown', () => {
    const value = shot({ sceneDescription: '清晨码头', videoDescription: '远景' });
    const shown = initialShotPrompt(value, '环境描述');
    expect(shown).toBe('环境描述');
    expect(shotImagePrompt({ shot: value, styleDescription: '水墨风', editedPrompt: null, references })).toBe(
      '水墨风，清晨码头，参考图：角色：阿青，场景：码头，【请你按照机位，只画出起始画面】远景',
    );
  });

  it.each([
    ['an edit wins', shot({ sceneDescription: '原文' }), '改过的', '改过的，【请你按照机位，只画出起始画面】'],
    ['no description falls back', shot(), '', '参考图一致的分镜画面，【请你按照机位，只画出起始画面】'],
  ])('%s', (_label, value, edited, expected) => {
    expect(shotImagePrompt({ shot: value, editedPrompt: edited, references: [] })).toBe(expected);
  });
});

describe('location and prop pictures', () => {
  it.each([
    [
      'all fields, default mode',
      'prop',
      asset('灯', { raw: { 状态: '亮着', background: '古代', 道具描述: '一盏油灯' } }),
      undefined,
      '道具：灯\n状态：亮着\n背景：古代\n一盏油灯',
    ],
    [
      'no description, regenerating the description',
      'scene',
      asset('码头'),
      'regen_desc_and_image',
      '场景：码头\n生成参考生图项目中的场景资产，主体清晰，细节完整。\n请先优化生图描述，再生成最终图片。',
    ],
  ] as const)('%s', (_label, kind, value, mode, expected) => {
    expect(assetImagePrompt(kind, value, mode)).toBe(expected);
  });

  it('pending assets: chosen parts only, each once per part, skipping ones with a picture', () => {
    const available = availableFiles({ 'assets/sceneandprops': ['scene_码头.png', 'mine.png'] });
    const lists = [
      {
        part: 1,
        items: [
          { sceneId: 'EP01_SC01', roles: [], scenes: [asset('码头'), asset('河', { imageName: 'mine.png' })], props: [asset('a/b')] },
          { sceneId: 'EP01_SC02', roles: [], scenes: [asset('山')], props: [asset('a/b'), asset(' ')] },
        ],
      },
      { part: 2, items: [{ sceneId: 'EP02_SC01', roles: [], scenes: [asset('城')], props: [] }] },
    ];
    const names = (skip: boolean) => pendingAssets(lists, new Set([1]), available, skip).map((item) => item.relativePath);
    expect(names(true)).toEqual(['assets/sceneandprops/prop_a_b.png', 'assets/sceneandprops/scene_山.png']);
    expect(names(false)).toEqual([
      'assets/sceneandprops/scene_码头.png',
      'assets/sceneandprops/scene_河.png',
      'assets/sceneandprops/prop_a_b.png',
      'assets/sceneandprops/scene_山.png',
    ]);
    expect(sceneAndPropImagePath('prop', '..')).toBe('assets/sceneandprops/prop_asset.png');
  });
});

describe('files, order and options', () => {
  it('sorts shot ids with digit runs by value', () => {
    expect(['EP10_SC01', 'EP02_SC10', 'EP02_SC9', 'EP2_SC1'].sort(compareShotIdsPadded)).toEqual([
      'EP2_SC1',
      'EP02_SC9',
      'EP02_SC10',
      'EP10_SC01',
    ]);
  });

  it.each([
    [
      'a list',
      [
        { scene_id: 'ep01_sc01', 图片生成提示词: '甲' },
        { sceneId: 'EP01_SC02', prompt: '乙' },
      ],
    ],
    [
      'an object with scenes',
      {
        scenes: [
          { scene_number: 'ep01_sc01', image_prompt: '甲' },
          { scene_id: 'EP01_SC02', scene_description: '乙' },
        ],
      },
    ],
    ['a map of entries and texts', { ep01_sc01: { imagePrompt: '甲' }, EP01_SC02: '乙', EP01_SC03: { other: 1 } }],
  ])('environment descriptions as %s', (_label, json) => {
    expect([...readEnvironmentDescriptions(json)]).toEqual([
      ['EP01_SC01', '甲'],
      ['EP01_SC02', '乙'],
    ]);
  });

  it('finds a shot picture by stem among the picture extensions', () => {
    expect(shotPictureOf('EP01_SC02', ['EP01_SC02.txt', 'EP01_SC020.png', 'ep01_sc02.JPG'])).toBe('assets/env/ep01_sc02.JPG');
    expect(shotPictureOf('EP01_SC02', ['EP01_SC01.png'])).toBeNull();
  });

  it.each([
    ['a fenced list', '说明\n```json\n[{"scene_id":"EP01_SC01"}]\n```', [{ scene_id: 'EP01_SC01' }]],
    ['items', '{"items":[]}', { items: [] }],
    [
      'a map of shot ids',
      '{"EP01_SC01":{"scene":{"name":"码头"},"props":[{"name":"a/b"}]}}',
      {
        EP01_SC01: { scene: { name: '码头' }, props: [{ name: 'a/b' }] },
      },
    ],
  ])('recognition reply: %s', (_label, reply, expected) => {
    expect(parseRecognitionReply(reply, 'zh')).toEqual(expected);
  });

  it.each([
    ['empty', ''],
    ['an object without a list', '{"a":1}'],
    ['a list under an unknown key', '```json\n{"shots":[]}\n```'],
  ])('recognition reply refused in the interface language: %s', (_label, reply) => {
    expect(() => parseRecognitionReply(reply, 'zh')).toThrow('识别结果不是有效的分镜列表');
    expect(() => parseRecognitionReply(reply, 'en')).toThrow('The recognition result is not a valid shot list');
  });

  it('recognition reply that is not JSON is refused', () => {
    expect(() => parseRecognitionReply('hello', 'en')).toThrow(SyntaxError);
  });

  it.each([
    [
      'the env list first',
      { i2i_env_dropdown: [{ title: 'A', service: 's', task_code: 't' }], i2i_character_dropdown: [{ service: 'x', taskCode: 'y' }] },
      [{ name: 'A', service: 's', taskCode: 't' }],
    ],
    [
      'then the character list',
      { i2i_character_dropdown: [{ name: 'B', value: { service: 's2', taskCode: 't2' } }] },
      [{ name: 'B', service: 's2', taskCode: 't2' }],
    ],
    [
      'a bare list, JSON values, key and no name',
      [{ key: 'k', value: '{"task_code":"t3"}' }, { name: 'no code', service: 's' }, 'junk'],
      [{ name: '未命名模型', service: 'k', taskCode: 't3' }],
    ],
    ['nothing usable gives no default', { other: [] }, []],
  ])('model options: %s', (_label, reply, expected) => {
    expect(readPictureModelOptions(reply)).toEqual(expected);
  });

  it.each([
    [
      { width: 1920, height: 1080, aspectRatio: '16:9' },
      { width: 1920, height: 1080, aspectRatio: '16:9' },
    ],
    [
      { width: 0, aspectRatio: ' ' },
      { width: 1280, height: 720, aspectRatio: '16:9' },
    ],
    [null, { width: 1280, height: 720, aspectRatio: '16:9' }],
  ])('picture size of %j', (resolution, expected) => {
    expect(pictureSize(resolution)).toEqual(expected);
  });
});
