import { describe, expect, it } from 'vitest';
import { invalidateConfirmation } from './confirmation';
import {
  episodesConfirmedUnderOtherProfile,
  groupingModeLabel,
  groupLengthBounds,
  groupStatesInEffect,
  isEpisodeConfirmed,
  isEpisodeUnconfirmed,
  readEpisodeGroupState,
  writeEpisodeGroupState,
  type EpisodeGroupState,
} from './groupState';

// Confirmation files were written by several versions of the studio: legacy keys, missing
// production times, states only under a profile entry. A wrong reading either hides groups the
// user must confirm or nags about groups already confirmed.

const state = (fields: Partial<EpisodeGroupState>): EpisodeGroupState => ({ ...readEpisodeGroupState({}), ...fields });

describe('reading an episode state', () => {
  it.each([
    [
      'legacy keys fill empty signatures and modes; production times default to the confirmation',
      { signature: 'abc', group_mode: 'AI 帮我分组', confirmed_at: 100 },
      {
        currentSignature: 'abc',
        confirmedSignature: 'abc',
        currentMode: 'AI 帮我分组',
        confirmedMode: 'AI 帮我分组',
        currentGeneratedAt: 100,
        confirmedGeneratedAt: 100,
      },
    ],
    [
      'current keys win over legacy ones',
      {
        signature: 'old',
        group_mode: '旧',
        current_signature: 'new',
        confirmed_mode: '每个分镜一组',
        current_generated_at: 200,
        confirmed_at: 100,
      },
      {
        currentSignature: 'new',
        confirmedSignature: 'old',
        currentMode: '旧',
        confirmedMode: '每个分镜一组',
        currentGeneratedAt: 200,
        confirmedGeneratedAt: 100,
      },
    ],
    [
      'a profile id other than the four reads as empty',
      { current_profile_id: 'wan3-30s-1055', confirmed_profile_id: 'veo-8s' },
      { currentProfileId: 'wan3-30s-1055', confirmedProfileId: '' },
    ],
  ])('%s', (_, value, expected) => {
    expect(readEpisodeGroupState(value)).toMatchObject(expected);
  });
});

describe('confirmed and unconfirmed', () => {
  const produced = { currentSignature: 'a', currentMode: 'm', currentProfileId: 'standard-15s', currentGeneratedAt: 200 } as const;
  const confirmedAsProduced = {
    confirmedSignature: 'a',
    confirmedMode: 'm',
    confirmedProfileId: 'standard-15s',
    confirmedGeneratedAt: 200,
  } as const;
  it.each([
    ['never produced', state({ confirmedSignature: 'a' }), false, false],
    ['produced, not confirmed', state(produced), true, false],
    ['confirmed as produced', state({ ...produced, ...confirmedAsProduced }), false, true],
    ['produced again later with the same groups', state({ ...produced, ...confirmedAsProduced, currentGeneratedAt: 300 }), true, false],
    ['confirmed under another mode', state({ ...produced, ...confirmedAsProduced, confirmedMode: 'x' }), true, false],
    ['confirmed under another profile', state({ ...produced, ...confirmedAsProduced, confirmedProfileId: '' }), true, false],
    ['other groups confirmed', state({ ...produced, ...confirmedAsProduced, confirmedSignature: 'b' }), true, false],
  ])('%s', (_, value, unconfirmed, confirmed) => {
    expect([isEpisodeUnconfirmed(value), isEpisodeConfirmed(value)]).toEqual([unconfirmed, confirmed]);
  });

  it('reads a legacy file state produced after its confirmation as unconfirmed', () => {
    const legacy = readEpisodeGroupState({
      current_signature: 'a',
      confirmed_signature: 'a',
      current_generated_at: 200,
      confirmed_at: 100,
    });
    expect(isEpisodeUnconfirmed(legacy)).toBe(true);
    expect(isEpisodeConfirmed(readEpisodeGroupState({ signature: 'a', confirmed_at: 100 }))).toBe(true);
  });
});

describe('episodes confirmed under another profile', () => {
  const confirmedUnder = (profile: EpisodeGroupState['confirmedProfileId']) =>
    state({ currentSignature: 's', confirmedSignature: 's', currentProfileId: profile, confirmedProfileId: profile });
  const parts = {
    3: confirmedUnder('seedance-2.5-30s'),
    1: confirmedUnder(''),
    2: confirmedUnder('standard-15s'),
    4: state({ currentSignature: 's', currentProfileId: 'wan3-30s-1055' }),
  };
  it.each([
    ['standard-15s', [3]],
    ['seedance-2.5-30s', [1, 2]],
    ['wan3-30s-1055', [1, 2, 3]],
  ] as const)('under %s', (profile, expected) => {
    expect(episodesConfirmedUnderOtherProfile(parts, profile)).toEqual(expected);
  });
});

describe('the states in effect', () => {
  const s = (signature: string) => ({ current_signature: signature, confirmed_signature: signature });
  const signatures = (file: unknown, profile: Parameters<typeof groupStatesInEffect>[1]) => {
    const pair = groupStatesInEffect(file, profile);
    return [Object.fromEntries(Object.entries(pair.parts).map(([k, v]) => [k, v.currentSignature])), pair.needsRegroupParts];
  };
  const profiles = {
    'seedance-2.5-30s': { parts: { '1': s('seed') }, needs_regroup_parts: [2] },
    'wan3-30s-1055': { parts: { '1': s('wan') } },
    'standard-15s': { parts: { '1': s('std') }, needs_regroup_parts: ['3', 3, 0] },
  };
  it.each([
    [
      'the top level when its parts hold any',
      { parts: { '1': s('top') }, needs_regroup_parts: [4], profiles },
      'wan3-30s-1055',
      { 1: 'top' },
      [4],
    ],
    ['else the profile entry', { parts: {}, needs_regroup_parts: [9], profiles }, 'seedance-2.5-30s', { 1: 'seed' }, [2]],
    ['else the standard entry', { profiles }, 'minimax-h3-cheap-15s', { 1: 'std' }, [3]],
    ['else the first entry', { profiles: { 'wan3-30s-1055': profiles['wan3-30s-1055'] } }, 'standard-15s', { 1: 'wan' }, []],
    ['else nothing', { parts: [] }, 'standard-15s', {}, []],
    ['a broken file holds nothing', 'oops', 'standard-15s', {}, []],
  ] as const)('%s', (_, file, profile, parts, needs) => {
    expect(signatures(file, profile)).toEqual([parts, needs]);
  });

  it('a write sets the top level and the profile entry, and takes the episode off the regroup list', () => {
    const file = {
      selected_video_service_value: 'svc',
      parts: {},
      needs_regroup_parts: [],
      profiles: { ...profiles, 'seedance-2.5-30s': { parts: { '1': s('seed'), '02': s('old') }, needs_regroup_parts: [2, 5] } },
    };
    const written = writeEpisodeGroupState(file, 'seedance-2.5-30s', 2, state({ currentSignature: 'new', confirmedSignature: 'new' }));
    const pair = {
      parts: { '1': s('seed'), '2': expect.objectContaining({ current_signature: 'new', confirmed_at: 0 }) },
      needs_regroup_parts: [5],
    };
    expect(written).toEqual({
      selected_video_service_value: 'svc',
      ...pair,
      profiles: { ...profiles, 'seedance-2.5-30s': pair },
    });
    expect(Object.keys((written.parts as object) ?? {})).toEqual(['1', '2']);
    expect(groupStatesInEffect(written, 'standard-15s').parts[2].currentSignature).toBe('new');
  });

  it('an invalidated episode is read unconfirmed through every profile', () => {
    const file = {
      parts: { '1': s('a') },
      profiles: { 'standard-15s': { parts: { '1': s('a') } }, 'wan3-30s-1055': { parts: { '1': s('b') } } },
    };
    const after = invalidateConfirmation(file, 1, true);
    for (const profile of ['standard-15s', 'wan3-30s-1055', 'seedance-2.5-30s'] as const) {
      expect(groupStatesInEffect(after, profile)).toEqual({ parts: {}, needsRegroupParts: [1] });
    }
  });
});

describe('grouping modes', () => {
  it.each([
    ['ai', 'standard-15s', 'AI 帮我分组'],
    ['single', 'wan3-30s-1055', '每个分镜一组'],
    ['auto_15', 'standard-15s', '凑足 15 秒一组'],
    ['auto_15', 'minimax-h3-cheap-15s', '凑足 15 秒一组'],
    ['auto_15', 'seedance-2.5-30s', '凑足 30 秒一组'],
    ['unknown', 'wan3-30s-1055', '凑足 30 秒一组'],
  ])('%s under %s', (mode, profile, label) => {
    expect(groupingModeLabel(mode, profile)).toBe(label);
  });

  it('bounds a group between 5 and 15 seconds, 30 under the long profiles', () => {
    expect([groupLengthBounds('standard-15s'), groupLengthBounds('seedance-2.5-30s')]).toEqual([
      { min: 5, max: 15 },
      { min: 5, max: 30 },
    ]);
  });
});
