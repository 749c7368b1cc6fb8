import { describe, expect, it } from 'vitest';
import { supplementFolder, supplementGroupKey, supplementShortId } from './files';
import { supplementOutputPath } from './outputName';

describe('clip revision keys and folders', () => {
  it.each([
    [['EP01_SC04', 'EP01_SC03'], 'EP01::EP01_SC03|EP01_SC04'],
    [['EP01_SC10', 'EP01_SC9'], 'EP01::EP01_SC9|EP01_SC10'],
    [['SC07'], 'EP00::SC07'],
    [[], ''],
  ])('group key of %j is %s', (ids, key) => {
    expect(supplementGroupKey(ids)).toBe(key);
  });

  it.each([
    ['EP01_SC07', 'SC07'],
    ['EP12-SC03', 'SC03'],
    ['ep2 SC05', 'SC05'],
    ['SC08', 'SC08'],
  ])('short id of %s is %s', (id, short) => {
    expect(supplementShortId(id)).toBe(short);
  });

  it('puts the supplement folder under the first sorted id, EP01 without ids', () => {
    expect(supplementFolder(['EP03_SC02', 'EP02_SC09'])).toBe('output/videos/reference_video_clips/EP02/supplement');
    expect(supplementFolder([])).toBe('output/videos/reference_video_clips/EP01/supplement');
  });
});

describe('revision output names', () => {
  const at = new Date(2026, 0, 5, 9, 4, 3);
  it.each([
    [['EP01_SC07'], 'EP01/supplement/EP01_SC07_r2v_kling_30_omni_cn_20260105_090403_abcdef12.mp4'],
    [['EP01_SC05', 'EP01_SC03', 'EP01_SC04'], 'EP01/supplement/EP01_SC03_SC05_r2v_kling_30_omni_cn_20260105_090403_abcdef12.mp4'],
    [['SC07'], 'EP00/supplement/EP00_SC07_r2v_kling_30_omni_cn_20260105_090403_abcdef12.mp4'],
  ])('names %j', (ids, tail) => {
    expect(supplementOutputPath(ids, 'r2v_kling_30_omni_cn', 'task_0123456789abcdef12', at)).toBe(
      `output/videos/reference_video_clips/${tail}`,
    );
  });

  it('takes the last 8 letters or digits of a fallback record id as the tail', () => {
    expect(supplementOutputPath(['EP01_SC01'], 'x', 'task_1700000000000_z9y8x7w6', at)).toMatch(/_z9y8x7w6\.mp4$/);
    expect(supplementOutputPath(['EP01_SC01'], 'x', 'task_1700000000000_ab_cd', at)).toMatch(/_0000abcd\.mp4$/);
  });
});
