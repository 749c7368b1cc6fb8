import { describe, expect, it } from 'vitest';
import { context, groupOf, PROJECT, PROJECT_PATH } from './groupFixture.test-support';
import type { GroupPromptOverride } from './groupOverrides';
import { buildGroupPromptView, systemReferenceSelection } from './promptView';
import type { ShotReferenceInfo } from './shotReferences';

const ref = (
  kind: ShotReferenceInfo['kind'],
  name: string,
  subtype: string,
  path: string,
  extra: Partial<ShotReferenceInfo> = {},
): ShotReferenceInfo => {
  const media = /\.mp3$/.test(path) ? 'audio' : /\.mp4$/.test(path) ? 'video' : 'image';
  return {
    kind,
    name,
    path,
    reference_subtype: subtype,
    media_type: media,
    reference_media_type: media,
    requires_asset: kind === 'character' && media !== 'audio',
    ...extra,
  };
};

const MAIN = ref('character', '甲', '角色主图', 'assets/characters/甲.png');
const TURN = ref('character', '甲', '角色三视图', 'assets/characters/multi-view/甲.png');
const WARD = ref('character', '甲_EP01_SC01_EP01_SC05', '换装三视图', 'assets/wardrobe/EP01/甲_EP01_SC01_EP01_SC05.png', {
  wardrobe_base_role_name: '甲',
});
const WARD_OTHER = ref('character', '甲_EP01_SC06_EP01_SC09', '换装三视图', 'assets/wardrobe/EP01/甲_EP01_SC06_EP01_SC09.png');
const VOICE_A = ref('character', '甲', '角色说话声音', 'assets/characters/voices/甲.mp3');
const VOICE_A2 = ref('character', '甲', '角色说话声音', 'assets/characters/voices/甲_from_ref_video.mp3');
const VOICE_B = ref('character', '乙', '角色说话声音', 'assets/characters/voices/乙.mp3');
const VIDEO_A = ref('character', '甲', '角色参考视频', 'assets/characters/videos/甲.mp4');
const SCENE = ref('scene', 'S1', '', 'assets/scene/scene_S1.png');

describe('system selection', () => {
  it.each([
    ['the turnaround beats the main image', 'main_and_three_view', [MAIN, TURN, SCENE], [TURN, SCENE]],
    ['main-only mode: the main image beats the turnaround', 'main_only', [TURN, MAIN, SCENE], [MAIN, SCENE]],
    [
      'each wardrobe is its own variant beside the base role',
      'main_and_three_view',
      [MAIN, WARD, WARD_OTHER, TURN],
      [WARD, WARD_OTHER, TURN],
    ],
    ['main-only mode still ranks a wardrobe turnaround first', 'main_only', [WARD, MAIN], [WARD, MAIN]],
    [
      'a speaking role keeps its first audio only; character videos leave',
      'main_and_three_view',
      [VIDEO_A, VOICE_A, VOICE_A2, MAIN],
      [VOICE_A, MAIN],
    ],
    ['a silent role loses its audio', 'main_and_three_view', [VOICE_B, SCENE], [SCENE]],
  ] as const)('%s', (_, mode, list, expected) => {
    expect(systemReferenceSelection(list, new Set(['甲']), { referenceImageMode: mode })).toEqual(expected);
  });

  it('a silent role keeps its audio when the system gives it one', () => {
    const selected = systemReferenceSelection([VOICE_B], new Set(), { referenceImageMode: '', systemReferences: [VOICE_B] });
    expect(selected).toEqual([VOICE_B]);
  });
});

// 甲 speaks in the group; 乙 is seen; S1 is the scene.
const GROUP = groupOf([{ characters: ['甲', '乙'], scenes: ['S1'], voice_content: '你好', narrator_instructions: '甲' }]);

const stored = (path: string, kind: string, name: string, subtype = '') => ({ kind, name, path, reference_subtype: subtype });
const override = (over: Partial<GroupPromptOverride>): GroupPromptOverride => ({
  prompt: '用户的描述',
  referenceAssetInfos: [],
  referenceSelectionManual: true,
  referenceSelectionTouched: false,
  updatedAt: 1,
  ...over,
});
const view = (entry: GroupPromptOverride | string | null, group = GROUP) => buildGroupPromptView(PROJECT, group, entry, context());
const usedPaths = (entry: GroupPromptOverride | string | null) => view(entry).promptReferenceAssetInfos.map((reference) => reference.path);

describe('group prompt view', () => {
  it('gives the system references of the group: 甲 turnaround, 乙 main image, 甲 voice, the scene', () => {
    expect(view(null).systemReferenceAssetInfos.map((reference) => [reference.path, reference.image_token])).toEqual([
      ['assets/characters/multi-view/甲.png', 'image_1'],
      ['assets/characters/乙.png', 'image_2'],
      ['assets/characters/voices/甲.mp3', 'audio_1'],
      ['assets/scene/scene_S1.png', 'image_3'],
    ]);
  });

  const sceneOnly = [stored('assets/scene/scene_S1.png', 'scene', 'S1')];
  const withoutVoice = [stored('assets/characters/甲.png', 'character', '甲', '角色主图'), ...sceneOnly];
  const withVideo = [...withoutVoice, stored('assets/characters/videos/甲.mp4', 'character', '甲', '角色参考视频')];
  it.each([
    ['untouched, no character reference: stale', { referenceAssetInfos: sceneOnly }, false],
    ['touched, no character reference: in force', { referenceAssetInfos: sceneOnly, referenceSelectionTouched: true }, true],
    ['untouched, the speaker 甲 without voice: stale', { referenceAssetInfos: withoutVoice }, false],
    ['untouched, 甲 carried by a video: in force', { referenceAssetInfos: withVideo }, true],
    ['not manual: the system selection', { referenceAssetInfos: withVideo, referenceSelectionManual: false }, false],
  ] as const)('%s', (_, over, inForce) => {
    const shown = view(override(over));
    expect(shown.promptReferenceSelectionManual).toBe(inForce);
    const own = (over.referenceAssetInfos as { path: string }[]).map((entry) => entry.path);
    const paths = shown.promptReferenceAssetInfos.map((reference) => reference.path);
    if (inForce) expect(paths).toEqual(own);
    else expect(new Set(paths)).toEqual(new Set(view(null).systemReferenceAssetInfos.map((reference) => reference.path)));
  });

  it('a stale selection is the system selection with the listed references first', () => {
    expect(usedPaths(override({ referenceAssetInfos: sceneOnly }))[0]).toBe('assets/scene/scene_S1.png');
  });

  it('an untouched manual selection stays in force when the system has no character references', () => {
    const group = groupOf([{ scenes: ['S1', 'S2'] }]);
    const shown = view(override({ referenceAssetInfos: sceneOnly }), group);
    expect(shown.promptReferenceSelectionManual).toBe(true);
    expect(shown.promptReferenceAssetInfos.map((reference) => reference.path)).toEqual(['assets/scene/scene_S1.png']);
  });

  it('drops stored references that lead out of the project or are ignored', () => {
    const infos = [
      stored('/etc/passwd.png', 'scene', 'S9'),
      stored('../outside/x.png', 'scene', 'S8'),
      stored(`${PROJECT_PATH}/assets/scene/scene_S2.png`, 'scene', 'S2'),
      stored('assets/scene/scene_S3.png', 'scene', 'S3'),
    ];
    const ctx = context({ ignores: { character: new Set(), scene: new Set(['S3']), prop: new Set() } });
    const shown = buildGroupPromptView(PROJECT, GROUP, override({ referenceAssetInfos: infos, referenceSelectionTouched: true }), ctx);
    expect(shown.promptReferenceAssetInfos.map((reference) => reference.path)).toEqual([`${PROJECT_PATH}/assets/scene/scene_S2.png`]);
  });

  it('a stored reference whose file is gone is found again by the file rules', () => {
    const infos = [
      stored('assets/characters/old/甲.png', 'character', '甲', '角色主图'),
      stored('assets/characters/videos/甲.mp4', 'character', '甲'),
    ];
    const shown = view(override({ referenceAssetInfos: infos, referenceSelectionTouched: true }));
    expect(shown.promptReferenceAssetInfos[0].path).toBe('assets/characters/甲.png');
  });

  it.each([
    ['no override and no stored prompt: the system prompt, nothing to submit', null, '', false],
    ['a stored prompt of the group file', null, '分组自带的描述', true],
    ['a bare text override', '旧的描述', '', true],
    ['an override entry', override({ prompt: '用户的描述', referenceSelectionManual: false }), '', true],
    ['an entry with references only: the system prompt is submitted', override({ prompt: '', referenceSelectionManual: false }), '', true],
  ] as const)('%s', (_, entry, groupPrompt, submits) => {
    const shown = buildGroupPromptView(PROJECT, groupOf([{ scenes: ['S1'] }], groupPrompt), entry, context());
    expect(shown.rewrittenPrompt !== '').toBe(submits);
    const ownText = typeof entry === 'string' ? entry : entry ? entry.prompt : groupPrompt;
    expect(shown.promptText).toBe(ownText ? shown.rewrittenPrompt : shown.systemPrompt);
  });

  it('merges the references used into the prompt, keeping the user notes of the old line', () => {
    const entry = override({
      prompt: '参考信息说明：@图片1是（场景：旧的）；注意光线\n用户的描述',
      referenceAssetInfos: [stored('assets/scene/scene_S1.png', 'scene', 'S1')],
      referenceSelectionTouched: true,
    });
    const [line, body] = view(entry).promptText.split('\n');
    expect(line).toMatch(/^参考信息说明：.*（场景：S1）.*；注意光线$/);
    expect(line).not.toContain('旧的');
    expect(body).toBe('用户的描述');
  });

  it('display items carry the kind label, token and whether the file is missing', () => {
    const infos = [stored('assets/scene/scene_S1.png', 'scene', 'S1'), stored('assets/scene/scene_S9.png', 'scene', 'S9')];
    const items = view(override({ referenceAssetInfos: infos, referenceSelectionTouched: true })).promptReferenceAssets;
    expect(items.map((item) => [item.label, item.name, item.token, item.missing])).toEqual([
      ['场景', 'S1', 'image_1', false],
      ['场景', 'S9', 'image_2', true],
    ]);
  });
});
