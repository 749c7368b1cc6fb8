import { describe, expect, it } from 'vitest';
import { invalidateConfirmation } from './confirmation';

// An invalidated episode leaves every copy of the state: a reader that falls back to a profile
// entry must not find it confirmed there.

const state = { current_signature: 'abc', confirmed_signature: 'abc', confirmed_at: 10 };

describe('invalidating an episode in the confirmation file', () => {
  it('removes the episode from the top level and every profile, and lists it everywhere', () => {
    const before = {
      selected_video_service_value: 'svc::code::mode::name',
      parts: { '1': state, '2': state },
      needs_regroup_parts: [3],
      profiles: {
        'standard-15s': { parts: { '1': state }, needs_regroup_parts: [] },
        'seedance-2.5-30s': { parts: { '2': state } },
        'wan3-30s-1055': 'broken',
      },
    };
    const after = invalidateConfirmation(before, 1, true);
    expect(after).toEqual({
      selected_video_service_value: 'svc::code::mode::name',
      parts: { '2': state },
      needs_regroup_parts: [1, 3],
      profiles: {
        'standard-15s': { parts: {}, needs_regroup_parts: [1] },
        'seedance-2.5-30s': { parts: { '2': state }, needs_regroup_parts: [1] },
        'wan3-30s-1055': 'broken',
      },
    });
    expect(before.parts).toHaveProperty('1');
  });

  it.each([
    ['a state without deleted files still lists it', { parts: { '01': state } }, false, { parts: {}, needs_regroup_parts: [1] }],
    ['nothing to remove and no files deleted changes nothing', { parts: { '2': state } }, false, { parts: { '2': state } }],
    ['a broken file reads as {}', 'oops', true, { needs_regroup_parts: [1] }],
    ['the list stays distinct and sorted', { needs_regroup_parts: ['4', 1, 1, 'x'] }, true, { needs_regroup_parts: [1, 4] }],
  ])('%s', (_, before, deleted, expected) => {
    expect(invalidateConfirmation(before, 1, deleted)).toEqual(expected);
  });
});
