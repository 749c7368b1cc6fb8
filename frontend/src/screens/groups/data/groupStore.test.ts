import { describe, expect, it } from 'vitest';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';
import type { DisplayFallback } from '../../../services/projects';
import { readEpisodeGroupState } from '../model/groupState';
import {
  readEpisodeGroupsForDisplay,
  readGroupConfirmation,
  readGroupOverrides,
  readGroupStates,
  writeEpisodeGroups,
  writeEpisodeState,
  writeGroupOverride,
  writeSelectedVideoServiceValue,
} from './groupStore';
import { invalidateEpisodeGroups } from './invalidate';

// The group files against an in-memory project: missing and damaged files, the redraw clean-up
// and writes that run at the same time.

const groups1 = 'assets/script/video_group_part01.json';
const prompts1 = 'assets/script/video_group_prompt_part01.json';
const confirmation = 'assets/script/video_group_confirmation.json';

const state = (signature: string) =>
  readEpisodeGroupState({ current_signature: signature, confirmed_signature: signature, confirmed_at: 5 });

describe('reading broken or missing files', () => {
  it('missing files read empty and nothing is written', async () => {
    const store = fakeAssetStore({});
    const told: DisplayFallback[] = [];
    expect(await readEpisodeGroupsForDisplay(store, 'p', 1, (fallback) => told.push(fallback))).toEqual([]);
    expect(told).toEqual([]);
    expect(await readGroupOverrides(store, 'p', 1, '转绘模式')).toEqual({});
    expect(await readGroupConfirmation(store, 'p')).toEqual({});
    expect(await readGroupStates(store, 'p', 'standard-15s')).toEqual({ parts: {}, needsRegroupParts: [] });
    expect(writesOf(store)).toEqual([]);
  });

  it.each([
    ['broken', '{"1": ['],
    ['not an object', '"text"'],
  ])('%s override and confirmation files are errors naming the file; groups read none', async (_, text) => {
    const store = fakeAssetStore({ [groups1]: text, [prompts1]: text, [confirmation]: text });
    const told: DisplayFallback[] = [];
    expect(await readEpisodeGroupsForDisplay(store, 'p', 1, (fallback) => told.push(fallback))).toEqual([]);
    // Shown as none, and told naming the file, so the screen says so.
    expect(told.map((fallback) => fallback.path)).toEqual([groups1]);
    await expect(readGroupOverrides(store, 'p', 1, '转绘模式')).rejects.toThrow(prompts1);
    await expect(readGroupConfirmation(store, 'p')).rejects.toThrow(confirmation);
    await expect(readGroupStates(store, 'p', 'standard-15s')).rejects.toThrow(confirmation);
    expect(writesOf(store)).toEqual([]);
  });
});

describe('groups', () => {
  it('writes the normalised payload as 2-space JSON and reads it back', async () => {
    const store = fakeAssetStore();
    await writeEpisodeGroups(store, 'p', 1, {
      '01': { scenes: ['EP01_SC01', ' EP01_SC02 '], group_reason: ' 同场 ' },
      x: [],
      2: 'EP01_SC03',
    });
    expect(store.files[groups1]).toBe(
      `${JSON.stringify({ 1: { group: ['EP01_SC01', 'EP01_SC02'], reason: '同场' }, 2: { group: ['EP01_SC03'] } }, null, 2)}\n`,
    );
    const read = await readEpisodeGroupsForDisplay(store, 'p', 1, () => undefined);
    expect(read.map((g) => [g.id, g.sceneIds, g.reason])).toEqual([
      ['EP01-1', ['EP01_SC01', 'EP01_SC02'], '同场'],
      ['EP01-2', ['EP01_SC03'], ''],
    ]);
  });

  it('writes over a list of groups as older versions wrote it, and refuses a file that does not parse, naming it', async () => {
    const store = fakeAssetStore({ [groups1]: '[["EP01_SC01"]]' });
    await writeEpisodeGroups(store, 'p', 1, { 1: ['EP01_SC01', 'EP01_SC02'] });
    expect(JSON.parse(store.files[groups1])).toEqual({ 1: { group: ['EP01_SC01', 'EP01_SC02'] } });

    store.files[groups1] = '{"1": {"group": ["EP01_SC01"]} "2": {}}';
    const before = writesOf(store).length;
    await expect(writeEpisodeGroups(store, 'p', 1, { 1: ['EP01_SC01'] })).rejects.toThrow(groups1);
    expect(store.files[groups1]).toBe('{"1": {"group": ["EP01_SC01"]} "2": {}}');
    expect(writesOf(store)).toHaveLength(before);
  });
});

describe('prompt overrides', () => {
  const styled = { 1: { prompt: '镜头推进\n画面风格：水墨\n\n\n人物走来', reference_asset_infos: [] }, 2: 'Visual style: ink\n奔跑' };

  it("reads a redraw project's prompts without their style lines and writes nothing; a write of one group cleans the file", async () => {
    const store = fakeAssetStore({ [prompts1]: JSON.stringify(styled) });
    const first = await readGroupOverrides(store, 'p', 1, '转绘模式');
    expect(first['1'].prompt).toBe('镜头推进\n\n人物走来');
    expect(first['2'].prompt).toBe('奔跑');
    expect(writesOf(store)).toEqual([]);
    const override = {
      prompt: '新',
      referenceAssetInfos: [],
      referenceSelectionManual: false,
      referenceSelectionTouched: false,
      updatedAt: 9,
    };
    await writeGroupOverride(store, 'p', 1, '3', override, '转绘模式');
    expect(writesOf(store)).toHaveLength(1);
    expect(JSON.parse(store.files[prompts1])).toMatchObject({
      1: { prompt: '镜头推进\n\n人物走来', reference_asset_infos: [] },
      2: '奔跑',
      3: { prompt: '新' },
    });
  });

  it('leaves style lines and the file alone in other projects', async () => {
    const store = fakeAssetStore({ [prompts1]: JSON.stringify(styled) });
    const read = await readGroupOverrides(store, 'p', 1, '文生图');
    expect(read['2'].prompt).toBe('Visual style: ink\n奔跑');
    expect(writesOf(store)).toEqual([]);
  });

  it('writes one group and keeps the others; the touched flag only when true', async () => {
    const store = fakeAssetStore({ [prompts1]: JSON.stringify({ 2: 'keep', note: 1 }) });
    const override = {
      prompt: '新提示词',
      referenceAssetInfos: null,
      referenceSelectionManual: true,
      referenceSelectionTouched: false,
      updatedAt: 100,
    };
    await Promise.all([
      writeGroupOverride(store, 'p', 1, '1', override),
      writeGroupOverride(store, 'p', 1, '3', { ...override, referenceSelectionTouched: true }),
    ]);
    const file = JSON.parse(store.files[prompts1]) as Record<string, Record<string, unknown>>;
    expect(Object.keys(file)).toEqual(['1', '2', '3', 'note']);
    expect(file['1']).toEqual({ prompt: '新提示词', reference_asset_infos: [], reference_selection_manual: true, updated_at: 100 });
    expect(file['3'].reference_selection_touched).toBe(true);
    expect(file['2']).toBe('keep');
  });
});

describe('confirmation states', () => {
  it('lands both of two concurrent writes of different episodes and keeps other keys', async () => {
    const store = fakeAssetStore({ [confirmation]: JSON.stringify({ selected_video_service_value: 'v1', needs_regroup_parts: [2] }) });
    await Promise.all([
      writeEpisodeState(store, 'p', 'standard-15s', 1, state('a')),
      writeEpisodeState(store, 'p', 'standard-15s', 2, state('b')),
    ]);
    const file = JSON.parse(store.files[confirmation]) as Record<string, unknown>;
    expect(file.selected_video_service_value).toBe('v1');
    const states = await readGroupStates(store, 'p', 'standard-15s');
    expect(Object.keys(states.parts)).toEqual(['1', '2']);
    expect(states.parts[2].currentSignature).toBe('b');
    expect(states.needsRegroupParts).toEqual([]);
    expect(store.files[confirmation]).toMatch(/^\{\n {2}"selected_video_service_value"/);
  });

  it('sets the profile entry too, starting from a missing file', async () => {
    const store = fakeAssetStore();
    await writeEpisodeState(store, 'p', 'wan3-30s-1055', 3, state('c'));
    const file = JSON.parse(store.files[confirmation]) as { parts: object; profiles: Record<string, { parts: object }> };
    expect(Object.keys(file.parts)).toEqual(['3']);
    expect(file.profiles['wan3-30s-1055'].parts).toEqual(file.parts);
  });

  it('never writes over a damaged file: every change rejects naming it and the bytes stay', async () => {
    const damaged = '{"parts": {"1": {"confirmed_signature": "a"}},, "selected_video_service_value": "v1"}';
    const store = fakeAssetStore({ [confirmation]: damaged, [prompts1]: damaged });
    const override = {
      prompt: 'x',
      referenceAssetInfos: [],
      referenceSelectionManual: false,
      referenceSelectionTouched: false,
      updatedAt: 1,
    };
    await expect(writeEpisodeState(store, 'p', 'standard-15s', 3, state('c'))).rejects.toThrow(confirmation);
    await expect(writeSelectedVideoServiceValue(store, 'p', 'v2')).rejects.toThrow(confirmation);
    await expect(writeGroupOverride(store, 'p', 1, '1', override)).rejects.toThrow(prompts1);
    await expect(invalidateEpisodeGroups({ ...store, deleteProjectFiles: async () => 1 }, 'p', 1)).rejects.toThrow(confirmation);
    expect(writesOf(store)).toEqual([]);
    expect(store.files[confirmation]).toBe(damaged);
    expect(store.files[prompts1]).toBe(damaged);
  });
});
