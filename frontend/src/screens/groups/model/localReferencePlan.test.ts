import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { planLocalReferenceVideos, type LocalPlanGroup, type LocalPlanInput } from './localReferencePlan';
import { normaliseReferences, ReferenceAssetLimitError } from './referenceInfo';

const speakerRefs = (names: string[]) =>
  normaliseReferences(
    names.flatMap((name) => [
      { kind: 'character', name, path: `assets/characters/${name}.png` },
      { kind: 'character', name, voice_role_name: name, path: `assets/characters/voices/${name}.mp3` },
    ]),
  );

function planGroup(order: number, speakers: string[], videos: Record<string, string> = {}): LocalPlanGroup {
  return {
    group: { id: `EP01-${order}`, groupKey: String(order), order },
    title: `第${order}组`,
    references: speakerRefs(speakers),
    roles: {
      speakingRoles: new Set(speakers),
      referenceVideoOf: (role) => videos[role] ?? '',
      characterImageOf: () => '',
      voiceFileOf: () => '',
    },
  };
}

const run = (groups: LocalPlanGroup[], counts: Record<string, number>, extra: Partial<LocalPlanInput> = {}) =>
  planLocalReferenceVideos({
    groups,
    speakingShotCounts: new Map(Object.entries(counts)),
    profile: 'standard-15s',
    readDuration: () => 3,
    ...extra,
  });

describe('planLocalReferenceVideos', () => {
  it.each([
    ['more speaking shots first', ['甲', '乙', '角色10', '角色2'], ['甲', '乙', '角色2', '丙'], { 角色10: 6, 角色2: 5 }, '角色10'],
    ['then the role in more groups', ['甲', '乙', '角色10', '角色2'], ['甲', '乙', '角色10', '丙'], { 角色10: 5, 角色2: 5 }, '角色10'],
    ['then the name in natural order', ['甲', '乙', '角色10', '角色2'], ['丙', '丁', '角色10', '角色2'], { 角色10: 5, 角色2: 5 }, '角色2'],
  ])('ranks new videos: %s', async (_label, first, second, counts, expected) => {
    const { tasks, affectedGroups } = await run([planGroup(1, first), planGroup(2, second)], counts);
    expect(tasks[0].roleName).toBe(expected);
    expect(affectedGroups.every((group) => group.finalAudioCount === 3)).toBe(true);
  });

  it('plans one task for a role two groups share, recording it in both', async () => {
    const { tasks, affectedGroups } = await run([planGroup(1, ['甲', '乙', '丙', '丁']), planGroup(2, ['甲', '乙', '丙', '戊'])], {
      甲: 3,
    });
    const key = 'character:assets/characters/videos/甲.mp4';
    expect(tasks).toEqual([
      {
        id: `local-reference-${createHash('sha1').update(key).digest('hex').slice(0, 12)}`,
        kind: 'character',
        roleName: '甲',
        displayName: '甲',
        imagePath: 'assets/characters/甲.png',
        audioPath: 'assets/characters/voices/甲.mp3',
        outputRelativePath: 'assets/characters/videos/甲.mp4',
        thumbnailRelativePath: 'assets/characters/videos/thumbnails/甲.jpg',
        affectedGroupIds: ['EP01-1', 'EP01-2'],
        affectedGroupLabels: ['第1组', '第2组'],
        speakingSceneCount: 3,
        status: 'pending',
        errorMessage: '',
      },
    ]);
    expect(affectedGroups[0]).toEqual({
      groupId: 'EP01-1',
      label: '第1组',
      originalAudioCount: 4,
      finalAudioCount: 3,
      originalImageCount: 4,
      finalImageCount: 3,
      maxImageCount: 9,
      taskIds: [tasks[0].id],
    });
  });

  it('uses an existing reference video before planning a new one, and plans nothing for groups within limits', async () => {
    const existing = await run([planGroup(1, ['甲', '乙', '丙', '丁'], { 乙: 'v/乙.mp4' })], {});
    expect(existing).toEqual({ tasks: [], affectedGroups: [] });
    expect(await run([planGroup(1, ['甲', '乙', '丙'])], {})).toEqual({ tasks: [], affectedGroups: [] });
  });

  it('an existing video of unknown duration is passed over for a new one', async () => {
    const { tasks } = await run([planGroup(1, ['甲', '乙', '丙', '丁'], { 乙: 'v/乙.mp4' })], { 甲: 1 }, { readDuration: () => null });
    expect(tasks.map((task) => task.roleName)).toEqual(['甲']);
  });

  it('names a wardrobe task by its range and writes it in the episode folder', async () => {
    const group = planGroup(1, ['甲', '乙', '丙']);
    group.references = normaliseReferences([
      ...group.references,
      { kind: 'character', name: '丁_EP02_SC03_SC07', reference_subtype: '换装三视图', path: 'assets/wardrobe/EP02/丁_EP02_SC03_SC07.png' },
      { kind: 'character', name: '丁', voice_role_name: '丁', path: 'assets/characters/voices/丁.mp3' },
    ]);
    group.roles = { ...group.roles, speakingRoles: new Set(['甲', '乙', '丙', '丁']) };
    const { tasks } = await run([group], { 丁: 9 });
    expect(tasks[0]).toMatchObject({
      kind: 'wardrobe',
      roleName: '丁',
      displayName: '丁 · EP02_SC03–EP02_SC07',
      outputRelativePath: 'assets/wardrobe/EP02/videos/丁_EP02_SC03_SC07.mp4',
      thumbnailRelativePath: 'assets/wardrobe/EP02/videos/thumbnails/丁_EP02_SC03_SC07.jpg',
    });
  });

  it('fails with the first over-limit group when nothing can be made', async () => {
    const group = planGroup(1, ['甲', '乙', '丙', '丁']);
    const noVoices = { ...group, references: group.references, roles: { ...group.roles, speakingRoles: new Set<string>() } };
    const error: unknown = await run([noVoices], {}).catch((thrown: unknown) => thrown);
    expect(error).toBeInstanceOf(ReferenceAssetLimitError);
    expect((error as Error).message).toBe(
      '第1组 的音频或图片参考超过上限，但没有可用于本地合成的角色主图/三视图与音色组合，或视频参考数量与总时长已经达到上限。',
    );
  });
});
