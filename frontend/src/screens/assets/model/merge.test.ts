import { describe, expect, it } from 'vitest';
import {
  assetDeletedText,
  assetMergedText,
  characterDeletedText,
  characterMergeRefusal,
  narratorRefusal,
  protectedNames,
  sourceMergedText,
  wardrobeDeletedText,
  characterMergePlan,
  characterMergeReport,
  characterReferenceFor,
  firstCandidateIds,
  hasShotImage,
  mergeAssetInStoryboard,
  mergeCandidates,
  mergeCharacterInSceneList,
  mergeCharacterInStoryboard,
  mergeSourceShot,
  mergeVoiceMapping,
  mergeWardrobeDocument,
  promptCacheEvent,
  promptCacheFiles,
  removeAssetReferences,
  removeCharacterFromStoryboard,
  removeCharactersNamed,
  removeFromVoiceMapping,
  removeListEntry,
  replaceInDocument,
  replaceOccurrences,
  resolveEntryIndex,
  rewriteDocumentText,
  rolesWithout,
  scenesWithAudio,
  shotFolderPlan,
  shotReferenceFolder,
  speakingSceneIds,
  storyboardFilesOf,
  wardrobeImageDirs,
  wardrobeImagePlan,
  type MergeCandidateSource,
} from './merge';

const board = (scenes: Record<string, unknown>[]) => ({ chapters: [{ title: '第一章', scenes }], scenes: [] });

describe('occurrence replacement', () => {
  it.each([
    ['他拿起刀', '刀', '剑', [], '他拿起剑', 1],
    ['刀疤拿刀', '刀', '剑', ['刀疤'], '刀疤拿剑', 1],
    ['刀疤', '刀', '剑', ['刀疤'], '刀疤', 0],
    ['说"引号"与\\反斜杠\\', '"引号"', 'a\\b"c', [], '说a\\b"c与\\反斜杠\\', 1],
    ['a\\b 和 a\\b', 'a\\b', 'X', [], 'X 和 X', 2],
    ['无关文字', '刀', '剑', [], '无关文字', 0],
    ['A 来了', 'A', "$&B$'", [], "$&B$' 来了", 1],
  ])('%s: %s → %s', (text, from, to, others, expected, count) => {
    expect(replaceOccurrences(text, from, to, others)).toEqual({ text: expected, count });
  });
});

describe('merging on parsed JSON', () => {
  it("changes values only: keys that carry the name stay, another asset's name stays", () => {
    const document = {
      EP01_SC01: { characters: ['刀'], env_desc: '桌上放着刀和刀疤的照片', 刀: '刀' },
      list: ['刀疤', '刀', 3, null, true],
    };
    const result = replaceInDocument(document, '刀', '剑', ['刀疤']);
    expect(result?.document).toEqual({
      EP01_SC01: { characters: ['剑'], env_desc: '桌上放着剑和刀疤的照片', 刀: '剑' },
      list: ['刀疤', '剑', 3, null, true],
    });
    expect(result?.count).toBe(4);
    expect(document.list[1]).toBe('刀');
    expect(replaceInDocument(document, '枪', '剑')).toBeNull();
  });

  it.each([
    ['not JSON', '{"a": "刀"', null],
    ['a bare string', '"刀"', null],
    ['a number', '12', null],
  ])('%s stays untouched', (_label, text, expected) => {
    expect(rewriteDocumentText(text, (doc) => replaceInDocument(doc, '刀', '剑')?.document ?? null)).toBe(expected);
  });

  it('names with quotes and backslashes survive the round trip as JSON', () => {
    const from = '老"王"\\';
    const to = '小\\李"';
    const text = JSON.stringify({ scenes: [{ set: from, scene_description: `${from}进门`, [from]: 1 }] });
    const out = rewriteDocumentText(text, (doc) => mergeAssetInStoryboard(doc, 'scene', from, to)?.document ?? null);
    expect(JSON.parse(out ?? '')).toEqual({ scenes: [{ set: to, scene_description: `${to}进门`, [from]: 1 }] });
    expect(out?.endsWith('}\n')).toBe(true);
  });

  it('a scene or prop merge renames whole references and replaces prose occurrences', () => {
    const storyboard = board([
      {
        props: ['刀', '刀疤', { name: ' 刀 ' }],
        prop: '刀',
        道具: '刀疤',
        scene_description: '刀疤握刀',
        video_description: '刀光',
        narrator_instructions: '刀',
      },
    ]);
    const result = mergeAssetInStoryboard(storyboard, 'prop', '刀', '剑', ['刀疤']);
    expect(result?.references).toBe(3);
    expect(result?.occurrences).toBe(2);
    expect((result?.document as ReturnType<typeof board>).chapters[0].scenes[0]).toEqual({
      props: ['剑', '刀疤', { name: '剑' }],
      prop: '剑',
      道具: '刀疤',
      scene_description: '刀疤握剑',
      video_description: '剑光',
      narrator_instructions: '刀',
    });
    expect(mergeAssetInStoryboard(storyboard, 'prop', '枪', '剑')).toBeNull();
    expect(mergeAssetInStoryboard('not a storyboard', 'prop', '刀', '剑')).toBeNull();
  });

  it('a source shot file gets the normalised names', () => {
    const result = mergeSourceShot({ shots: [{ text: '林\u200B月 在门口' }, { text: '林月' }] }, ' 林月 ', '周舟');
    expect(result?.count).toBe(1);
    expect(result?.document).toEqual({ shots: [{ text: '林\u200B月 在门口' }, { text: '周舟' }] });
  });
});

describe('deleting scenes and props from storyboards', () => {
  it('the sole prop leaves `props: []`; a single scene text removes the key; other names stay', () => {
    const storyboard = board([
      { scene_number: 'EP01_SC01', props: ['刀'], scene: '客厅' },
      { scene_number: 'EP01_SC02', props: ['刀疤', '刀'], set: ['客厅', '卧室'] },
      { scene_number: 'EP01_SC03', prop: '刀', 场景: { name: '客厅' } },
    ]);
    const props = removeAssetReferences(storyboard, 'prop', '刀');
    expect(props?.removed).toBe(3);
    const scenes = (props?.document as ReturnType<typeof board>).chapters[0].scenes;
    expect(scenes.map((s) => s.props ?? s.prop)).toEqual([[], ['刀疤'], []]);
    const sets = removeAssetReferences(storyboard, 'scene', '客厅');
    expect(sets?.removed).toBe(3);
    const after = (sets?.document as ReturnType<typeof board>).chapters[0].scenes;
    expect(after[0]).toEqual({ scene_number: 'EP01_SC01', props: ['刀'] });
    expect(after[1].set).toEqual(['卧室']);
    expect('场景' in after[2]).toBe(false);
    expect(removeAssetReferences(storyboard, 'prop', '刀疤刀')).toBeNull();
    expect(storyboard.chapters[0].scenes[0].props).toEqual(['刀']);
  });

  it('a deleted character becomes empty texts; list items that empty are dropped', () => {
    const result = removeCharacterFromStoryboard(
      board([{ characters: ['林月', '周舟', ''], narrator_instructions: '林月', speaker: '林月月', 林月: [' 林月 '] }]),
      '林月',
    );
    expect(result?.removed).toBe(3);
    expect((result?.document as ReturnType<typeof board>).chapters[0].scenes[0]).toEqual({
      characters: ['周舟', ''],
      narrator_instructions: '',
      speaker: '林月月',
      林月: [],
    });
    expect(removeCharacterFromStoryboard(board([{ a: 'x' }]), '林月')).toBeNull();
  });
});

describe('lists and the stale-index rule', () => {
  const list = [{ name: '刀' }, { name: '刀疤' }, { name: '' }];
  it.each([
    ['the index still holds the name', 1, '刀疤', { index: 1 }],
    ['identity match at the index', 0, ' 刀 ', { index: 0 }],
    ['moved: the entry with the name', 0, '刀疤', { index: 1 }],
    ['unnamed card at an unnamed entry', 2, '', { index: 2 }],
    ['unnamed card elsewhere', 0, '', { error: '资产已变化，请刷新后重试' }],
    ['gone', 5, '枪', { error: '资产已变化，请刷新后重试' }],
  ])('%s', (_label, index, name, expected) => {
    expect(resolveEntryIndex(list, index, name, 'zh')).toEqual(expected);
  });

  it('errors in English; list removal keeps other keys; merge drops every A; roles recount', () => {
    expect(resolveEntryIndex([], 0, 'x', 'en')).toEqual({ error: 'The asset has changed. Refresh and try again.' });
    expect(removeListEntry({ props: list, other: 1 }, 'prop', 0, '刀疤', 'zh')).toEqual({
      document: { props: [{ name: '刀' }, { name: '' }], other: 1 },
      removed: { name: '刀疤' },
    });
    expect(removeListEntry({ props: list }, 'prop', 0, '枪', 'zh')).toEqual({ error: '资产已变化，请刷新后重试' });
    expect(removeCharactersNamed({ characters: [{ name: 'A' }, { name: 'B' }, { name: ' a ' }] }, 'A')).toEqual({
      characters: [{ name: 'B' }],
    });
    expect(removeCharactersNamed({ characters: [{ name: 'B' }] }, 'A')).toBeNull();
    expect(rolesWithout({ roles: ['A', 'B', 'C'], total_roles: 3 }, 'A')).toEqual({ roles: ['B', 'C'], total_roles: 2 });
    expect(rolesWithout({ roles: ['B'], total_roles: 7 }, 'A')).toBeNull();
  });
});

describe('character merge rewriters', () => {
  it('storyboards: whole texts, narrators (also in lists of speakers), anchors and descriptions', () => {
    const storyboard = board([
      {
        characters: ['A', 'AB'],
        narrator_instructions: 'A、C',
        spatial_anchor: { left: 'A 站在左边' },
        scene_description: 'A 与 AB',
        video_description: 'A 走',
        A: 'A',
      },
    ]);
    const result = mergeCharacterInStoryboard(storyboard, 'A', 'B', ['AB']);
    expect(result).toMatchObject({ names: 2, narrators: 1, spatialAnchors: 1, descriptions: 2 });
    expect((result?.document as ReturnType<typeof board>).chapters[0].scenes[0]).toEqual({
      characters: ['B', 'AB'],
      narrator_instructions: 'B、C',
      spatial_anchor: { left: 'B 站在左边' },
      scene_description: 'B 与 AB',
      video_description: 'B 走',
      A: 'B',
    });
  });

  it("wardrobes are renamed and the clothing image moves to B's stem", () => {
    const file = {
      character_wardrobe: [
        { name: 'A', from_sc: 'EP03_SC01', to_sc: 'EP03_SC04' },
        { name: 'C', from_sc: 'EP03_SC01' },
      ],
    };
    const result = mergeWardrobeDocument(file, 3, 'A', 'B');
    expect(result?.affected).toEqual([{ part: 3, name: 'B', from: 'EP03_SC01', to: 'EP03_SC04' }]);
    expect((result?.document as typeof file).character_wardrobe.map((e) => e.name)).toEqual(['B', 'C']);
    expect(mergeWardrobeDocument([{ name: 'C' }], 3, 'A', 'B')).toBeNull();
    expect(wardrobeImageDirs(3)).toEqual([
      'assets/wardrobe/EP03',
      'assets/wardrobe/EP3',
      'assets/wardrobe/EP03/clothing',
      'assets/wardrobe/EP3/clothing',
    ]);
    const plan = wardrobeImagePlan(result!.affected[0], 'A', [
      { dir: 'assets/wardrobe/EP03', files: ['A_EP03_SC01_EP03_SC04.png', 'C_EP03_SC01_EP03_SC01.png'] },
      { dir: 'assets/wardrobe/EP03/clothing', files: ['A_EP03_SC01_EP03_SC04.webp', 'A_EP03_SC01_EP03_SC04.txt'] },
    ]);
    expect(plan).toEqual({
      deletes: ['assets/wardrobe/EP03/A_EP03_SC01_EP03_SC04.png'],
      moves: [
        {
          source: 'assets/wardrobe/EP03/clothing/A_EP03_SC01_EP03_SC04.webp',
          target: 'assets/wardrobe/EP03/clothing/B_EP03_SC01_EP03_SC04.webp',
        },
      ],
    });
  });

  it('scene lists: characters items and wardrobe identities of the part, env_desc occurrences', () => {
    const sceneList = {
      EP01_SC10: { characters: ['C'], env_desc: 'A 的房间' },
      EP01_SC02: { characters: ['A', { name: 'A_EP01_SC01_EP01_SC03' }, 'AB'], env_desc: '' },
      EP01_SC03: { characters: ['C'] },
      note: 'A',
    };
    const result = mergeCharacterInSceneList(sceneList, 1, 'A', 'B', [{ part: 1, name: 'B', from: 'EP01_SC01', to: 'EP01_SC03' }], ['AB']);
    expect(result?.scenes).toEqual([
      { part: 1, sceneId: 'EP01_SC02', characters: 2, envDesc: 0 },
      { part: 1, sceneId: 'EP01_SC10', characters: 0, envDesc: 1 },
    ]);
    expect(result?.document.EP01_SC02).toEqual({ characters: ['B', { name: 'B_EP01_SC01_EP01_SC03' }, 'AB'], env_desc: '' });
    expect(result?.document.note).toBe('A');
    expect(result?.document.EP01_SC03).toBe(sceneList.EP01_SC03);
    expect(mergeCharacterInSceneList([], 1, 'A', 'B', [])).toBeNull();
  });

  it('a shot folder with 02_character_A.png and 05_character_C.png gains 06_character_B.png', () => {
    const folder = shotReferenceFolder('EP1_SC2');
    expect(folder).toBe('assets/env/EP01/SC02');
    expect(shotReferenceFolder('opening shot')).toBe('assets/env/EP00/opening_shot');
    const plan = shotFolderPlan(
      folder,
      ['02_character_A.png', '05_character_C.png', '03_character_AB.png', 'B.jpg'],
      'A',
      'B',
      'assets/characters/B.png',
    );
    expect(plan.deletes.sort()).toEqual(['assets/env/EP01/SC02/02_character_A.png', 'assets/env/EP01/SC02/B.jpg']);
    expect(plan.copy).toEqual({ source: 'assets/characters/B.png', target: 'assets/env/EP01/SC02/06_character_B.png' });
    const reuse = shotFolderPlan(folder, ['A-front.png', '04_character_B.jpg'], 'A', 'B', 'assets/wardrobe/EP01/x.jpg');
    expect(reuse).toEqual({
      deletes: ['assets/env/EP01/SC02/A-front.png'],
      copy: { source: 'assets/wardrobe/EP01/x.jpg', target: 'assets/env/EP01/SC02/04_character_B.jpg' },
    });
    expect(shotFolderPlan(folder, [], 'A', 'B', '').copy).toBeNull();
  });

  it("B's reference is the wardrobe image whose range holds the shot (either order), else the main image", () => {
    const wardrobes = [{ from: 'EP01_SC05', to: 'EP01_SC01', path: 'w.png' }];
    expect(characterReferenceFor('EP01_SC02', wardrobes, 'main.png')).toBe('w.png');
    expect(characterReferenceFor('EP01_SC06', wardrobes, 'main.png')).toBe('main.png');
    expect(hasShotImage('EP01_SC02', ['EP01_SC02.png', 'EP01_SC03.jpg'])).toBe(true);
    expect(hasShotImage('EP01_SC04', ['EP01_SC02.png', 'EP01_SC04.json'])).toBe(false);
  });
});

describe('voices by who speaks', () => {
  const mapping = {
    character_voice_mapping: {
      周舟: { voice_source: '参考视频音色' },
      A: { voice_source: '音色文件', voice_prompt: 'p' },
      旁白: { voice_source: '音色文件' },
    },
    config_info: { version: '1.2' },
  };
  const speaks = ['EP01_SC01'];

  it('speaking facts and the scenes with audio', () => {
    const storyboards = [
      board([
        { scene_number: 'EP01_SC01', narrator_instructions: 'A', voice_content: '你好' },
        { scene_id: 'EP01_SC02', narrator_instruction: 'A', voice_content: '无' },
        { scene_number: 'EP01_SC03', narrator_instructions: ['C', 'A'], voice_content: '嗯' },
      ]),
    ];
    expect(speakingSceneIds(storyboards, 'A')).toEqual(['EP01_SC01', 'EP01_SC03']);
    expect(speakingSceneIds(storyboards, 'B')).toEqual([]);
    expect(scenesWithAudio(['EP01_SC01', 'EP01_SC03', 'EP01_SC1'], ['ep01_sc01_take2.MP3', 'EP01_SC03.wav', 'EP01_SC10.wav'])).toEqual([
      'EP01_SC01',
      'EP01_SC03',
    ]);
  });

  it.each([
    [
      'A speaks, B silent: moved',
      mapping,
      speaks,
      [],
      [],
      '角色配音处理：A 有台词、B 无台词，已将 A 的音色配置迁移到 B。',
      '',
      [],
      ['旁白', '周舟', 'B'],
    ],
    [
      'A speaks without entry',
      { character_voice_mapping: {} },
      speaks,
      [],
      [],
      '角色配音处理：A 有台词、B 无台词，但未找到 A 的音色配置，未自动迁移。',
      '',
      ['B 现在承接了 A 的台词，但当前未自动补齐音色配置。'],
      null,
    ],
    ['A silent, B speaks', mapping, [], speaks, [], '角色配音处理：A 无台词、B 有台词，未调整角色音色配置。', '', [], null],
    ['both silent', mapping, [], [], [], '角色配音处理：A 和 B 均无台词，未调整角色音色配置。', '', [], null],
    [
      'both speak, A has audio, B no voice',
      mapping,
      speaks,
      speaks,
      speaks,
      '角色配音处理：A 和 B 都有台词，已删除 A 的音色配置，保留 B。',
      'TTS 自动重生：检测到 A 已生成过音频，但 B 尚未配置音色，未自动发起。',
      ['B 尚未配置音色，无法自动重生 A 相关 TTS。'],
      ['旁白', '周舟'],
    ],
    [
      'both speak, no audio',
      { character_voice_mapping: { B: {} } },
      speaks,
      speaks,
      [],
      '角色配音处理：A 和 B 都有台词，但 A 没有单独的音色配置，无需删除。',
      'TTS 自动重生：A 当前没有已生成音频，无需重生。',
      [],
      null,
    ],
  ])('%s', (_label, doc, fromSpeaks, toSpeaks, fromAudio, summary, speechNote, warnings, keys) => {
    const result = mergeVoiceMapping(doc, 'A', 'B', { fromSpeaks, toSpeaks, fromAudio }, 'zh');
    expect(result.summary).toBe(summary);
    expect(result.speechNote).toBe(speechNote);
    expect(result.warnings).toEqual(warnings);
    expect(result.document ? Object.keys(result.document.character_voice_mapping as object) : null).toEqual(keys);
  });

  it('both speak with B configured: regenerate note; the moved entry keeps its fields; delete removes one', () => {
    const withB = { character_voice_mapping: { A: { voice_source: '音色文件' }, B: { voice_source: '音色文件' } } };
    expect(mergeVoiceMapping(withB, 'A', 'B', { fromSpeaks: speaks, toSpeaks: speaks, fromAudio: ['x', 'y'] }, 'zh').speechNote).toBe(
      'TTS 自动重生：检测到 A 已生成过音频，需用 B 的音色重生 2 个场景。',
    );
    const withName = {
      ...mapping,
      character_voice_mapping: {
        ...mapping.character_voice_mapping,
        A: { voice_source: '音色文件', voice_prompt: 'p', voice_name: 'old' },
      },
    };
    const moved = mergeVoiceMapping(withName, 'A', 'B', { fromSpeaks: speaks, toSpeaks: [], fromAudio: [] }, 'zh').document;
    expect((moved?.character_voice_mapping as Record<string, unknown>).B).toEqual({ voice_source: '音色文件', voice_prompt: 'p' });
    expect(moved?.config_info).toEqual({ version: '1.2' });
    expect(Object.keys(removeFromVoiceMapping(mapping, ' a ')?.character_voice_mapping as object)).toEqual(['旁白', '周舟']);
    expect(removeFromVoiceMapping(mapping, 'Z')).toBeNull();
    expect(removeFromVoiceMapping('broken', 'A')).toBeNull();
  });
});

describe('reports, caches, files and the plan', () => {
  it('the character merge report lists the first 8 regeneration ids', () => {
    const ids = Array.from({ length: 10 }, (_, i) => `EP01_SC${String(i + 1).padStart(2, '0')}`);
    const text = characterMergeReport(
      { storyboardFiles: 2, spatialAnchors: 1, videoGroupFiles: 3, wardrobeEntries: 1, sceneListFiles: 1, shotFolders: 1 },
      { summary: 'S', speechNote: '', warnings: ['W'] },
      ids,
      'zh',
    );
    expect(text).toBe(
      '分镜脚本更新 2 个文件；空间调度角色名替换 1 处；视频分组及提示词更新 3 个文件；换装条目更新 1 条；场景道具更新 1 个文件；分镜参考图同步 1 个场景；S；注意：W；10 个分镜需要重新生成分镜图：' +
        ids.slice(0, 8).join('、'),
    );
  });

  it('refusals: the narrator, the same character, a missing target', () => {
    expect(narratorRefusal({ name: '旁白', is_system_narrator: true }, 'delete', 'zh')).toBe('旁白角色不可删除。');
    expect(narratorRefusal({ name: 'A' }, 'merge', 'zh')).toBeNull();
    const characters = [{ name: 'A' }, { name: 'B' }];
    expect(characterMergeRefusal(characters, 'A', ' a ', 'zh')).toBe('源角色与目标角色不能相同');
    expect(characterMergeRefusal(characters, 'A', 'C', 'zh')).toBe('目标角色“C”不存在');
    expect(characterMergeRefusal(characters, 'A', 'B', 'zh')).toBeNull();
    expect(protectedNames(['A', 'B', '刀疤', ' 刀疤 ', '', 'a'], 'A', 'B')).toEqual(['刀疤']);
  });

  it('delete and merge toasts say only what happened', () => {
    expect(characterDeletedText('A', 2, 'zh')).toBe('已删除角色“A”，并重置 2 个视频分组提示词缓存');
    expect(characterDeletedText('A', 0, 'zh')).toBe('已删除角色“A”');
    expect(wardrobeDeletedText('A-套装1', 3, 'zh')).toBe('已删除换装“A-套装1”，并删除 3 张图片');
    expect(assetMergedText('道具', '刀', '剑', 'zh')).toBe('已将道具“刀”合并到“剑”');
    expect(sourceMergedText('场景', '客厅', '大厅', 2, 'zh')).toBe('已将原片场景“客厅”合并到“大厅”，并更新 2 个源镜头文件中的引用');
    expect(sourceMergedText('场景', '客厅', '大厅', 0, 'zh')).toBe('已将原片场景“客厅”合并到“大厅”');

    expect(assetDeletedText('道具', '刀', { files: 1, refs: 2, caches: 1 }, 'zh')).toBe(
      '已删除道具“刀”，并从 1 个分镜文件中清理 2 处引用，已重置 1 个视频分组提示词缓存',
    );
    expect(assetDeletedText('场景', '客厅', { files: 0, refs: 0, caches: 0 }, 'zh')).toBe('已删除场景“客厅”');
  });

  it('prompt caches of the written parts, and their event', () => {
    const listed = ['video_group_prompt_part01.json', 'video_group_prompt_part02.json', 'video_group_part01.json'];
    expect(promptCacheFiles([1, 3], listed)).toEqual(['video_group_prompt_part01.json']);
    expect(promptCacheEvent(['video_group_prompt_part01.json'])).toEqual({
      artifact: 'video-groups',
      changedFiles: ['video_group_prompt_part01.json'],
    });
    expect(promptCacheEvent([])).toBeNull();
  });

  it("storyboard files fall back to voice_scenes_out.json; the plan lists each step's files", () => {
    expect(
      storyboardFilesOf(['voice_scenes_out.json', 'voice_scenes_out_part02.json', 'voice_scenes_out_part01.json']).map((f) => f.name),
    ).toEqual(['voice_scenes_out_part01.json', 'voice_scenes_out_part02.json']);
    expect(storyboardFilesOf(['voice_scenes_out.json', 'x.json'])).toEqual([{ name: 'voice_scenes_out.json', part: undefined }]);
    const plan = characterMergePlan({
      script: [
        'voice_scenes_out_part01.json',
        'wardrobe_part01.json',
        'scene_props_step1_part01.json',
        'video_group_part01.json',
        'video_group_prompt_part01.json',
        'roles.json',
      ],
    });
    expect(plan.map((s) => s.step)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]);
    expect(plan[3].files).toEqual(['assets/script/voice_scenes_out_part01.json']);
    expect(plan[4].files).toEqual(['assets/script/wardrobe_part01.json']);
    expect(plan[6].files).toEqual(['assets/script/scene_props_step1_part01.json']);
    expect(plan[7].files).toEqual(['assets/script/video_group_part01.json', 'assets/script/video_group_prompt_part01.json']);
  });
});

describe('merge candidates', () => {
  const item = (id: string, kind: MergeCandidateSource['kind'], name: string, narrator = false): MergeCandidateSource => ({
    id,
    kind,
    name,
    raw: narrator ? { name, is_system_narrator: true } : { name },
  });
  it('the other items of the kind in natural Chinese order, narrator excluded, first preselected', () => {
    const card = item('c0', 'character', '林月');
    const items = [
      card,
      item('n', 'character', '旁白', true),
      item('c2', 'character', '角色10'),
      item('c3', 'character', '角色2'),
      item('c4', 'character', '阿强'),
      item('s1', 'scene', '客厅'),
      item('c5', 'character', ' 林月 '),
    ];
    const { candidates, selectedId } = mergeCandidates(items, card);
    expect(candidates.map((c) => c.id)).toEqual(['c4', 'c3', 'c2', 'c5']);
    expect(selectedId).toBe('c4');
    expect(mergeCandidates([card], card)).toEqual({ candidates: [], selectedId: '' });
    const many = Array.from({ length: 12 }, (_, i) => item(`p${i}`, 'prop', `道具${i}`));
    expect(firstCandidateIds(mergeCandidates(many, many[0]).candidates)).toEqual(['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8']);
  });
});
