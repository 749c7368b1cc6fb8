import { describe, expect, it } from 'vitest';
import { fakeAssetStore } from '../../../test/assetStore';
import { groupSignature, readEpisodeGroupState, readGroupStates, type EpisodeGroupState } from '../../groups';
import { saveAdjustments, type AdjustedGroup } from './saveAdjustments';

// Saving automatic group adjustments against an in-memory project: group files, states that are
// produced and confirmed at once, the episode leaving the regroup list, and the overrides.

const dir = 'assets/script';
const confirmationPath = `${dir}/video_group_confirmation.json`;
const NOW_MS = 1_700_000_000_500;

const payload1 = {
  '1': { group: ['EP01_SC01', 'EP01_SC02'], reason: '为满足参考素材数量上限自动调整' },
  '2': { group: ['EP01_SC03'], reason: '为满足参考素材数量上限自动调整' },
};
const payload3 = { '1': { group: ['EP03_SC01'], reason: '为满足参考素材数量上限自动调整' } };

const existing = {
  parts: {
    '1': { current_signature: 'old', current_mode: '凑足 15 秒一组', confirmed_signature: 'old', confirmed_at: 1 },
    '2': { current_signature: 'keep', confirmed_signature: 'keep', confirmed_at: 2 },
  },
  needs_regroup_parts: [1, 2, 3],
  selected_video_service_value: 'sd',
};

const groups: AdjustedGroup[] = [
  { partNum: 1, groupKey: '1', prompt: '' },
  { partNum: 1, groupKey: '2', prompt: '  雨夜追逐  ' },
  { partNum: 2, groupKey: '1', prompt: 'not adjusted' },
  { partNum: 3, groupKey: '1', prompt: '' },
];

const references = [{ kind: 'character', name: '林雨', path: 'assets/characters/林雨.png' }];

async function save(store = fakeAssetStore({ [confirmationPath]: JSON.stringify(existing) })) {
  const states: Record<number, EpisodeGroupState> = { 1: readEpisodeGroupState(existing.parts['1']) };
  const changed = await saveAdjustments({
    store,
    projectId: 'p1',
    profile: 'standard-15s',
    payloadsByPart: { 3: payload3, 1: payload1 },
    states,
    groups,
    referencesOf: (group) => ({ systemPrompt: `系统 ${group.groupKey}`, references, manual: group.partNum === 3 }),
    now: () => NOW_MS,
  });
  return { store, changed };
}

describe('saving automatic adjustments', () => {
  it('writes the group files, confirmed states and overrides of the adjusted episodes only', async () => {
    const { store, changed } = await save();
    expect(changed).toEqual([
      `${dir}/video_group_part01.json`,
      `${dir}/video_group_part03.json`,
      confirmationPath,
      `${dir}/video_group_prompt_part01.json`,
      `${dir}/video_group_prompt_part03.json`,
    ]);
    expect(JSON.parse(store.files[`${dir}/video_group_part01.json`])).toEqual(payload1);
    expect(store.files[`${dir}/video_group_prompt_part02.json`]).toBeUndefined();

    const { parts, needsRegroupParts } = await readGroupStates(store, 'p1', 'standard-15s');
    expect(needsRegroupParts).toEqual([2]);
    const signature1 = await groupSignature(payload1);
    expect(signature1).toMatch(/^[0-9a-f]{40}$/);
    // Stamped in whole seconds, as every other writer of the confirmation file does.
    const at = 1_700_000_000;
    expect(parts[1]).toEqual({
      currentSignature: signature1,
      currentMode: '凑足 15 秒一组',
      currentProfileId: 'standard-15s',
      currentGeneratedAt: at,
      confirmedSignature: signature1,
      confirmedMode: '凑足 15 秒一组',
      confirmedProfileId: 'standard-15s',
      confirmedGeneratedAt: at,
      confirmedAt: at,
    });
    // An episode without a current mode takes the profile's AI mode label.
    expect(parts[3]).toMatchObject({
      currentSignature: await groupSignature(payload3),
      currentMode: 'AI 帮我分组',
      confirmedMode: 'AI 帮我分组',
    });
    expect(parts[2].confirmedSignature).toBe('keep');
    const file = JSON.parse(store.files[confirmationPath]) as Record<string, unknown>;
    expect(file.selected_video_service_value).toBe('sd');

    expect(JSON.parse(store.files[`${dir}/video_group_prompt_part01.json`])).toEqual({
      '1': { prompt: '系统 1', reference_asset_infos: references, reference_selection_manual: false, updated_at: at },
      '2': { prompt: '雨夜追逐', reference_asset_infos: references, reference_selection_manual: false, updated_at: at },
    });
    expect(JSON.parse(store.files[`${dir}/video_group_prompt_part03.json`])).toMatchObject({
      '1': { prompt: '系统 1', reference_selection_manual: true },
    });
  });

  it('keeps other groups of an override file', async () => {
    const store = fakeAssetStore({
      [confirmationPath]: JSON.stringify(existing),
      [`${dir}/video_group_prompt_part01.json`]: JSON.stringify({ '9': { prompt: 'other' } }),
    });
    await save(store);
    expect(Object.keys(JSON.parse(store.files[`${dir}/video_group_prompt_part01.json`]) as object)).toEqual(['1', '2', '9']);
  });

  it('writes nothing without adjusted episodes', async () => {
    const store = fakeAssetStore();
    const changed = await saveAdjustments({
      store,
      projectId: 'p1',
      profile: 'standard-15s',
      payloadsByPart: {},
      states: {},
      groups,
      referencesOf: () => ({ systemPrompt: '', references: [], manual: false }),
    });
    expect(changed).toEqual([]);
    expect(store.files).toEqual({});
  });
});
