import { describe, expect, it } from 'vitest';
import type { AssetFileIndex } from '../../../groups';
import { collectSceneReferences, mergeSavedReferences, type SupplementReferenceContext, type SupplementShotInput } from './collect';
import { buildSupplementPrompt, mergeReferenceLine, SUPPLEMENT_REQUIREMENTS } from './prompt';
import {
  baseNameOf,
  kindLabelCn,
  kindLabelIn,
  readReference,
  serialiseReference,
  shownReferenceLabel,
  type SupplementReference,
} from './references';

const PROJECT = '/home/u/proj';

const index: AssetFileIndex = {
  filesByDir: {
    'assets/characters': ['Lin.png', 'Mei.png', 'Bo.png'],
    'assets/characters/multi-view': ['Lin_three_view.png'],
    'assets/characters/videos': ['Mei.mp4'],
    'assets/characters/voices': ['Mei.mp3', 'Lin_from_ref_video.wav', 'Narr.mp3'],
    'assets/wardrobe/EP01': ['Lin_EP01_SC01_EP01_SC03.png'],
    'assets/wardrobe/EP01/handdraw': ['Bo_EP01_SC01_EP01_SC05.png'],
    'assets/prop': ['prop_Sword.png'],
  },
};

const ctx = (over: Partial<SupplementReferenceContext> = {}): SupplementReferenceContext => ({
  projectPath: PROJECT,
  index,
  voiceSources: { Mei: '参考视频音色' },
  wardrobeSpans: [],
  referenceImageMode: '',
  ...over,
});
const shot = (sceneId: string, data: Record<string, unknown>): SupplementShotInput => ({ sceneId, data });

describe('names and labels', () => {
  it.each([
    ['assets/x/scene_Hall.png', 'Hall'],
    ['a/props-Sword_png.png', 'Sword'],
    ['a/Lin.mp4.mp4', 'Lin'],
  ])('base name of %s is %s', (path, base) => expect(baseNameOf(path)).toBe(base));

  it.each([
    [{ source: 'uploaded', kind: 'other', mediaType: 'video', referenceSubtype: '' }, '视频', '视频'],
    [{ source: 'scene_reference', kind: 'character', mediaType: 'audio', referenceSubtype: '' }, '角色音频', 'Character audio'],
    [
      { source: 'scene_reference', kind: 'character', mediaType: 'image', referenceSubtype: '换装三视图' },
      '角色换装',
      'Character wardrobe',
    ],
    [
      { source: 'scene_reference', kind: 'character', mediaType: 'image', referenceSubtype: '角色三视图' },
      '角色三视图',
      'Character turnaround',
    ],
    [{ source: 'scene_reference', kind: 'character', mediaType: 'image', referenceSubtype: '角色手绘图' }, '角色手绘图', '角色手绘图'],
    [
      { source: 'scene_reference', kind: 'character', mediaType: 'image', referenceSubtype: '角色参考视频' },
      '角色参考视频',
      'Character reference video',
    ],
    [{ source: 'project_reference', kind: 'prop', mediaType: 'image', referenceSubtype: '' }, '道具', 'Prop'],
    [{ source: 'project_reference', kind: 'other', mediaType: 'audio', referenceSubtype: '' }, '音频', '音频'],
  ] as const)('category of %o', (item, cn, en) => {
    expect(kindLabelCn(item)).toBe(cn);
    expect(kindLabelIn(cn, 'en')).toBe(en);
  });
});

describe('labels as shown', () => {
  it.each([
    [{ kindCn: '角色三视图', label: '角色三视图 · 林晚 · SC01' }, 'zh', '角色三视图 · 林晚 · SC01'],
    [{ kindCn: '角色三视图', label: '角色三视图 · 林晚 · SC01' }, 'en', 'Character turnaround · 林晚 · SC01'],
    [{ kindCn: '场景', label: '场景 · 书房' }, 'en', 'Scene · 书房'],
    // A label without its category in front, and a category without an English form, stay as stored.
    [{ kindCn: '角色', label: '林晚' }, 'en', '林晚'],
    [{ kindCn: '角色手绘图', label: '角色手绘图 · 林晚' }, 'en', '角色手绘图 · 林晚'],
  ] as const)('%o in %s', (item, language, shown) => {
    expect(shownReferenceLabel(item, language)).toBe(shown);
  });
});

describe('stored references', () => {
  it('reads missing keys with their defaults and refuses paths outside the project', () => {
    const audio = readReference(
      { path: 'assets/characters/voices/Mei.mp3', kind: 'character', requires_asset: true, asset_cached: true },
      PROJECT,
    )!;
    expect(audio).toMatchObject({
      source: 'project_reference',
      selected: true,
      mediaType: 'audio',
      requiresAsset: false,
      assetCached: false,
    });
    expect(readReference({ path: '/etc/passwd' }, PROJECT)).toBeNull();
    expect(readReference({ path: '../other/a.png' }, PROJECT)).toBeNull();
    expect(readReference({ path: 'https://x.test/a.png' }, PROJECT)?.path).toBe('https://x.test/a.png');
  });

  it('round-trips with project-relative paths and id', () => {
    const [item] = collectSceneReferences(
      [shot('EP01_SC02', { props: [{ name: 'Sword', image_path: `${PROJECT}/assets/prop/prop_Sword.png` }] })],
      ctx(),
    );
    const stored = serialiseReference(
      { ...item, refId: `project|${PROJECT}/assets/prop/prop_Sword.png`, path: `${PROJECT}/assets/prop/prop_Sword.png` },
      PROJECT,
    );
    expect(stored).toMatchObject({
      ref_id: 'project|assets/prop/prop_Sword.png',
      path: 'assets/prop/prop_Sword.png',
      reference_media_type: 'image',
    });
    expect(readReference(stored, PROJECT)).toMatchObject({ ...item, refId: 'project|assets/prop/prop_Sword.png' });
  });
});

const pictureOf = (refs: SupplementReference[], role: string) => refs.find((r) => r.kind === 'character' && r.voiceRoleName === role);

describe('automatic references', () => {
  it.each([
    ['turnaround before main image', 'Lin', 'EP01_SC09', '', 'assets/characters/multi-view/Lin_three_view.png', '角色三视图'],
    ['main image only mode', 'Lin', 'EP01_SC09', 'main_only', 'assets/characters/Lin.png', '角色主图'],
    ['reference-video voice without wardrobe', 'Mei', 'EP01_SC09', '', 'assets/characters/videos/Mei.mp4', '角色参考视频'],
    ['wardrobe range with plain image', 'Lin', 'EP01_SC02', '', 'assets/wardrobe/EP01/Lin_EP01_SC01_EP01_SC03.png', '换装三视图'],
    [
      'wardrobe range with hand drawing only',
      'Bo',
      'EP01_SC04',
      '',
      'assets/wardrobe/EP01/handdraw/Bo_EP01_SC01_EP01_SC05.png',
      '换装手绘图',
    ],
  ])('%s', (_, role, sceneId, mode, path, subtype) => {
    const spans = [
      { roleName: 'Lin', fromSc: 'EP01_SC01', toSc: 'EP01_SC03', partNum: 1 },
      { roleName: 'Bo', fromSc: 'EP01_SC01', toSc: 'EP01_SC05', partNum: 1 },
    ];
    const refs = collectSceneReferences([shot(sceneId, { characters: [role] })], ctx({ referenceImageMode: mode, wardrobeSpans: spans }));
    expect(pictureOf(refs, role)).toMatchObject({ path, referenceSubtype: subtype, requiresAsset: true });
    expect(refs.some((r) => r.mediaType === 'audio')).toBe(false);
  });

  it.each([
    [
      'a wardrobe name with only a hand drawing',
      'Bo_EP01_SC01_EP01_SC05',
      'assets/wardrobe/EP01/handdraw/Bo_EP01_SC01_EP01_SC05.png',
      '换装手绘图',
    ],
    ['a wardrobe name with a plain image', 'Lin_EP01_SC01_EP01_SC03', 'assets/wardrobe/EP01/Lin_EP01_SC01_EP01_SC03.png', '换装三视图'],
    [
      'a wardrobe path with its own subtype',
      { name: 'Bo', path: 'assets/wardrobe/EP02/handdraw/Bo_x.png', reference_subtype: '换装手绘稿' },
      'assets/wardrobe/EP02/handdraw/Bo_x.png',
      '换装手绘稿',
    ],
  ])('a shot entry naming %s', (_, entry, path, subtype) => {
    const refs = collectSceneReferences([shot('EP01_SC02', { characters: [entry] })], ctx());
    expect(refs).toEqual([expect.objectContaining({ path, referenceSubtype: subtype, kindCn: '角色换装', requiresAsset: true })]);
  });

  it('merges one prop named by two shots and links both', () => {
    const refs = collectSceneReferences([shot('EP01_SC02', { props: ['Sword'] }), shot('EP01_SC01', { prop: [{ name: 'Sword' }] })], ctx());
    expect(refs).toHaveLength(1);
    expect(refs[0]).toMatchObject({ linkedSceneIds: ['EP01_SC01', 'EP01_SC02'], label: '道具 · Sword · SC01 SC02', requiresAsset: false });
  });

  it('adds the narrator voice outside the whitelist area, none for voice type 无', () => {
    const refs = collectSceneReferences([shot('EP01_SC01', { narrator_instructions: '旁白、Narr' })], ctx());
    expect(refs).toEqual([
      expect.objectContaining({ kind: 'character', mediaType: 'audio', name: 'Narr', requiresAsset: false, kindCn: '角色音频' }),
    ]);
    expect(collectSceneReferences([shot('EP01_SC01', { narrator_instructions: 'Narr', voice_type: '无' })], ctx())).toEqual([]);
  });

  it('uses only paths a record may lead to', () => {
    const refs = collectSceneReferences(
      [
        shot('EP01_SC01', {
          reference_images: ['/etc/hosts.png', '../x.png', 'assets/ok.png'],
          props: [{ name: 'Cup', path: '/tmp/cup.png' }],
        }),
      ],
      ctx(),
    );
    expect(refs.map((r) => r.path)).toEqual(['assets/ok.png']);
  });

  it('keeps a shot’s own character item only for its characters', () => {
    const refs = collectSceneReferences(
      [
        shot('EP01_SC01', {
          characters: ['Lin'],
          references: [
            { kind: 'character', name: 'Zed', path: 'a/Zed.png' },
            { kind: 'character', name: 'Lin', path: 'a/Lin2.png' },
          ],
        }),
      ],
      ctx(),
    );
    expect(refs.map((r) => r.path)).toEqual(['assets/characters/multi-view/Lin_three_view.png', 'a/Lin2.png']);
  });
});

describe('merging saved references', () => {
  it('drops characters no longer in the shots and appends missing character audio', () => {
    const shots = [shot('EP01_SC01', { characters: ['Lin'] })];
    const old = collectSceneReferences([shot('EP01_SC01', { characters: ['Bo'] })], ctx())[0];
    const upload = { ...old, refId: 'upload|1|a.png', kind: 'other' as const, source: 'uploaded' as const };
    const automatic = [
      ...collectSceneReferences(shots, ctx()),
      {
        ...old,
        refId: 'scene-auto|x',
        name: 'Lin',
        voiceRoleName: 'Lin',
        mediaType: 'audio' as const,
        path: 'assets/characters/voices/Lin_from_ref_video.wav',
      },
    ];
    const merged = mergeSavedReferences([old, upload], automatic, shots, PROJECT);
    expect(merged.map((r) => r.refId)).toEqual(['upload|1|a.png', 'scene-auto|x']);
  });
});

describe('prompt', () => {
  const refs = collectSceneReferences([shot('EP01_SC01', { characters: ['Mei'], props: ['Sword'] })], ctx());

  it('builds the default prompt with the reference line first', () => {
    const text = buildSupplementPrompt(
      { style: { name: 'Ink' } },
      [{ scene_number: 1, duration: 0, voice_content_translate: 'x', a: 1 }],
      refs,
      'zh',
    );
    const lines = text.split('\n');
    expect(lines[0]).toBe(
      '参考信息说明：视频 1 是（角色参考视频：Mei，文件名：Mei.mp4）；图片 1 是（道具：Sword，文件名：prop_Sword.png）',
    );
    expect(lines[1]).toMatch(/^不要字幕，不要背景音乐，人物说话音色/);
    expect(lines[2]).toBe('画面风格：Ink');
    expect(lines[3]).toBe(SUPPLEMENT_REQUIREMENTS.zh);
    expect(JSON.parse(lines.slice(4).join('\n'))).toEqual({ scene_number: 1, duration: 0, a: 1 });
  });

  it('fills a shot without a translation from its fields, duration at least 1', () => {
    const text = buildSupplementPrompt({}, [{ scene_title: 'T' }, { duration: 3 }], [], 'en');
    const shots = JSON.parse(text.slice(text.indexOf('['))) as Record<string, unknown>[];
    expect(shots.map((s) => s.duration)).toEqual([1, 3]);
    expect(Object.keys(shots[0])).toContain('video_description');
  });

  it.each([
    ['over an old 参考图说明 line', `a\n参考图说明：图1\nb\nReference info: x`, 'a\nLINE\nb'],
    ['no line yet', 'a\nb', 'LINE\na\nb'],
  ])('merges %s', (_, prompt, expected) => {
    const line = mergeReferenceLine('', refs, 'en');
    expect(line).toBe(
      'Reference info: Video 1 is (Character reference video: Mei, File name: Mei.mp4); Image 1 is (Prop: Sword, File name: prop_Sword.png)',
    );
    expect(mergeReferenceLine(prompt, refs, 'en')).toBe(expected.replace('LINE', line));
  });

  it.each([
    [
      'zh',
      '参考信息说明：图片 1 是（用户上传图片，文件名：shot.png）；音频 1 是（场景：Hall，文件名：hall.mp3）；视频 1 是（参考文件：clip，文件名：clip.mp4）',
    ],
    [
      'en',
      'Reference info: Image 1 is (User uploaded image, File name: shot.png); Audio 1 is (Scene: Hall, File name: hall.mp3); Video 1 is (Reference file: clip, File name: clip.mp4)',
    ],
  ] as const)('names uploads by their label and other items by kind (%s)', (language, expected) => {
    const base = refs[0];
    const items: SupplementReference[] = [
      { ...base, source: 'uploaded', kind: 'other', mediaType: 'image', label: '图片 · shot.png', path: 'assets/script/refs/1_0_shot.png' },
      { ...base, kind: 'scene', name: 'Hall', mediaType: 'audio', path: 'a/hall.mp3' },
      { ...base, kind: 'other', kindCn: '', name: 'clip', mediaType: 'video', path: 'a/clip.mp4' },
    ];
    expect(mergeReferenceLine('', items, language)).toBe(expected);
  });

  it('removes the lines for no references and brings the requirements to the interface language', () => {
    expect(mergeReferenceLine(`参考信息说明：x\n${SUPPLEMENT_REQUIREMENTS.zh}`, [], 'en')).toBe(SUPPLEMENT_REQUIREMENTS.en);
  });

  it('rewrites the line when an image moves between areas, numbering unchanged', () => {
    const moved = refs.map((r) => (r.kind === 'prop' ? { ...r, requiresAsset: true } : r));
    expect(mergeReferenceLine(mergeReferenceLine('x', refs, 'zh'), moved, 'zh')).toBe(mergeReferenceLine('x', refs, 'zh'));
  });
});
