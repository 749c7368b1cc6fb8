import { describe, expect, it } from 'vitest';
import type { AssetRecord } from '../../assets';
import {
  pictureFile,
  voiceMappingOf,
  referenceVideoFile,
  voiceAssetFile,
  wardrobeRanges,
  type AssetFile,
  type AssetLists,
  type IgnoreSets,
} from './matching';
import {
  assetGroupLabel,
  candidateEpisodeText,
  candidateSceneCount,
  episodeAssetView,
  missingPictures,
  missingPictureSummary,
  missingPicturesLine,
  selectableAssets,
  shotCurrentReferences,
  shotReferenceRows,
  type ReferenceFacts,
  type ReferenceRow,
} from './references';
import type { ShotRecord } from './shots';

const shot = (sceneId: string, fields: Partial<ShotRecord> = {}): ShotRecord => ({
  partNum: Number(/^EP(\d+)/.exec(sceneId)?.[1] ?? 0),
  sceneId,
  title: sceneId,
  duration: 0,
  spatialAnchor: '',
  sceneDescription: '',
  videoDescription: '',
  envDesc: '',
  narratorInstructions: '',
  voiceSpeaker: '',
  voiceType: '无',
  emotion: '',
  voiceContent: '',
  voiceContentTranslate: '',
  soundEffects: '',
  characters: [],
  scenes: [],
  props: [],
  ...fields,
});

const noIgnores = (): IgnoreSets => ({ character: new Set(), scene: new Set(), prop: new Set() });
const ignoring = (kind: keyof IgnoreSets, ...names: string[]): IgnoreSets => ({ ...noIgnores(), [kind]: new Set(names) });

const manual: AssetRecord = { manual_reference_upload_required: true };
const lists: AssetLists = {
  characters: [{ name: '林月', description: '长发' }, { name: '周叔' }, { name: '陈默', ...manual }, { name: '阿强' }],
  scenes: [
    { name: '茶馆', group: '古镇' },
    { name: '码头', reference_input_mode: 'manual_upload' },
  ],
  props: [{ name: '怀表' }],
};

const wardrobes = wardrobeRanges(1, [
  { name: '林月', from_sc: 'EP01_SC03', to_sc: 'EP01_SC09', clothing: '风衣', redesign_reason: '下雨' },
]);
const OUTFIT = '林月_EP01_SC03_EP01_SC09';

const facts = (overrides: Partial<ReferenceFacts> = {}): ReferenceFacts => ({
  lists,
  pictures: [],
  videos: [],
  voices: [],
  voiceMapping: {},
  ignores: noIgnores(),
  wardrobes: [],
  mainOnly: false,
  ...overrides,
});

// A row reduced to what a test compares.
const brief = (row: ReferenceRow) => ({
  id: row.id,
  picture: row.imageAsset?.name,
  video: row.videoAsset?.name,
  voice: row.voiceAsset?.name,
  hint: row.missingHint,
  action:
    row.action && (row.action.type === 'asset-image' ? `${row.action.imageKind}:${row.action.label}` : `wardrobe:${row.action.label}`),
});

describe('character rows', () => {
  const turnaround = pictureFile('角色三视图', 'assets/characters/multi-view/林月_three_view.png');
  const main = pictureFile('角色', 'assets/characters/林月.png');
  const video = referenceVideoFile('assets/characters/videos/林月.mp4');

  it.each([
    ['turnaround, normal project', [turnaround], [], false, { picture: '林月_three_view' }],
    ['turnaround, main-picture-only project', [turnaround], [], true, { hint: '缺少角色主图', action: 'character:生角色图' }],
    ['main picture, main-picture-only project', [turnaround, main], [], true, { picture: '林月' }],
    [
      'main picture only, normal project',
      [main],
      [],
      false,
      { picture: '林月', hint: '缺少角色三视图', action: 'three-view:生角色三视图' },
    ],
    ['nothing, normal project', [], [], false, { hint: '缺少角色主图', action: 'character:生角色主图' }],
    ['a reference video stands in for pictures', [main], [video], false, { video: '林月' }],
    ['a reference video in a main-picture-only project', [], [video], true, { video: '林月' }],
  ])('%s', (_, pictures, videos, mainOnly, expected) => {
    const rows = shotReferenceRows(shot('EP01_SC01', { characters: ['林月'] }), facts({ pictures, videos, mainOnly }));
    expect(rows.map(brief)).toEqual([{ id: 'character:林月', ...expected }]);
  });

  it.each([
    ['not listed', '阿哲', noIgnores(), '未加入资产库'],
    ['listed for a manual upload', '陈默', noIgnores(), '已添加未设计'],
    ['listed only in another case', 'ALEX', noIgnores(), '未加入资产库'],
  ])('%s: hint without an action', (_, name, ignores, hint) => {
    const rows = shotReferenceRows(shot('EP01_SC01', { characters: [name] }), facts({ ignores }));
    expect(rows.map(brief)).toEqual([{ id: `character:${name.toLowerCase()}`, hint }]);
  });

  it('the action carries the candidate of the name and its shot', () => {
    const [row] = shotReferenceRows(shot('EP01_SC04', { characters: ['林月'] }), facts());
    expect(row.action).toMatchObject({ type: 'asset-image', item: { kind: 'character', name: '林月', sceneNumbers: ['EP01_SC04'] } });
  });

  it('ignored characters and repeated names give no row of their own', () => {
    const rows = shotReferenceRows(
      shot('EP01_SC01', { characters: ['阿强', '林月', '林月', 'LIN', 'lin'] }),
      facts({ ignores: ignoring('character', '阿强') }),
    );
    expect(rows.map((r) => r.id)).toEqual(['character:林月', 'character:lin']);
  });
});

describe('outfit rows', () => {
  const outfitPicture = pictureFile('EP01换装', `assets/wardrobe/EP01/${OUTFIT}.jpg`);

  it.each([
    ['the shot names the character and its outfit', ['林月', OUTFIT], 'EP01_SC05', [`wardrobe:${OUTFIT.toLowerCase()}`], OUTFIT],
    ['the shot names the character inside the range', ['林月'], 'EP01_SC03', [`wardrobe:${OUTFIT.toLowerCase()}`], '林月'],
    ['the shot names the outfit alone', [OUTFIT], 'EP01_SC09', [`wardrobe:${OUTFIT.toLowerCase()}`], OUTFIT],
    ['the shot lies after the range', ['林月'], 'EP01_SC10', ['character:林月'], '林月'],
    ['the same shot number of another episode', ['林月'], 'EP02_SC05', ['character:林月'], '林月'],
  ])('%s', (_, characters, sceneId, ids, referenceName) => {
    const rows = shotReferenceRows(shot(sceneId, { characters }), facts({ wardrobes, pictures: [outfitPicture] }));
    expect(rows.map((r) => r.id)).toEqual(ids);
    expect(rows[0].referenceName).toBe(referenceName);
  });

  it('an outfit row shows its picture, or offers to draw it for its episode', () => {
    const named = shot('EP01_SC05', { characters: ['林月', OUTFIT] });
    const [drawn] = shotReferenceRows(named, facts({ wardrobes, pictures: [outfitPicture] }));
    expect(drawn).toMatchObject({ kindLabel: '换装', displayName: '林月 EP01_SC03-EP01_SC09', imageAsset: outfitPicture });
    expect(drawn.missingHint).toBeUndefined();
    const [missing] = shotReferenceRows(named, facts({ wardrobes }));
    expect(missing).toMatchObject({ missingHint: '缺少换装图', action: { type: 'wardrobe-image', label: '生换装图', partNumbers: [1] } });
  });

  it('an ignored role hides its outfit too', () => {
    const rows = shotReferenceRows(
      shot('EP01_SC05', { characters: ['林月', OUTFIT] }),
      facts({ wardrobes, ignores: ignoring('character', '林月') }),
    );
    expect(rows).toEqual([]);
  });
});

describe('the narrator voice', () => {
  const voices = [
    voiceAssetFile('assets/characters/voices/林月.wav'),
    voiceAssetFile('assets/characters/voices/周叔_from_ref_video.wav'),
    voiceAssetFile('assets/characters/voices/Lin  Yue.wav'),
  ];
  const voiceMapping = voiceMappingOf({
    character_voice_mapping: { 林月: { voice_source: '音色文件' }, 周叔: { voice_source: '参考视频音色' }, 陈默: '沉稳男声' },
  });
  const speaking = (narrator: string, characters: string[], voiceType = '画外音') =>
    shot('EP01_SC01', { narratorInstructions: narrator, voiceType, characters });

  it.each([
    [
      'on the first row of the narrator',
      speaking('林月', ['林月', '周叔']),
      [
        ['character:林月', '林月'],
        ['character:周叔', undefined],
      ],
    ],
    [
      'after skipping "旁白" and "narrator"',
      speaking('旁白、Narrator，林月', ['周叔', '林月']),
      [
        ['character:周叔', undefined],
        ['character:林月', '林月'],
      ],
    ],
    [
      'on a row of its own when the narrator is not in the shot',
      speaking('周叔', ['林月']),
      [
        ['character:林月', undefined],
        ['voice:周叔', '周叔_from_ref_video'],
      ],
    ],
    [
      'once, on the first of two rows of one identity',
      speaking(' lin  yue ', ['Lin Yue', 'lin  yue']),
      [
        ['character:lin yue', 'Lin  Yue'],
        ['character:lin  yue', undefined],
      ],
    ],
    [
      'on the outfit the narrator wears',
      shot('EP01_SC05', { narratorInstructions: '林月', voiceType: '张嘴说话', characters: ['林月'] }),
      [[`wardrobe:${OUTFIT.toLowerCase()}`, '林月']],
    ],
    ['nowhere for a library voice', speaking('陈默', ['陈默']), [['character:陈默', undefined]]],
    ['nowhere when nobody speaks', speaking('林月', ['林月'], '无'), [['character:林月', undefined]]],
    ['nowhere when the voice type is none', speaking('林月', [], 'none'), []],
  ])('%s', (_, theShot, expected) => {
    const rows = shotReferenceRows(theShot, facts({ voices, voiceMapping, wardrobes }));
    expect(rows.map((r) => [r.id, r.voiceAsset?.name])).toEqual(expected);
  });

  it('an ignored narrator keeps its voice on a row of its own', () => {
    const rows = shotReferenceRows(speaking('林月', ['林月']), facts({ voices, voiceMapping, ignores: ignoring('character', '林月') }));
    expect(rows.map((r) => [r.id, r.voiceAsset?.name])).toEqual([['voice:林月', '林月']]);
  });

  it('the voice-only row is marked so', () => {
    const [, row] = shotReferenceRows(speaking('周叔', ['林月']), facts({ voices, voiceMapping }));
    expect(row).toMatchObject({ kindLabel: '音色', displayName: '周叔', voiceOnly: true, referenceKind: 'character' });
  });
});

describe('scene and prop rows', () => {
  const pictures = [pictureFile('场景', 'assets/scene/scene_茶馆.png'), pictureFile('角色', 'assets/characters/怀表.png')];

  it('picture, hint and action per name', () => {
    const theShot = shot('EP01_SC01', { scenes: ['茶馆', '码头', '天台', '茶馆'], props: ['怀表', '钥匙'] });
    expect(shotReferenceRows(theShot, facts({ pictures })).map(brief)).toEqual([
      { id: 'scene:茶馆', picture: 'scene_茶馆' },
      { id: 'scene:码头', hint: '已添加未设计' },
      { id: 'scene:天台', hint: '未加入资产库' },
      // A character picture of the same name does not fit a prop.
      { id: 'prop:怀表', hint: '缺少道具图', action: 'prop:生道具图' },
      { id: 'prop:钥匙', hint: '未加入资产库' },
    ]);
  });

  it('a listed scene without a picture offers its picture', () => {
    const [row] = shotReferenceRows(shot('EP01_SC01', { scenes: ['茶馆'] }), facts());
    expect(brief(row)).toEqual({ id: 'scene:茶馆', hint: '缺少场景图', action: 'scene:生场景图' });
  });

  it('ignored names give no row', () => {
    const rows = shotReferenceRows(shot('EP01_SC01', { scenes: ['茶馆'], props: ['怀表'] }), facts({ ignores: ignoring('prop', '怀表') }));
    expect(rows.map((r) => r.id)).toEqual(['scene:茶馆']);
  });
});

describe('selectable assets', () => {
  const pictures: AssetFile[] = [
    pictureFile('场景', 'assets/scene/scene_茶馆.png'),
    pictureFile('环境', 'assets/env/山路_three_view.png'),
    pictureFile('道具', 'assets/prop/prop_钥匙_手绘图.png'),
    pictureFile('角色', 'assets/characters/阿哲.png'),
    pictureFile('EP01换装', `assets/wardrobe/EP01/${OUTFIT}.jpg`),
    pictureFile('EP02换装', 'assets/wardrobe/EP02/阿强_EP02_SC01_EP02_SC02.jpg'),
  ];

  it('lists entries, outfits and pictures in group then natural order, each id once', () => {
    const listed: AssetLists = {
      ...lists,
      characters: [...lists.characters, { name: '阿强_EP02_SC01_EP02_SC02' }, { 名称: '角色10' }, { 名字: '角色9' }],
    };
    const assets = selectableAssets(listed, pictures, wardrobes);
    expect(assets.map((a) => [a.group, a.id, a.displayName])).toEqual([
      ['角色', 'character:阿强', '阿强'],
      ['角色', 'character:陈默', '陈默'],
      ['角色', 'character:角色9', '角色9'],
      ['角色', 'character:角色10', '角色10'],
      ['角色', 'character:林月', '林月'],
      ['角色', 'character:周叔', '周叔'],
      ['换装', 'character:阿强_ep02_sc01_ep02_sc02', '阿强_EP02_SC01_EP02_SC02'],
      ['换装', `character:${OUTFIT.toLowerCase()}`, '林月 EP01_SC03-EP01_SC09（来自EP01）'],
      ['场景', 'scene:茶馆', '茶馆'],
      ['场景', 'scene:码头', '码头'],
      ['场景', 'scene:山路', '山路'],
      ['道具', 'prop:怀表', '怀表'],
      ['道具', 'prop:钥匙', '钥匙'],
    ]);
  });

  it('group labels in both languages', () => {
    expect((['角色', '换装', '场景', '道具'] as const).map((g) => assetGroupLabel('en', g))).toEqual([
      'Character',
      'Wardrobe',
      'Scene',
      'Prop',
    ]);
    expect(assetGroupLabel('zh', '换装')).toBe('换装');
  });

  it('the current references of a shot reuse selectable assets and add new ones', () => {
    const assets = selectableAssets(lists, pictures, wardrobes);
    const current = shotCurrentReferences(
      shot('EP01_SC05', { characters: [OUTFIT, '新人', '新人'], scenes: ['茶馆'], props: ['盒子'] }),
      assets,
    );
    expect(current.map((a) => [a.id, a.group, a.displayName])).toEqual([
      [`character:${OUTFIT.toLowerCase()}`, '换装', '林月 EP01_SC03-EP01_SC09（来自EP01）'],
      ['character:新人', '角色', '新人'],
      ['scene:茶馆', '场景', '茶馆'],
      ['prop:盒子', '道具', '盒子'],
    ]);
  });
});

describe('episode asset view', () => {
  const pictures = [
    pictureFile('角色三视图', 'assets/characters/multi-view/林月_three_view.png'),
    pictureFile('EP01换装', `assets/wardrobe/EP01/${OUTFIT}.jpg`),
    pictureFile('场景', 'assets/scene/茶馆.png'),
  ];
  const shots = [
    shot('EP01_SC07', { characters: [OUTFIT], scenes: ['茶馆'] }),
    shot('EP01_SC02', { characters: ['林月', '阿哲_EP01_SC01_EP01_SC02'], scenes: ['茶馆'], props: ['怀表'] }),
    shot('EP02_SC01', { characters: ['周叔'] }),
  ];

  it('merges per asset with the shots sorted, outfits with their range and role', () => {
    const view = episodeAssetView(shots, 1, lists, pictures, wardrobes);
    expect(view.map((e) => [e.group, e.name, e.sceneIds, e.imageAsset?.name])).toEqual([
      ['角色', '阿哲', ['EP01_SC02'], undefined],
      ['角色', '林月', ['EP01_SC02', 'EP01_SC07'], '林月_three_view'],
      ['换装', '阿哲_EP01_SC01_EP01_SC02', ['EP01_SC02'], undefined],
      ['换装', OUTFIT, ['EP01_SC07'], OUTFIT],
      ['场景', '茶馆', ['EP01_SC02', 'EP01_SC07'], '茶馆'],
      ['道具', '怀表', ['EP01_SC02'], undefined],
    ]);
    const outfit = view.find((e) => e.name === OUTFIT);
    expect(outfit?.wardrobe).toEqual({ roleName: '林月', fromScene: 'EP01_SC03', toScene: 'EP01_SC09' });
    expect(outfit?.details).toEqual([
      { label: '角色', value: '林月' },
      { label: '生效范围', value: 'EP01_SC03-EP01_SC09' },
      { label: 'redesign_reason', value: '下雨' },
    ]);
    expect(view[1].details).toEqual([{ label: '描述', value: '长发' }]);
  });
});

describe('missing pictures', () => {
  const pictures = [pictureFile('角色', 'assets/characters/陈默.png'), pictureFile('场景', 'assets/scene/茶馆.png')];
  const listed: AssetLists = {
    characters: [{ name: '林月' }, { name: '陈默' }, { name: '周叔' }],
    scenes: [{ name: '茶馆' }, { name: '码头' }, { name: '山路' }],
    props: [{ name: '怀表' }, { name: '钥匙' }],
  };
  const shots = [
    shot('EP01_SC01', { characters: ['林月', '陈默', '阿哲'], scenes: ['码头'], props: ['怀表'] }),
    shot('EP01_SC05', { characters: ['林月'], scenes: ['码头', '茶馆'] }),
    shot('EP01_SC06', { characters: ['林月'], props: ['怀表'] }),
    shot('EP02_SC01', { characters: ['周叔', '林月'], scenes: ['山路', '码头'], props: ['钥匙'] }),
  ];
  const items = missingPictures(shots, {
    lists: listed,
    pictures,
    videos: [],
    wardrobes,
    ignores: ignoring('prop', '钥匙'),
    mainOnly: false,
  });

  it('collects listed, not ignored names per kind with their episodes and shots', () => {
    expect(items.map((i) => [i.key, i.name, i.partSceneCounts, i.sceneNumbers])).toEqual([
      [
        'character:林月',
        '林月',
        [
          { partNum: 1, sceneCount: 1 },
          { partNum: 2, sceneCount: 1 },
        ],
        ['EP01_SC01', 'EP02_SC01'],
      ],
      ['character:陈默', '陈默', [{ partNum: 1, sceneCount: 1 }], ['EP01_SC01']],
      [
        'scene:码头',
        '码头',
        [
          { partNum: 1, sceneCount: 2 },
          { partNum: 2, sceneCount: 1 },
        ],
        ['EP01_SC01', 'EP01_SC05', 'EP02_SC01'],
      ],
      ['prop:怀表', '怀表', [{ partNum: 1, sceneCount: 2 }], ['EP01_SC01', 'EP01_SC06']],
      [`wardrobe:${OUTFIT}`, '林月 EP01_SC03-EP01_SC09', [{ partNum: 1, sceneCount: 2 }], ['EP01_SC05', 'EP01_SC06']],
      ['character:周叔', '周叔', [{ partNum: 2, sceneCount: 1 }], ['EP02_SC01']],
      ['scene:山路', '山路', [{ partNum: 2, sceneCount: 1 }], ['EP02_SC01']],
    ]);
  });

  it.each([
    ['zh', undefined, '缺失参考图：场景（2个）、道具（1个）、角色（3个）、换装（1个）'],
    ['zh', 1, '缺失参考图：场景（1个）、道具（1个）、角色（2个）、换装（1个）'],
    ['zh', 2, '缺失参考图：场景（2个）、角色（2个）'],
    ['en', undefined, 'Missing assets: Scene (2), Prop (1), Character (3), Wardrobe (1)'],
    ['en', 2, 'Missing assets: Scene (2), Character (2)'],
  ] as const)('summary in %s of episode %s', (language, episode, text) => {
    expect(missingPicturesLine(language, missingPictureSummary(items, language, episode))).toBe(text);
  });

  it('an outfit picture and a reference video fill their gaps; a main picture counts only in main-picture-only projects', () => {
    const more = [
      ...pictures,
      pictureFile('EP01换装', `assets/wardrobe/EP01/${OUTFIT}.jpg`),
      pictureFile('角色三视图', 'assets/characters/multi-view/周叔_三视图.png'),
    ];
    const videos = [referenceVideoFile('assets/characters/videos/林月_from_ref_video.mp4')];
    const kinds = (mainOnly: boolean) =>
      missingPictures(shots, { lists: listed, pictures: more, videos, wardrobes, ignores: noIgnores(), mainOnly }).map((i) => i.key);
    expect(kinds(false)).toEqual(['character:陈默', 'scene:码头', 'prop:怀表', 'scene:山路', 'prop:钥匙']);
    expect(kinds(true)).toEqual(['scene:码头', 'prop:怀表', 'character:周叔', 'scene:山路', 'prop:钥匙']);
  });

  it('an empty summary when nothing is missing', () => {
    expect(missingPictureSummary([], 'zh')).toBe('');
  });
});

describe('episodes of a candidate', () => {
  it.each([
    [
      {
        partNumbers: [1, 3],
        partSceneCounts: [
          { partNum: 1, sceneCount: 2 },
          { partNum: 3, sceneCount: 1 },
        ],
      },
      3,
      'EP01:2个分镜，EP03:1个分镜',
      'EP01:2 shots, EP03:1 shot',
    ],
    [{ partNumbers: [2], partSceneCounts: [{ partNum: 2, sceneCount: 0 }] }, 1, 'EP02:1个分镜', 'EP02:1 shot'],
    [{ partNumbers: [1, 12], partSceneCounts: [] }, 2, 'EP01，EP12', 'EP01, EP12'],
    [{ partNumbers: [], partSceneCounts: [] }, 0, '—', '—'],
  ])('%j', (candidate, count, zh, en) => {
    expect(candidateSceneCount(candidate)).toBe(count);
    expect(candidateEpisodeText(candidate, 'zh')).toBe(zh);
    expect(candidateEpisodeText(candidate, 'en')).toBe(en);
  });
});
