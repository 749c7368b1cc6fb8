import { describe, expect, it } from 'vitest';
import {
  ADJUSTED_GROUP_REASON,
  groupSeconds,
  planGroupBoundaryAdjustment,
  type BoundaryAdjustmentInput,
  type BoundaryGroup,
  type BoundaryShot,
} from './groupBoundaries';

const id = (index: number) => `EP01_SC${String(index + 1).padStart(2, '0')}`;

function episode(durations: number[], partition: number[][], lockedShots: number[] = []) {
  const shots: BoundaryShot[] = durations.map((duration, index) => ({
    sceneId: id(index),
    partNum: 1,
    duration,
    videoPath: lockedShots.includes(index) ? `output/videos/${id(index)}.mp4` : '',
  }));
  const groups: BoundaryGroup[] = partition.map((indices, position) => ({
    id: `EP01-${position + 1}`,
    groupKey: String(position + 1),
    order: position + 1,
    partNum: 1,
    sceneIds: indices.map(id),
    reason: 'old',
    prompt: `prompt ${position + 1}`,
  }));
  return { shots, groups };
}

/** A group fits when the weights of its shots add up to at most the image limit. */
const byWeight =
  (weights: number[]): BoundaryAdjustmentInput['fitsLimits'] =>
  (group, maxImages) =>
    group.sceneIds.reduce((sum, sceneId) => sum + weights[Number(sceneId.slice(-2)) - 1], 0) <= maxImages;

function plan(setup: ReturnType<typeof episode>, weights: number[], extra: Partial<BoundaryAdjustmentInput> = {}) {
  return planGroupBoundaryAdjustment({
    ...setup,
    targetGroupIds: ['EP01-1'],
    tailFrameMode: false,
    fitsLimits: byWeight(weights),
    profile: 'standard-15s',
    titleOf: (group) => `第${group.order}组`,
    systemPromptOf: (group) => `system ${group.sceneIds.join(',')}`,
    ...extra,
  });
}

const shotIndices = (payload: Record<string, { group: string[] }>) =>
  Object.values(payload).map((entry) => entry.group.map((sceneId) => Number(sceneId.slice(-2)) - 1));

describe('planGroupBoundaryAdjustment', () => {
  it('leaves an episode alone when its target groups fit', () => {
    const setup = episode(
      [6, 6, 3, 3],
      [
        [0, 1],
        [2, 3],
      ],
    );
    const result = plan(setup, [1, 1, 1, 1]);
    expect(result).toEqual({ payloadsByPart: {}, groups: setup.groups, adjustments: [] });
  });

  it('leaves an episode alone when the best partition equals the current one', () => {
    const setup = episode(
      [6, 6, 3, 3],
      [
        [0, 1],
        [2, 3],
      ],
    );
    let calls = 0;
    const result = plan(setup, [], { fitsLimits: () => (calls += 1) > 1 });
    expect(result.adjustments).toEqual([]);
    expect(result.groups).toEqual(setup.groups);
  });

  it('moves a boundary next to the over-limit group, matching the others where it can', () => {
    const setup = episode(
      [6, 6, 3, 3, 3, 4],
      [
        [0, 1],
        [2, 3],
        [4, 5],
      ],
    );
    const result = plan(setup, [5, 5, 1, 1, 1, 1]);
    expect(shotIndices(result.payloadsByPart[1])).toEqual([[0], [1, 2, 3], [4, 5]]);
    expect(result.payloadsByPart[1]['1'].reason).toBe(ADJUSTED_GROUP_REASON);
  });

  it('never partly overlaps a group that has a clip, and reports the new partition', () => {
    const setup = episode(
      [6, 6, 3, 3, 3, 3],
      [
        [0, 1],
        [2, 3],
        [4, 5],
      ],
      [3],
    );
    const result = plan(setup, [5, 5, 1, 1, 1, 1]);
    expect(shotIndices(result.payloadsByPart[1])).toEqual([[0], [1], [2, 3], [4, 5]]);
    expect(result.adjustments).toEqual([
      {
        partNum: 1,
        beforeGroupCount: 3,
        afterGroupCount: 4,
        affectedSceneIds: [id(0), id(1)],
        summary: 'EP01 已自动调整 2 个 SC 的 GROUP 边界，分组数 3 → 4。',
      },
    ]);
    expect(result.groups.map((group) => [group.id, group.order, group.reason, group.prompt])).toEqual([
      ['EP01-1', 1, ADJUSTED_GROUP_REASON, `system ${id(0)}`],
      ['EP01-2', 2, ADJUSTED_GROUP_REASON, `system ${id(1)}`],
      ['EP01-3', 3, 'old', 'prompt 2'],
      ['EP01-4', 4, 'old', 'prompt 3'],
    ]);
  });

  it('a locked group over the limit is kept whole when it holds no target shot', () => {
    const setup = episode(
      [6, 6, 3, 3, 3, 3],
      [
        [0, 1],
        [2, 3],
        [4, 5],
      ],
      [3],
    );
    const result = plan(setup, [5, 5, 9, 9, 1, 1]);
    expect(shotIndices(result.payloadsByPart[1])).toEqual([[0], [1], [2, 3], [4, 5]]);
  });

  it('fails with the titles of the target groups when no partition fits', () => {
    const setup = episode(
      [6, 3, 3, 3, 3, 3],
      [
        [0, 1],
        [2, 3],
        [4, 5],
      ],
      [3],
    );
    expect(() => plan(setup, [5, 5, 1, 1, 1, 1])).toThrow(
      '第1组 的参考素材无法通过移动或重新划分连续 SC 自动满足上限。请检查是否存在单个 SC 自身参考图过多，或已生成视频的相邻 GROUP 锁定了可调整边界。',
    );
    expect(() => plan(setup, [5, 5, 1, 1, 1, 1], { language: 'en' })).toThrow(
      /^The reference assets for 第1组 cannot be brought under the limits/,
    );
  });

  it.each([
    [
      '2 s shots: two groups would score better, but one would run past 15 s',
      Array(15).fill(2),
      [[...Array(10).keys()], [10, 11, 12, 13, 14]],
      'standard-15s',
    ],
    ['4 s shots: no single-shot group of 4 s', Array(5).fill(4), [[0, 1, 2, 3, 4]], 'standard-15s'],
    ['5 s shots under a 30-second profile', Array(8).fill(5), [[...Array(8).keys()]], 'wan3-30s-1055'],
  ])('keeps every proposed group between 5 s and the profile maximum (%s)', (_label, durations, partition, profile) => {
    const setup = episode(durations, partition);
    const result = plan(setup, [], { fitsLimits: (group) => group.id !== 'EP01-1', profile });
    const segments = shotIndices(result.payloadsByPart[1]);
    expect(segments.flat()).toEqual(durations.map((_duration, index) => index));
    const maximum = profile === 'standard-15s' ? 15 : 30;
    for (const segment of segments) {
      const seconds = groupSeconds(segment.map((index) => ({ duration: durations[index] })));
      expect(seconds).toBeGreaterThanOrEqual(5);
      expect(seconds).toBeLessThanOrEqual(maximum);
    }
    if (profile !== 'standard-15s') expect(segments.length).toBe(2);
  });

  it('gives groups after the first shot one image less in tail-frame mode', () => {
    const setup = episode([6, 6, 6], [[0], [1, 2]]);
    const weights = [1, 8, 1];
    expect(plan(setup, weights, { targetGroupIds: ['EP01-2'] }).adjustments).toEqual([]);
    const tail = plan(setup, weights, { targetGroupIds: ['EP01-2'], tailFrameMode: true });
    expect(shotIndices(tail.payloadsByPart[1])).toEqual([[0, 1], [2]]);
  });

  it('adds durations with 12-decimal rounding, a missing one as 1 s', () => {
    expect(groupSeconds([{ duration: 0.1 }, { duration: 0.2 }, { duration: 0 }])).toBe(1.3);
  });
});
