import { describe, expect, it } from 'vitest';
import { AI_INVALID_JSON } from '../../../lib/aiJson';
import { readKindList } from '../../assets';
import { fakeAssetStore } from '../../../test/assetStore';
import { STORYBOARD_PROJECT_FILES, storyboardPictures } from './fixtures/storyboardProject';
import type { AssetLists, IgnoreSets } from './matching';
import {
  addEntryIfAbsent,
  bareEntry,
  candidateForShotName,
  chunk,
  designedEntry,
  designPrompt,
  isManualUploadEntry,
  manualUploadEntry,
  newAssetCandidates,
  upsertEntry,
  type NewAssetCandidate,
} from './newAssets';
import { readShots, type ShotRecord } from './shots';

const PROJECT = 'p-1';

const fixtureShots = () =>
  ['voice_scenes_out_part01.json', 'voice_scenes_out_part02.json'].flatMap((name) =>
    readShots(name, STORYBOARD_PROJECT_FILES[`assets/script/${name}`]),
  );

async function fixtureLists(files: Record<string, string> = { ...STORYBOARD_PROJECT_FILES }): Promise<AssetLists> {
  const store = fakeAssetStore(files);
  const [characters, scenes, props] = await Promise.all(
    (['character', 'scene', 'prop'] as const).map((kind) => readKindList(store, PROJECT, kind)),
  );
  return { characters, scenes, props };
}

const ignoring = (sets: Partial<Record<keyof IgnoreSets, string[]>> = {}): IgnoreSets => ({
  character: new Set(sets.character ?? []),
  scene: new Set(sets.scene ?? []),
  prop: new Set(sets.prop ?? []),
});

const keys = (candidates: NewAssetCandidate[]) => candidates.map((c) => c.key);
const byKey = (candidates: NewAssetCandidate[], key: string) => candidates.find((c) => c.key === key);

const shot = (fields: Partial<ShotRecord>): ShotRecord => ({
  partNum: 1,
  sceneId: 'EP01_SC01',
  title: '',
  duration: 0,
  spatialAnchor: '',
  sceneDescription: '',
  videoDescription: '',
  envDesc: '',
  narratorInstructions: '',
  voiceSpeaker: '',
  voiceType: '',
  emotion: '',
  voiceContent: '',
  voiceContentTranslate: '',
  soundEffects: '',
  characters: [],
  scenes: [],
  props: [],
  ...fields,
});

describe('new-asset candidates of the fixture project', () => {
  it('lists unlisted and undrawn names in first-seen order; narration speakers count, "旁白", silent shots and outfits never', async () => {
    const candidates = newAssetCandidates(fixtureShots(), await fixtureLists(), ignoring(), { pictures: storyboardPictures() });
    expect(keys(candidates)).toEqual([
      'character:陈默',
      'scene:雨夜街道',
      'prop:信封',
      'character:周叔',
      'scene:书房',
      'prop:黄铜钥匙',
      'character:阿哲',
      'scene:天台',
    ]);
    expect(candidates.map((c) => [c.name, c.kindLabel, c.isAdded, c.hasDesign, c.hasImage, c.isIgnored])).toEqual([
      ['陈默', '角色', true, true, false, false],
      ['雨夜街道', '场景', true, false, false, false],
      ['信封', '道具', true, true, false, false],
      ['周叔', '角色', false, false, false, false],
      ['书房', '场景', false, false, false, false],
      ['黄铜钥匙', '道具', false, false, false, false],
      ['阿哲', '角色', false, false, false, false],
      ['天台', '场景', false, false, false, false],
    ]);
  });

  it('gathers episodes, shot counts per episode and shot ids', async () => {
    const candidates = newAssetCandidates(fixtureShots(), await fixtureLists(), ignoring(), { pictures: storyboardPictures() });
    expect(byKey(candidates, 'prop:黄铜钥匙')).toMatchObject({
      partNumbers: [1, 2],
      partSceneCounts: [
        { partNum: 1, sceneCount: 1 },
        { partNum: 2, sceneCount: 1 },
      ],
      sceneNumbers: ['EP01_SC03', 'EP02_SC01'],
    });
    // 阿哲 is a character of EP02_SC02 and speaks in EP02_SC03, whose raw id is "3".
    expect(byKey(candidates, 'character:阿哲')).toMatchObject({
      partNumbers: [2],
      partSceneCounts: [{ partNum: 2, sceneCount: 2 }],
      sceneNumbers: ['EP02_SC02', 'EP02_SC03'],
    });
  });

  it('in a main-picture-only project a character is drawn by its main picture, not by its turnaround', async () => {
    const candidates = newAssetCandidates(fixtureShots(), await fixtureLists(), ignoring(), {
      pictures: storyboardPictures(),
      mainOnly: true,
    });
    expect(byKey(candidates, 'character:陈默')).toBeUndefined();
    expect(byKey(candidates, 'character:林晚')).toMatchObject({ isAdded: true, hasDesign: true, hasImage: false });
    expect(byKey(candidates, 'character:林晚')?.sceneNumbers).toEqual(['EP01_SC01', 'EP01_SC02', 'EP02_SC01']);
  });

  it('leaves ignored names out, or lists them after the others in first-seen order', async () => {
    const lists = await fixtureLists();
    // 旧怀表 is listed and drawn, yet an ignored name stays visible as ignored.
    const ignores = ignoring({ character: ['周叔'], scene: ['书房'], prop: ['旧怀表'] });
    const options = { pictures: storyboardPictures() };
    expect(keys(newAssetCandidates(fixtureShots(), lists, ignores, options))).toEqual([
      'character:陈默',
      'scene:雨夜街道',
      'prop:信封',
      'prop:黄铜钥匙',
      'character:阿哲',
      'scene:天台',
    ]);
    const all = newAssetCandidates(fixtureShots(), lists, ignores, { ...options, includeIgnored: true });
    expect(keys(all)).toEqual([
      'character:陈默',
      'scene:雨夜街道',
      'prop:信封',
      'prop:黄铜钥匙',
      'character:阿哲',
      'scene:天台',
      'prop:旧怀表',
      'character:周叔',
      'scene:书房',
    ]);
    expect(all.filter((c) => c.isIgnored).map((c) => [c.name, c.isAdded, c.hasImage])).toEqual([
      ['旧怀表', true, true],
      ['周叔', false, false],
      ['书房', false, false],
    ]);
  });
});

describe('candidates of hand-made shots', () => {
  const lists: AssetLists = { characters: [], scenes: [], props: [{ 名称: '匕首' }] };

  it.each([
    ['a narration speaker of a speaking shot', shot({ voiceType: '画外音', narratorInstructions: '旁白、老周' }), ['character:老周']],
    ['"none" as voice type silences the narration', shot({ voiceType: 'none', narratorInstructions: '老周' }), []],
    [
      'a character also speaking counts once',
      shot({ characters: ['Amy'], voiceType: '张嘴说话', narratorInstructions: 'amy' }),
      ['character:Amy'],
    ],
    ['an outfit is no new character', shot({ characters: ['林晚_EP01_SC02_EP01_SC03'] }), []],
    ['a list name under 名称 is added', shot({ props: ['匕首'] }), ['prop:匕首']],
  ])('%s', (_label, record, expected) => {
    const candidates = newAssetCandidates([record], lists, ignoring());
    expect(keys(candidates)).toEqual(expected);
  });

  it('a prop listed with a picture is no candidate; without one it is, added and undrawn', () => {
    const record = shot({ props: ['匕首'] });
    const picture = storyboardPictures()[0];
    const drawn = { ...picture, label: '道具', matchKeys: ['匕首'] };
    expect(newAssetCandidates([record], lists, ignoring(), { pictures: [drawn] })).toEqual([]);
    expect(newAssetCandidates([record], lists, ignoring())).toEqual([
      expect.objectContaining({ key: 'prop:匕首', isAdded: true, hasDesign: true, hasImage: false }),
    ]);
  });

  it('added means the exact name; designed means any case and not waiting for an upload', () => {
    const own: AssetLists = {
      characters: [{ name: 'Amy' }],
      scenes: [{ name: 'hall', manual_reference_upload_required: true }],
      props: [],
    };
    const candidates = newAssetCandidates([shot({ characters: ['amy'], scenes: ['Hall'] })], own, ignoring());
    expect(candidates.map((c) => [c.key, c.isAdded, c.hasDesign])).toEqual([
      ['character:amy', false, true],
      ['scene:Hall', false, false],
    ]);
  });

  it('shots of no episode add their ids but no episode', () => {
    const candidates = newAssetCandidates([shot({ partNum: 0, sceneId: 'EP00_SC04', props: ['绳子'] })], lists, ignoring());
    expect(candidates[0]).toMatchObject({ partNumbers: [], partSceneCounts: [], sceneNumbers: ['EP00_SC04'] });
  });

  it('the candidate of one name of a shot; an outfit is ignored with its role', () => {
    const record = shot({ partNum: 3, sceneId: 'EP03_SC07' });
    expect(candidateForShotName(record, 'prop', ' 匕首 ', lists, [], ignoring())).toEqual({
      kind: 'prop',
      name: '匕首',
      key: 'prop:匕首',
      kindLabel: '道具',
      partNumbers: [3],
      partSceneCounts: [{ partNum: 3, sceneCount: 1 }],
      sceneNumbers: ['EP03_SC07'],
      isAdded: true,
      hasDesign: true,
      hasImage: false,
      isIgnored: false,
    });
    const outfit = candidateForShotName(record, 'character', '林晚_EP03_SC01_EP03_SC09', lists, [], ignoring({ character: ['林晚'] }));
    expect(outfit.isIgnored).toBe(true);
  });
});

describe('entries', () => {
  it.each([
    ['character', { name: '周叔', description: '周叔，待根据分镜补充外貌细节。', background: '来自分镜脚本的新角色，请按需继续完善。' }],
    ['scene', { group: '书房', name: '书房', type: '场景', status: '', anchor: '', description: '书房，待根据分镜补充场景细节。' }],
    ['prop', { name: '钥匙', background: '来自分镜脚本的新道具，请按需继续完善。', description: '钥匙，待根据分镜补充道具细节。' }],
  ] as const)('bare %s entry', (kind, expected) => {
    expect(bareEntry(kind, expected.name)).toEqual(expected);
  });

  it('"add only" of a scene marks it for a manual upload with its shot ids, and it then counts as added but not designed', async () => {
    const lists = await fixtureLists();
    const shots = fixtureShots();
    const study = newAssetCandidates(shots, lists, ignoring()).find((c) => c.key === 'scene:书房');
    if (!study) throw new Error('书房 should be a candidate');
    const entry = manualUploadEntry(study);
    expect(entry).toEqual({
      ...bareEntry('scene', '书房'),
      reference_input_mode: 'manual_upload',
      reference_image_source: 'manual_upload',
      manual_reference_upload_required: true,
      scene_number: ['EP01_SC03', 'EP02_SC02'],
    });
    expect(manualUploadEntry({ ...study, kind: 'character', name: '周叔' })).not.toHaveProperty('scene_number');
    expect(addEntryIfAbsent(lists.scenes, entry)).toBe(true);
    expect(addEntryIfAbsent(lists.scenes, { name: '书房' })).toBe(false);
    expect(newAssetCandidates(shots, lists, ignoring()).find((c) => c.key === 'scene:书房')).toMatchObject({
      isAdded: true,
      hasDesign: false,
    });
  });

  it.each([
    [{ manual_reference_upload_required: true }, true],
    [{ manual_reference_upload_required: 'true' }, false],
    [{ reference_input_mode: 'manual_upload' }, true],
    [{ reference_image_source: 'manual_upload' }, true],
    [{ reference_image_source: 'ai' }, false],
  ])('manual-upload marker %j → %s', (entry, expected) => {
    expect(isManualUploadEntry({ name: 'x', ...entry })).toBe(expected);
  });

  it('a designed entry takes the reply entry of its name in any case, else the first, over the bare entry', () => {
    const reply = '设计如下：\n```json\n{"sets":[{"name":"门厅","group":"老宅"},{"name":"书房 ","description":"木书架","group":""}]}\n```';
    expect(designedEntry(reply, 'scene', '书房')).toEqual({
      ...bareEntry('scene', '书房'),
      name: '书房',
      group: '书房',
      description: '木书架',
    });
    expect(designedEntry(reply, 'scene', '天台')).toMatchObject({ name: '天台', group: '老宅' });
    expect(designedEntry('{"props":[{"name":"KEY","description":"铜钥匙"}]}', 'prop', 'key')).toMatchObject({
      name: 'key',
      description: '铜钥匙',
      background: '来自分镜脚本的新道具，请按需继续完善。',
    });
    expect(designedEntry('{"characters":[]}', 'character', '周叔')).toEqual(bareEntry('character', '周叔'));
    expect(() => designedEntry('没有 JSON', 'prop', 'key')).toThrow(AI_INVALID_JSON);
  });

  it('upsert replaces by name in any case, keeps old shot ids of scenes and props, and reports no change when equal', () => {
    const props = [{ ...manualUploadEntry({ kind: 'prop', name: '钥匙', sceneNumbers: ['EP01_SC03'] }) }];
    const designed = { name: '钥匙', background: '背景', description: '铜钥匙' };
    expect(upsertEntry(props, 'prop', designed)).toBe(true);
    expect(props).toEqual([{ ...designed, scene_number: ['EP01_SC03'] }]);
    expect(upsertEntry(props, 'prop', { ...designed, scene_number: [] })).toBe(false);
    expect(upsertEntry(props, 'prop', { ...designed, name: '钥匙', scene_number: ['EP02_SC01'] })).toBe(true);
    expect(props[0].scene_number).toEqual(['EP02_SC01']);

    const characters = [{ name: 'Amy', scene_number: ['EP01_SC01'] }];
    expect(upsertEntry(characters, 'character', { name: 'amy', description: 'd' })).toBe(true);
    expect(characters).toEqual([{ name: 'amy', description: 'd' }]);
    expect(upsertEntry(characters, 'character', { name: 'Bob' })).toBe(true);
    expect(characters.map((c) => c.name)).toEqual(['amy', 'Bob']);
  });
});

describe('design prompt', () => {
  it('names the asset, lists the shots using it with their best description, and gives the output form', () => {
    const shots = [
      shot({ sceneId: 'EP01_SC01', title: '开场', sceneDescription: '画面', videoDescription: '视频', props: ['钥匙'] }),
      shot({ sceneId: 'EP01_SC02', title: '路过', props: ['别的'] }),
      shot({ sceneId: 'EP01_SC03', title: '推进', videoDescription: '视频', voiceContent: '台词', props: ['钥匙'] }),
      shot({ sceneId: 'EP01_SC04', title: '对白', voiceContent: '台词', props: ['钥匙'] }),
    ];
    expect(designPrompt('prop', '钥匙', shots)).toBe(
      [
        '请根据精品流程流水线模式的分镜内容，为新道具“钥匙”补全资产设计。',
        '出现该资产的分镜：\nEP01_SC01｜开场｜画面\nEP01_SC03｜推进｜视频\nEP01_SC04｜对白｜台词',
        '要求：只返回 JSON，不要输出解释。',
        '输出格式：{"props":[{"name":"钥匙","background":"道具背景","description":"道具图片提示词"}]}',
      ].join('\n\n'),
    );
  });

  it('characters include speakers; at most twelve shots; no shot block when none uses it', () => {
    const speaking = Array.from({ length: 14 }, (_, i) =>
      shot({ sceneId: `EP01_SC${String(i + 1).padStart(2, '0')}`, title: `t${i + 1}`, voiceType: '画外音', narratorInstructions: '周叔' }),
    );
    const prompt = designPrompt('character', '周叔', speaking);
    expect(prompt.match(/^EP01_SC\d+｜/gm)).toHaveLength(12);
    expect(prompt).toContain('EP01_SC12｜t12｜');
    expect(prompt).not.toContain('EP01_SC13');
    expect(prompt.split('\n\n').at(-1)).toBe(
      '输出格式：{"characters":[{"name":"周叔","description":"外貌描述","background":"角色背景","clothing":"服装概述"}]}',
    );
    expect(designPrompt('scene', '天台', []).split('\n\n')).toEqual([
      '请根据精品流程流水线模式的分镜内容，为新场景“天台”补全资产设计。',
      '要求：只返回 JSON，不要输出解释。',
      '输出格式：{"sets":[{"group":"场景组名称","name":"天台","type":"场景类型","status":"场景状态","anchor":"空间锚点","description":"场景图片提示词"}]}。name 必须与“天台”完全一致，group 仅表示其所属场景组。',
    ]);
  });
});

describe('chunk', () => {
  it.each([
    [[1, 2, 3, 4, 5], 2, [[1, 2], [3, 4], [5]]],
    [[1, 2, 3], 5, [[1, 2, 3]]],
    [[1, 2], 0, [[1], [2]]],
    [[1, 2], Number.NaN, [[1], [2]]],
    [[], 3, []],
  ])('%j by %d', (items, size, expected) => {
    expect(chunk(items, size)).toEqual(expected);
  });
});
