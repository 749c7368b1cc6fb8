import { describe, expect, it } from 'vitest';
import { findAssetFile, impliedCharacterSubtype, passesSubtypeCheck, type AssetFileIndex } from './assetIndex';
import { clipPathCandidates, parseWardrobeName, readGroupShots, readWardrobeSpans, spanCoversShot, type GroupShot } from './groupShots';
import {
  candidateReferencesOfGroup,
  characterImageOfShot,
  furtherReferenceChoices,
  indexReferences,
  missingReferenceLines,
  previewPathsOfReference,
  narratorRolesOf,
  voiceSourcesOf,
  referenceIsMissing,
  speakingRoleOfShot,
  systemReferencesOfGroup,
  videoThumbnailPath,
  type GroupReferenceContext,
} from './shotReferences';

const PROJECT = '/home/u/projects/p1';

// One small project: 甲 has a wardrobe image in EP01 and EP02, 乙 only turnarounds, 丙 a main image.
const INDEX: AssetFileIndex = {
  filesByDir: {
    'assets/characters': ['丙.png', '乙_3view.png', '丁_three_view.jpg', 'notes.txt'],
    'assets/characters/multi-view': ['乙.png', '乙_three_views.png', '乙_three_view.png'],
    'assets/characters/voices': ['丙_from_ref_video.mp3'],
    'assets/wardrobe/EP01': ['甲_EP01_SC03_EP01_SC08.png'],
    'assets/wardrobe/EP02': ['甲_EP02_SC04_EP02_SC09.webp'],
    'assets/scene': ['scene_客厅.png'],
    'assets/props': ['prop_钥匙.png', '钥匙.jpg', '伞.jpg'],
    'assets/prop': ['灯.png'],
  },
};

const context = (over: Partial<GroupReferenceContext> = {}): GroupReferenceContext => ({
  projectPath: PROJECT,
  index: INDEX,
  voiceSources: {},
  narratorRoles: [],
  ignores: { character: new Set(), scene: new Set(), prop: new Set() },
  wardrobeSpans: [],
  referenceImageMode: 'main_and_three_view',
  ...over,
});

const storyboard = (scenes: object[]) => JSON.stringify({ chapters: [{ scenes }] });
const shotsOf = (scenes: object[], clips: Record<string, string> = {}, file = 'voice_scenes_out_part01.json') =>
  readGroupShots(file, storyboard(scenes), clips, PROJECT);
const one = (scene: object, file?: string): GroupShot => shotsOf([scene], {}, file)[0];

describe('file rules', () => {
  it.each([
    ['prop 钥匙 by its prefixed stem first in listing order', 'propImage', '钥匙', 'assets/props/prop_钥匙.png'],
    ['prop 伞 by its bare stem', 'propImage', '伞', 'assets/props/伞.jpg'],
    ['a prop only under assets/prop is not found', 'propImage', '灯', ''],
    ['scene by its prefixed stem', 'sceneImage', '客厅', 'assets/scene/scene_客厅.png'],
    // Within a folder the listing decides; multi-view is read before the characters folder.
    ['turnaround from multi-view, first listed stem that fits', 'turnaround', '乙', 'assets/characters/multi-view/乙.png'],
    ['turnaround in the characters folder only as _three_view', 'turnaround', '丁', 'assets/characters/丁_three_view.jpg'],
    ['_3view in the characters folder is no turnaround', 'mainImage', '乙', ''],
    ['voice taken from the reference video', 'voice', '丙', 'assets/characters/voices/丙_from_ref_video.mp3'],
  ] as const)('%s', (_, what, name, expected) => {
    expect(findAssetFile(INDEX, what, name)).toBe(expected);
  });

  it('the prop 钥匙 falls back to its bare stem when the prefixed file is gone', () => {
    const index = { filesByDir: { 'assets/props': ['钥匙.jpg'] } };
    expect(findAssetFile(index, 'propImage', ' 钥匙 ')).toBe('assets/props/钥匙.jpg');
  });

  it('reads the subtype a character image path implies', () => {
    expect(
      [
        'assets/wardrobe/EP01/甲_EP01_SC03_EP01_SC08.png',
        'assets/wardrobe/EP01/handdraw/甲.png',
        'assets/characters/multi-view/乙.png',
        'assets/characters/乙_three_views.png',
        'assets/characters/乙_三视图.png',
        'assets/characters/handdraw/乙.png',
        'assets/characters/videos/乙.jpg',
        'assets\\characters\\乙_3view.png',
        'assets/characters/乙.png',
      ].map(impliedCharacterSubtype),
    ).toEqual([
      '换装三视图',
      '换装手绘图',
      '角色三视图',
      '角色三视图',
      '角色三视图',
      '角色手绘图',
      '角色参考视频缩略图',
      '角色三视图',
      '角色主图',
    ]);
    expect(passesSubtypeCheck('assets/characters/乙.png', '角色三视图')).toBe(false);
    expect(passesSubtypeCheck('https://cdn.example/x.png', '角色三视图')).toBe(true);
  });
});

describe('wardrobe names and ranges', () => {
  it.each([
    ['甲_EP01_SC03_EP01_SC08', { roleName: '甲', fromSc: 'EP01_SC03', toSc: 'EP01_SC08', partNum: 1 }],
    ['老 王_SC3_EP2_SC9', { roleName: '老 王', fromSc: 'EP02_SC03', toSc: 'EP02_SC09', partNum: 2 }],
    ['a_b_EP01_SC01_4', { roleName: 'a_b', fromSc: 'EP01_SC01', toSc: 'EP01_SC04', partNum: 1 }],
    ['甲_SC03_SC08', null],
    ['甲', null],
  ])('%s', (name, expected) => {
    expect(parseWardrobeName(name)).toEqual(expected);
  });

  it('a range of EP02 covers its shots only', () => {
    const text = JSON.stringify({
      character_wardrobe: [
        { name: '甲', from_sc: 'SC04', toSc: 9 },
        { name: '乙', from_sc: 'SC01' },
      ],
    });
    const spans = readWardrobeSpans('assets/script/wardrobe_part02.json', text);
    expect(spans).toEqual([{ roleName: '甲', fromSc: 'EP02_SC04', toSc: 'EP02_SC09', partNum: 2 }]);
    expect(['EP02_SC06', 'EP02_SC10', 'EP03_SC06', 'EP02_SC04'].map((id) => spanCoversShot(spans[0], id))).toEqual([
      true,
      false,
      false,
      true,
    ]);
    expect(spanCoversShot({ fromSc: 'EP02_SC09', toSc: 'EP02_SC04' }, 'EP02_SC09')).toBe(true);

    const ctx = context({ wardrobeSpans: spans });
    const inRange = one({ scene_id: 'EP02_SC06', characters: ['甲'] }, 'voice_scenes_out_part02.json');
    expect(characterImageOfShot(inRange, '甲', ctx)).toMatchObject({
      name: '甲_EP02_SC04_EP02_SC09',
      path: 'assets/wardrobe/EP02/甲_EP02_SC04_EP02_SC09.webp',
      reference_subtype: '换装三视图',
      wardrobe_base_role_name: '甲',
    });
    const outside = one({ scene_id: 'EP02_SC10', characters: ['甲'] }, 'voice_scenes_out_part02.json');
    expect(characterImageOfShot(outside, '甲', ctx)).toBeNull();
  });
});

describe('the image of a character in a shot', () => {
  it('a wardrobe name among the characters uses its wardrobe image', () => {
    const shot = one({ scene_id: 'EP01_SC05', characters: ['甲_EP01_SC03_EP01_SC08'] });
    expect(characterImageOfShot(shot, '甲_EP01_SC03_EP01_SC08', context())).toEqual({
      kind: 'character',
      name: '甲_EP01_SC03_EP01_SC08',
      path: 'assets/wardrobe/EP01/甲_EP01_SC03_EP01_SC08.png',
      reference_subtype: '换装三视图',
      media_type: 'image',
      reference_media_type: 'image',
      requires_asset: true,
      voice_role_name: '甲',
      wardrobe_base_role_name: '甲',
      wardrobe_from_sc: 'EP01_SC03',
      wardrobe_to_sc: 'EP01_SC08',
    });
  });

  it("uses a wardrobe reference's own image unless it is hand-drawn", () => {
    const own = (image_path: string) => one({ scene_id: 'EP01_SC05', characters: [{ name: '甲_EP01_SC03_EP01_SC08', image_path }] });
    expect(characterImageOfShot(own('assets/custom/甲_EP01_SC03_EP01_SC08.png'), '甲', context())).toMatchObject({
      path: 'assets/custom/甲_EP01_SC03_EP01_SC08.png',
      reference_subtype: '换装三视图',
      wardrobe_base_role_name: '甲',
    });
    // A hand-drawn one gives way to the wardrobe image the rules find.
    expect(characterImageOfShot(own('assets/wardrobe/EP01/handdraw/甲.png'), '甲', context())).toMatchObject({
      path: 'assets/wardrobe/EP01/甲_EP01_SC03_EP01_SC08.png',
    });
  });

  it('follows the reference-image mode', () => {
    const shot = one({ scene_id: 'EP01_SC01', characters: ['乙', '丙'] });
    expect(characterImageOfShot(shot, '乙', context())).toMatchObject({
      path: 'assets/characters/multi-view/乙.png',
      reference_subtype: '角色三视图',
    });
    // Only turnarounds: nothing in main-only mode.
    expect(characterImageOfShot(shot, '乙', context({ referenceImageMode: 'main_only' }))).toBeNull();
    expect(characterImageOfShot(shot, '丙', context({ referenceImageMode: 'main_only' }))).toMatchObject({
      path: 'assets/characters/丙.png',
      reference_subtype: '角色主图',
    });
  });

  it("falls back to the shot's own image only when its path is a main image or turnaround", () => {
    const shot = one({
      scene_id: 'EP01_SC01',
      characters: [
        { name: '戊', image_path: 'assets/characters/戊_三视图.png' },
        { name: '己', image_path: 'assets/characters/videos/己.png' },
      ],
    });
    expect(characterImageOfShot(shot, '戊', context())).toMatchObject({
      path: 'assets/characters/戊_三视图.png',
      reference_subtype: '角色三视图',
    });
    expect(characterImageOfShot(shot, '己', context())).toBeNull();
  });
});

describe('speaking role of a shot', () => {
  const names = ['甲', '甲乙', '丙'];
  it.each([
    ['旁白 with a line gives the narrator role', '旁白', '你好', ['讲述人'], '讲述人'],
    ['旁白 without a line gives nobody', '旁白', '无', ['讲述人'], ''],
    ['NARRATOR in any case', 'NARRATOR', 'hi', ['讲述人'], '讲述人'],
    ['an instruction naming a narrator role', '讲述人', 'hi', ['讲述人'], '讲述人'],
    ['旁白 without narrator roles gives nobody', '旁白', '你好', [], ''],
    ['the longest contained name', '甲乙低声说', '走吧', [], '甲乙'],
    ['a labelled speaker cut before its note', '说话者：丁（低声）', '走吧', [], '丁'],
    ['speaker: in English', 'Speaker: Tom, softly', 'go', [], 'Tom'],
    ['a wardrobe name reduced to its role', '戊_EP01_SC01_EP01_SC09', '走吧', [], '戊'],
    ['no dialogue', '甲', 'No Dialogue', [], ''],
    ['an empty instruction', '', '走吧', [], ''],
  ])('%s', (_, narratorInstructions, voiceContent, narratorRoles, expected) => {
    expect(speakingRoleOfShot({ narratorInstructions, voiceContent }, names, { narratorRoles })).toBe(expected);
  });

  it('说话者：甲（低声） gives 甲 when no name of the group matches', () => {
    expect(speakingRoleOfShot({ narratorInstructions: '说话者：甲（低声）', voiceContent: '嗯' }, ['乙'], { narratorRoles: [] })).toBe(
      '甲',
    );
  });
});

describe('missing reference lines', () => {
  const shots = shotsOf([
    { scene_id: 'EP01_SC01', sets: ['客厅', '厨房'], props: ['钥匙', '灯', '灯'], characters: ['丙', '庚', '讲述人', '辛'] },
    { scene_id: 'EP01_SC02', sets: [{ name: '卧室', image_path: 'assets/scene/卧室_new.png' }], characters: ['甲_EP01_SC03_EP01_SC08'] },
    { scene_id: 'EP01_SC03', characters: [{ name: '壬', image_path: '../outside/壬.png', reference_subtype: '角色主图' }] },
  ]);
  const ctx = context({
    narratorRoles: ['讲述人'],
    ignores: { character: new Set(['辛']), scene: new Set(), prop: new Set() },
    index: { filesByDir: { ...INDEX.filesByDir, 'assets/scene': ['scene_客厅.png', '卧室_new.png'] } },
  });

  it('lists per shot the scenes, props and characters without pictures', () => {
    expect(missingReferenceLines(shots, ctx, 'zh')).toEqual([
      '分镜 EP01_SC01 缺少参考图：场景（厨房） 道具（灯） 角色（庚）',
      '分镜 EP01_SC03 缺少参考图：角色（壬）',
    ]);
    expect(missingReferenceLines(shots.slice(0, 1), ctx, 'en')).toEqual([
      'Shot EP01_SC01 is missing references: Scene (厨房) Prop (灯) Character (庚)',
    ]);
  });
});

describe('paths from storyboards and the clip index stay in the project', () => {
  const shots = shotsOf(
    [
      {
        scene_number: 'ep1_sc2',
        characters: [
          { name: '甲', image_path: '../../secret/甲.png' },
          { name: '乙', imagePath: '/etc/乙.png' },
          { name: '丙', path: `${PROJECT}\\assets\\characters\\丙.png` },
          { image_path: 'https://cdn.example/丁.png' },
        ],
      },
      { scene_id: 'EP01_SC03a', duration: -2 },
    ],
    { EP1_SC2: '/tmp/elsewhere.mp4', EP01_SC01: 'output/videos/EP01_SC01.mp4' },
  );

  it('keeps only project and web paths, and reads ids by the shot-id rule', () => {
    // A whole id is kept (upper-cased); any other text is read by its first digit run.
    expect(shots.map((s) => s.sceneId)).toEqual(['EP1_SC2', 'EP01_SC01']);
    expect(shots[0].assetRefs.map((r) => [r.name, r.paths])).toEqual([
      ['甲', []],
      ['乙', []],
      ['丙', [`${PROJECT}\\assets\\characters\\丙.png`]],
      ['丁.png', ['https://cdn.example/丁.png']],
    ]);
    expect(shots.map((s) => s.videoPath)).toEqual(['', 'output/videos/EP01_SC01.mp4']);
    expect(shots[1].duration).toBe(0);
  });

  it('never previews or counts an outside path', () => {
    const ref = {
      kind: 'character',
      name: '壬',
      paths: ['../x/壬.png', '/etc/壬.png'],
      mediaType: 'image' as const,
      subtype: '角色主图',
      requiresAsset: true,
    };
    const preview = previewPathsOfReference(PROJECT, ref, { filesByDir: { '../x': ['壬.png'] } });
    expect(preview.shown).toEqual([`${PROJECT}/assets/characters/壬.png`]);
    expect(preview.shown.join()).not.toContain('..');
    expect(referenceIsMissing(PROJECT, ref, INDEX)).toBe(true);
    const found = { ...ref, name: '丙', paths: [`${PROJECT}/assets/characters/丙.png`] };
    expect(referenceIsMissing(PROJECT, found, { filesByDir: { 'assets/characters': ['丙.PNG'] } })).toBe(false);
  });

  it.each([
    ['an absolute path inside the project as it is', `${PROJECT}/output/videos/a.mp4`, [`${PROJECT}/output/videos/a.mp4`]],
    ['a path outside the project is replaced', '/tmp/EP01_SC02.mp4', ['output/videos/EP01_SC02.mp4']],
    ['a climbing path is replaced', 'output/../../x.mp4', ['output/videos/EP01_SC02.mp4']],
    ['a bare name under output/videos', 'clip.mp4', ['output/videos/clip.mp4', 'output/videos/EP01_SC02.mp4']],
    [
      'moved under output/videos',
      'old/videos/sub/c.mp4',
      ['output/videos/sub/c.mp4', 'old/videos/sub/c.mp4', 'output/videos/EP01_SC02.mp4'],
    ],
    ['nothing stored', '', ['output/videos/EP01_SC02.mp4']],
  ])('clip path: %s', (_, stored, expected) => {
    expect(clipPathCandidates(PROJECT, 'EP01_SC02', stored)).toEqual(expected);
  });
});

describe('index references', () => {
  it("names each file after its stem without the folder's prefix or suffix", () => {
    const refs = indexReferences({
      filesByDir: {
        'assets/characters': ['乙_three_views.png', '丙.png', 'notes.txt'],
        'assets/characters/multi-view': ['乙_3view.png'],
        'assets/characters/videos': ['丙_local_voice_reference.mp4', '丙.png'],
        'assets/characters/voices': ['丙_from_ref_video.wav'],
        'assets/scenes': ['scene_客厅.png'],
        'assets/props': ['prop_钥匙.png'],
        'assets/wardrobe/EP02': ['甲_EP02_SC04_EP02_SC09.png', '杂项.png'],
        'assets/wardrobe/EP02/videos': ['甲_EP02_SC04_9_local_voice_reference.mp4'],
      },
    });
    expect(refs.map((r) => [r.kind, r.name, r.reference_subtype, r.media_type, r.requires_asset])).toEqual([
      ['character', '乙', '角色三视图', 'image', true],
      ['character', '丙', '角色主图', 'image', true],
      ['character', '乙', '角色三视图', 'image', true],
      ['character', '丙', '角色参考视频', 'video', true],
      ['character', '丙', '角色说话声音', 'audio', false],
      ['scene', '客厅', '', 'image', false],
      ['prop', '钥匙', '', 'image', false],
      ['character', '甲_EP02_SC04_EP02_SC09', '换装三视图', 'image', true],
      ['character', '甲_EP02_SC04_9', '换装参考视频', 'video', true],
    ]);
    expect(refs.at(-1)).toMatchObject({ voice_role_name: '甲', wardrobe_from_sc: 'EP02_SC04', wardrobe_to_sc: 'EP02_SC09' });
  });
});

describe('system and candidate references of a group', () => {
  const shots = shotsOf([
    {
      scene_id: 'EP01_SC05',
      characters: ['甲_EP01_SC03_EP01_SC08', '丙', '辛'],
      sets: ['客厅'],
      props: ['钥匙', '伞'],
      narrator_instructions: '丙',
      voice_content: '走吧',
    },
    { scene_id: 'EP01_SC06', characters: ['乙', '丙'], props: ['钥匙'], reference_images: [{ image_path: 'https://cdn.example/a.png' }] },
  ]);
  const ctx = context({
    voiceSources: { 丙: '参考视频音色' },
    ignores: { character: new Set(['辛']), scene: new Set(), prop: new Set(['伞']) },
  });

  it("gives each shot its character images, the speakers' voices, then scenes, props and pictures", () => {
    const refs = systemReferencesOfGroup(shots, ctx);
    expect(refs.map((r) => [r.kind, r.name, r.reference_subtype, r.path])).toEqual([
      ['character', '甲_EP01_SC03_EP01_SC08', '换装三视图', 'assets/wardrobe/EP01/甲_EP01_SC03_EP01_SC08.png'],
      ['character', '丙', '角色主图', 'assets/characters/丙.png'],
      ['character', '乙', '角色三视图', 'assets/characters/multi-view/乙.png'],
      ['character', '丙', '角色说话声音', 'assets/characters/voices/丙_from_ref_video.mp3'],
      ['scene', '客厅', '', 'assets/scene/scene_客厅.png'],
      ['prop', '钥匙', '', 'assets/props/prop_钥匙.png'],
      ['other', 'a.png', '', 'https://cdn.example/a.png'],
    ]);
    expect(refs[3]).toMatchObject({ media_type: 'audio', requires_asset: false, voice_source: '参考视频音色' });
  });

  it('hands the character images and speakers to the selection', () => {
    const refs = systemReferencesOfGroup(shots, ctx, (characters, speakers) => characters.filter((c) => speakers.has(c.name)));
    expect(refs.filter((r) => r.kind === 'character').map((r) => r.reference_subtype)).toEqual(['角色主图', '角色说话声音']);
  });

  it('offers the role files of the index and drops paths outside the project', () => {
    const inUse = [
      { ...systemReferencesOfGroup(shots, ctx)[1], voice_source: '音色文件' },
      {
        kind: 'prop' as const,
        name: '偷',
        path: '../other/偷.png',
        reference_subtype: '',
        media_type: 'image' as const,
        reference_media_type: 'image' as const,
        requires_asset: false,
      },
    ];
    const refs = candidateReferencesOfGroup(PROJECT, inUse, systemReferencesOfGroup(shots, ctx), INDEX);
    expect(refs.every((r) => r.path.startsWith(`${PROJECT}/`) || r.path.startsWith('https://'))).toBe(true);
    expect(refs.some((r) => r.name === '偷')).toBe(false);
    // The index adds 丙's voice, carrying the voice source of 丙's first reference that has one.
    const voice = candidateReferencesOfGroup(PROJECT, inUse, [], INDEX).find((r) => r.name === '丙' && r.media_type === 'audio');
    expect(voice).toMatchObject({
      path: `${PROJECT}/assets/characters/voices/丙_from_ref_video.mp3`,
      voice_source: '音色文件',
      requires_asset: false,
    });
    expect(refs.filter((r) => r.name === '乙').map((r) => r.path)).toEqual([`${PROJECT}/assets/characters/multi-view/乙.png`]);
    // The offer is in the normal form: one entry per media type and path, tokens numbered per type.
    const images = refs.filter((r) => r.media_type === 'image').map((r) => r.image_token);
    expect(images).toEqual(images.map((_, i) => `image_${i + 1}`));
  });

  it('offers the index files as further choices, none in use twice', () => {
    const inUse = systemReferencesOfGroup(shots, ctx).slice(0, 1);
    const choices = furtherReferenceChoices(PROJECT, candidateReferencesOfGroup(PROJECT, inUse, [], INDEX), INDEX, inUse);
    const paths = choices.map((r) => r.path);
    expect(paths).not.toContain(`${PROJECT}/assets/wardrobe/EP01/甲_EP01_SC03_EP01_SC08.png`);
    expect(paths).toContain(`${PROJECT}/assets/props/钥匙.jpg`);
    expect(new Set(paths).size).toBe(paths.length);
  });
});

describe('loading context readers', () => {
  it('reads voice sources under the mapping key or from the whole object', () => {
    const nested = { character_voice_mapping: { Tom: { voice_source: '音色文件' }, 丙: '参考视频音色', 空: {} } };
    expect(voiceSourcesOf(nested)).toEqual({ Tom: '音色文件', tom: '音色文件', 丙: '参考视频音色' });
    expect(voiceSourcesOf({ 甲: { voice_source: 'quorvel音色' } })).toEqual({ 甲: 'quorvel音色' });
    expect(voiceSourcesOf([])).toEqual({});
  });

  it('reads the system narrator roles of the character list', () => {
    const characters = [
      { name: '讲述人', is_system_narrator: true },
      { name: '甲', is_system_narrator: 'true' },
      { name: '讲述人_EP01_SC01_EP01_SC02', is_system_narrator: true },
    ];
    expect(narratorRolesOf(characters)).toEqual(['讲述人']);
  });

  it('places a video thumbnail beside the video', () => {
    expect(videoThumbnailPath('assets/characters/videos/丙.mp4')).toBe('assets/characters/videos/.thumbnails/丙_media_thumb.jpg');
    expect(videoThumbnailPath('assets/x/.mp4')).toBe('assets/x/.thumbnails/video_media_thumb.jpg');
  });
});
