import { describe, expect, it } from 'vitest';
import { ADJUSTED_GROUP_REASON } from './groupBoundaries';
import { shownGroupReason } from './groupReason';

describe('a group reason as shown', () => {
  it.each([
    ['连续分镜，合计 7 秒（不超过 30 秒）', 'en', 'Consecutive shots, 7 s in total (at most 30 s)'],
    ['连续分镜，合计 12.5 秒（不超过 15 秒）', 'zh', '连续分镜，合计 12.5 秒（不超过 15 秒）'],
    ['Consecutive shots, 14.25 s in total (at most 15 s)', 'zh', '连续分镜，合计 14.25 秒（不超过 15 秒）'],
    [' 连续分镜，合计7秒（不超过30秒） ', 'en', 'Consecutive shots, 7 s in total (at most 30 s)'],
    [ADJUSTED_GROUP_REASON, 'en', 'Adjusted automatically to stay within the reference limits'],
    [ADJUSTED_GROUP_REASON, 'zh', ADJUSTED_GROUP_REASON],
  ] as const)('%s in %s reads "%s"', (reason, language, shown) => {
    expect(shownGroupReason(reason, language)).toBe(shown);
  });

  it.each(['同一场景，情绪连贯', 'Same room, same mood', '连续分镜，合计 七 秒（不超过 30 秒）', ''])(
    'a reason of any other wording is shown as written: %s',
    (reason) => {
      expect(shownGroupReason(reason, 'en')).toBe(reason);
      expect(shownGroupReason(reason, 'zh')).toBe(reason);
    },
  );
});
