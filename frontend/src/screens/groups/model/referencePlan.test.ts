import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { fitGroupReferences, type FitInput, type FitOptions } from './fitReferences';
import { isLimitMessage, normaliseReferences, ReferenceAssetLimitError, type ReferenceAssetInfo } from './referenceInfo';
import {
  boardStem,
  checkGroupCapacity,
  findExistingBoard,
  propBoardSavings,
  type PlanGroupRefs,
  type RoleFileLookup,
} from './referencePlan';

const refs = (...entries: Record<string, unknown>[]) => normaliseReferences(entries);
const character = (name: string) => ({ kind: 'character', name, path: `assets/characters/${name}.png` });
const voice = (name: string) => ({ kind: 'character', name, voice_role_name: name, path: `assets/characters/voices/${name}.mp3` });
const prop = (name: string) => ({ kind: 'prop', name, path: `assets/props/prop_${name}.png` });
const scene = (name: string) => ({ kind: 'scene', name, path: `assets/scene/${name}.png` });

const groupWithProps = (...props: string[]): PlanGroupRefs => ({
  id: 'EP01-1',
  groupKey: '1',
  order: 1,
  scenes: props.map((name) => ({ assetRefs: [{ kind: 'prop', name }] })),
});

function roleFiles(videos: Record<string, string> = {}, speaking: string[] = [], extra: Partial<RoleFileLookup> = {}): RoleFileLookup {
  return {
    speakingRoles: new Set(speaking),
    referenceVideoOf: (role) => videos[role] ?? '',
    characterImageOf: () => '',
    voiceFileOf: () => '',
    ...extra,
  };
}

const durations =
  (table: Record<string, number | null>): FitOptions['readDuration'] =>
  (path) =>
    path in table ? table[path] : 2;

async function fit(input: Partial<FitInput> & Pick<FitInput, 'references'>, options: FitOptions = {}) {
  return fitGroupReferences(
    { group: groupWithProps(), index: null, roles: roleFiles(), maxImageCount: 9, profile: 'standard-15s', ...input },
    { durationCache: new Map(), readDuration: durations({}), ...options },
  );
}

async function failure(promise: Promise<unknown>): Promise<ReferenceAssetLimitError> {
  const error: unknown = await promise.then(
    () => null,
    (thrown: unknown) => thrown,
  );
  expect(error).toBeInstanceOf(ReferenceAssetLimitError);
  return error as ReferenceAssetLimitError;
}

const summary = (list: readonly ReferenceAssetInfo[]) => list.map((reference) => `${reference.image_token}:${reference.name}`);

describe('normaliseReferences', () => {
  it('reads aliases, infers media types, drops pathless and repeated entries and numbers tokens per type', () => {
    const list = normaliseReferences([
      { kind: 'character', asset_name: '林', imagePath: 'a/林.png' },
      { kind: 'weird', scene_title: '街', videoPath: 'a/街.MOV' },
      { kind: 'character', name: '林', voicePreviewPath: 'a/林.wav' },
      { kind: 'prop', name: 'no path' },
      { kind: 'character', name: '林 again', image_path: 'a/林.png' },
      { kind: 'prop', path: 'a/x.mp4', media_type: 'image', requires_asset: true, carries_voice_reference: 'yes' },
      'not an object',
    ]);
    expect(list.map((r) => [r.kind, r.name, r.media_type, r.reference_media_type, r.image_token, r.requires_asset])).toEqual([
      ['character', '林', 'image', 'image', 'image_1', true],
      ['other', '街', 'video', 'video', 'video_1', false],
      ['character', '林', 'audio', 'audio', 'audio_1', false],
      ['prop', 'x.mp4', 'image', 'image', 'image_2', true],
    ]);
    expect(list[3].carries_voice_reference).toBeUndefined();
  });
});

describe('prop boards', () => {
  const sha12 = (text: string) => createHash('sha1').update(text, 'utf8').digest('hex').slice(0, 12);

  it('keeps a stem of 180 characters and shortens one of 181 with a hash of the names', () => {
    const fits = 'a'.repeat(172);
    expect(boardStem([fits])).toBe(`prop_合成_${fits}`);
    expect(boardStem([fits]).length).toBe(180);
    const names = ['钥匙', 'b'.repeat(170)];
    const stem = boardStem(names);
    const whole = `prop_合成_钥匙_${'b'.repeat(170)}`;
    expect(whole.length).toBe(181);
    expect(stem).toBe(`${whole.slice(0, 167)}_${sha12('钥匙\n' + 'b'.repeat(170))}`);
  });

  it('sanitises the names and finds an existing board written for another order', () => {
    expect(boardStem(['a/b', '..c..'])).toBe('prop_合成_a_b_c');
    const index = { filesByDir: { 'assets/props': ['prop_合成_B_A.png'] } };
    expect(findExistingBoard(index, ['A', 'B'])).toEqual({ path: 'assets/props/prop_合成_B_A.png', propNames: ['B', 'A'] });
    expect(findExistingBoard(index, ['A', 'C'])).toBeNull();
  });

  it.each([
    [['刀', '剑'], 1],
    [['刀', '剑', '枪', '盾', '弓'], 3],
    [['刀', '剑', '枪', '盾', '弓', '箭'], 4],
    [['刀'], 0],
  ])('board savings for props %j is %i', (names, expected) => {
    const list = refs(...names.map(prop), character('林'));
    expect(propBoardSavings(groupWithProps(...names), list)).toBe(expected);
  });

  it('matches prop images by name without extension or prop prefix, and never reuses a board', () => {
    const list = refs(
      { kind: 'prop', name: 'prop-刀.png', path: 'x/1.png' },
      { kind: 'prop', name: 'whatever', path: 'x/prop_剑.png' },
      { kind: 'prop', name: '刀 + 剑', path: 'x/board.png', reference_subtype: '道具参考板' },
    );
    expect(propBoardSavings(groupWithProps('刀', '剑'), list)).toBe(1);
  });
});

describe('fitGroupReferences', () => {
  const speakers = ['甲', '乙', '丙', '丁'];
  const fourVoices = refs(...speakers.flatMap((name) => [character(name), voice(name)]));

  it('turns the speaking role with the shortest reference video into a video when four voices exceed three', async () => {
    const videos = { 甲: 'v/甲.mp4', 乙: 'v/乙.mp4', 丙: 'v/丙.mp4' };
    const fitted = await fit(
      { references: fourVoices, roles: roleFiles(videos, ['甲', '乙', '丁']) },
      { readDuration: durations({ 'v/甲.mp4': 5, 'v/乙.mp4': 3, 'v/丙.mp4': 1 }) },
    );
    expect(summary(fitted)).toEqual(['image_1:甲', 'audio_1:甲', 'video_1:乙', 'image_2:丙', 'audio_2:丙', 'image_3:丁', 'audio_3:丁']);
    expect(fitted[2]).toMatchObject({
      reference_subtype: '角色参考视频',
      voice_role_name: '乙',
      voice_source: '参考视频音色',
      carries_voice_reference: true,
      requires_asset: true,
    });
  });

  it('fails with the audio message, carrying the references, when no role has a usable video', async () => {
    const error = await failure(fit({ references: fourVoices }));
    expect(error.message).toBe('1 有超过 3 个带台词角色音色，且没有可用的角色参考视频作为兜底。');
    expect(error.references).toHaveLength(8);
    const english = await failure(fit({ references: fourVoices, group: { id: 'x', order: 4 } }, { language: 'en' }));
    expect(english.message).toBe(
      'GROUP 4 has more than 3 speaking-character voices, and no eligible character reference video is available as fallback.',
    );
  });

  it.each([
    ['an unknown duration blocks the conversion', null, false],
    ['a video ending exactly at the limit plus 0.05 s is taken', 4.05, true],
    ['a video 0.01 s beyond that is not', 4.06, false],
  ])('%s', async (_label, seconds, converts) => {
    const list = refs({ kind: 'other', name: 'old', path: 'v/old.mp4' }, ...speakers.flatMap((name) => [character(name), voice(name)]));
    const run = fit(
      { references: list, roles: roleFiles({ 甲: 'v/甲.mp4' }, ['甲']) },
      { readDuration: durations({ 'v/old.mp4': 11, 'v/甲.mp4': seconds }) },
    );
    if (converts) expect(summary(await run)).toContain('video_2:甲');
    else expect((await failure(run)).message).toContain('有超过 3 个带台词角色音色');
  });

  it('merges three matching props into one board to bring seven images under five', async () => {
    const list = refs(character('林'), prop('刀'), scene('街'), prop('剑'), character('王'), prop('枪'), scene('屋'));
    const fitted = await fit({ references: list, group: groupWithProps('刀', '剑', '枪'), maxImageCount: 5 });
    expect(summary(fitted)).toEqual(['image_1:林', 'image_2:刀 + 剑 + 枪', 'image_3:街', 'image_4:王', 'image_5:屋']);
    expect(fitted[1]).toMatchObject({
      path: 'assets/props/prop_合成_刀_剑_枪.png',
      reference_subtype: '道具参考板',
      requires_asset: false,
      composite_prop_names: ['刀', '剑', '枪'],
    });
  });

  it('makes a board once for concurrent fittings and reuses an existing board of another order', async () => {
    const list = refs(prop('刀'), prop('剑'), scene('a'), scene('b'));
    const calls: string[] = [];
    const options = (): FitOptions => ({
      boardCache,
      mergeBoard: async (sources, output) => {
        calls.push(`${sources.join(',')}>${output}`);
        await Promise.resolve();
        return output;
      },
    });
    const boardCache = new Map<string, Promise<string>>();
    const input = { references: list, group: groupWithProps('刀', '剑'), maxImageCount: 3 };
    const both = await Promise.all([fit(input, options()), fit(input, options())]);
    expect(calls).toEqual(['assets/props/prop_刀.png,assets/props/prop_剑.png>assets/props/prop_合成_刀_剑.png']);
    expect(both[1][0].path).toBe('assets/props/prop_合成_刀_剑.png');
    const index = { filesByDir: { 'assets/props': ['prop_合成_剑_刀.png'] } };
    const reused = await fit({ ...input, index }, options());
    expect(reused[0]).toMatchObject({ name: '剑 + 刀', path: 'assets/props/prop_合成_剑_刀.png' });
    expect(calls).toHaveLength(1);
  });

  it('forgets a failed merge so the next fitting tries again', async () => {
    const boardCache = new Map<string, Promise<string>>();
    let calls = 0;
    const mergeBoard = async () => {
      calls += 1;
      if (calls === 1) throw new Error('merge failed');
      return 'assets/props/made.png';
    };
    const input = { references: refs(prop('刀'), prop('剑'), scene('a')), group: groupWithProps('刀', '剑'), maxImageCount: 2 };
    await expect(fit(input, { boardCache, mergeBoard })).rejects.toThrow('merge failed');
    expect(boardCache.size).toBe(0);
    expect((await fit(input, { boardCache, mergeBoard }))[0].path).toBe('assets/props/made.png');
  });

  it('fails the final check when a listed video has an unknown duration', async () => {
    const list = refs({ kind: 'other', name: 'v', path: 'v/unknown.mp4' });
    const error = await failure(fit({ references: list }, { readDuration: durations({ 'v/unknown.mp4': null }) }));
    expect(isLimitMessage(error.message)).toBe(true);
  });

  it('makes a planned board real from the prop images of the index, or fails without them', async () => {
    const planned = refs({
      kind: 'prop',
      name: '刀 + 剑',
      path: 'planned-prop-composite://EP01-1/1.png',
      composite_prop_names: ['刀', '剑'],
    });
    const index = { filesByDir: { 'assets/props': ['prop_刀.png', '剑.jpg'] } };
    const fitted = await fit({ references: planned, index }, { makeBoardsReal: false });
    expect(fitted[0].path).toBe('assets/props/prop_合成_刀_剑.png');
    const error = await failure(fit({ references: planned, index: { filesByDir: { 'assets/props': ['prop_刀.png'] } } }));
    expect(error.message).toBe('道具参考板“刀 + 剑”缺少原图或输出路径');
    // A merge that answers no usable file leaves no board to send.
    const blank = await failure(fit({ references: planned, index }, { mergeBoard: async () => '  ' }));
    expect(blank.message).toBe('道具组合参考图生成后无法加入参考素材');
  });

  it('fails the final check with the limit message, totals to one decimal', async () => {
    const list = refs(...['a', 'b', 'c', 'd', 'e', 'f'].map(scene), { kind: 'other', name: 'v', path: 'v/1.mp4' });
    const error = await failure(fit({ references: list, maxImageCount: 5 }, { readDuration: durations({ 'v/1.mp4': 12.34 }) }));
    expect(error.message).toBe(
      '参考素材超限：图片 6/5、视频 1/3（总时长 12.3/15 秒）、音频 0/3（总时长 0.0/15 秒）。可以尝试将组内分镜拆开，以适配视频模型参考数量要求。',
    );
    expect(isLimitMessage(error.message)).toBe(true);
    const noVideos = await failure(fit({ references: list, maxImageCount: 5 }, { allowVideoReferences: false, language: 'en' }));
    expect(noVideos.message).toMatch(/^Reference assets exceed the limits: images 6\/5, videos 0\/0/);
    // A video whose length cannot be read: its total is unknown, never "Infinity".
    for (const [language, shown] of [
      ['zh', '视频 1/3（总时长 未知/15 秒）'],
      ['en', 'videos 1/3 (unknown/15s total)'],
    ] as const) {
      const unknown = await failure(
        fit({ references: list, maxImageCount: 5 }, { readDuration: durations({ 'v/1.mp4': null }), language }),
      );
      expect(unknown.message).toContain(shown);
      expect(unknown.message).not.toContain('Infinity');
    }
  });

  it('keeps the user selection: no role becomes a video only to save image slots', async () => {
    const list = refs(character('甲'), scene('a'), scene('b'));
    const roles = roleFiles({ 甲: 'v/甲.mp4' });
    expect(summary(await fit({ references: list, roles, maxImageCount: 2 }))).toEqual(['video_1:甲', 'image_1:a', 'image_2:b']);
    const kept = await failure(fit({ references: list, roles, maxImageCount: 2 }, { keepUserSelection: true }));
    expect(kept.message).toContain('图片 3/2');
  });
});

describe('checkGroupCapacity', () => {
  const roles = roleFiles({ 甲: 'v/甲.mp4', 乙: 'v/乙.mp4' }, ['甲']);
  const fourVoices = refs(...['甲', '乙', '丙', '丁'].flatMap((name) => [character(name), voice(name)]));
  const tenImages = refs(...'abcdefghij'.split('').map(scene));
  const props = refs(...['刀', '剑', '枪'].map(prop), ...'abcdefg'.split('').map(scene));
  const oneVideo = refs({ kind: 'other', name: 'v', path: 'v/x.mp4' });

  it.each([
    ['four voices, two roles with videos', 'standard-15s', fourVoices, 9, true, 1],
    ['four voices under minimax: no video allowed', 'minimax-h3-cheap-15s', fourVoices, 9, false, 1],
    ['ten scene images, nothing to convert', 'standard-15s', tenImages, 9, false, 1],
    ['ten images, three props merge', 'standard-15s', props, 8, true, 0],
    ['a video under minimax', 'minimax-h3-cheap-15s', oneVideo, 9, false, 0],
    ['four voices fit the 30-second profile', 'seedance-2.5-30s', fourVoices, 30, true, 0],
  ])('%s', (_label, profile, list, maxImages, feasible, conversions) => {
    const result = checkGroupCapacity(groupWithProps('刀', '剑', '枪'), list, roles, maxImages, profile);
    expect(result.feasible).toBe(feasible);
    expect(result.requiredVideoConversions).toBe(conversions);
  });

  it('reports the counts and the board savings', () => {
    expect(checkGroupCapacity(groupWithProps('刀', '剑', '枪'), props, roles, 8, 'standard-15s')).toEqual({
      feasible: true,
      imageCount: 10,
      videoCount: 0,
      audioCount: 0,
      maxImageCount: 8,
      propCompositeSavings: 2,
      requiredVideoConversions: 0,
    });
  });
});
