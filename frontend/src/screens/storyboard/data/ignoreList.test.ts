import { describe, expect, it } from 'vitest';
import { readKindList } from '../../assets';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';
import { STORYBOARD_PROJECT_FILES } from '../model/fixtures/storyboardProject';
import { bareEntry, manualUploadEntry } from '../model/newAssets';
import { IGNORE_LIST_PATH } from '../model/shots';
import {
  addEntriesIfAbsent,
  ignoreNames,
  readIgnoreList,
  readIgnoreListForDisplay,
  unignoreNames,
  upsertDesignedEntry,
} from './ignoreList';

const PROJECT = 'p-1';

const asLists = (sets: Awaited<ReturnType<typeof readIgnoreList>>) => ({
  character: [...sets.character],
  scene: [...sets.scene],
  prop: [...sets.prop],
});

describe('reading the ignore list', () => {
  it.each([
    ['a missing file', undefined, { character: [], scene: [], prop: [] }],
    [
      'an object with trimmed names, blanks and other items',
      '{"character":[" 周叔 ","",3],"prop":["钥匙","钥匙"],"note":1}',
      { character: ['周叔'], scene: [], prop: ['钥匙'] },
    ],
  ])('%s', async (_label, text, expected) => {
    const store = fakeAssetStore(text === undefined ? {} : { [IGNORE_LIST_PATH]: text });
    expect(asLists(await readIgnoreList(store, PROJECT))).toEqual(expected);
    expect(asLists(await readIgnoreListForDisplay(store, PROJECT, () => undefined))).toEqual(expected);
  });

  it.each([
    ['text that is no JSON', '{"character": ['],
    ['an array', '["周叔"]'],
    ['null', 'null'],
    ['a kind that is no list', '{"character":["周叔"],"scene":"书房"}'],
  ])('%s: rejects naming the file, and shows as no ignored names', async (_label, text) => {
    const store = fakeAssetStore({ [IGNORE_LIST_PATH]: text });
    await expect(readIgnoreList(store, PROJECT)).rejects.toThrow(IGNORE_LIST_PATH);
    expect(asLists(await readIgnoreListForDisplay(store, PROJECT, () => undefined))).toEqual({ character: [], scene: [], prop: [] });
  });

  it('a file that cannot be read is not a missing one', async () => {
    const store = fakeAssetStore({ [IGNORE_LIST_PATH]: '{"character":["周叔"]}' });
    store.readProjectTextFile = async () => {
      throw new Error('项目不存在');
    };
    await expect(readIgnoreList(store, PROJECT)).rejects.toThrow(IGNORE_LIST_PATH);
  });
});

describe('writing the ignore list', () => {
  it('adds names to what the file holds, each list sorted, keys it does not know kept, two-space JSON with a closing line break', async () => {
    const store = fakeAssetStore({ [IGNORE_LIST_PATH]: '{"note":{"by":"手改"},"character":["周叔"],"prop":["b"],"extra":1}' });
    await ignoreNames(store, PROJECT, [
      { kind: 'prop', name: ' a ' },
      { kind: 'character', name: '阿哲' },
      { kind: 'character', name: 'Zed' },
      { kind: 'scene', name: '书房' },
    ]);
    expect(store.files[IGNORE_LIST_PATH]).toBe(
      '{\n  "character": [\n    "Zed",\n    "周叔",\n    "阿哲"\n  ],\n  "scene": [\n    "书房"\n  ],\n  "prop": [\n    "a",\n    "b"\n  ],\n  "note": {\n    "by": "手改"\n  },\n  "extra": 1\n}\n',
    );
  });

  it('keeps the items of a list it does not understand as they were, after the names', async () => {
    const store = fakeAssetStore({
      [IGNORE_LIST_PATH]: '{"character":[{"name":"周叔","by":"手改"},7," 阿哲 "],"scene":[null,"书房",["x"]],"prop":[false]}',
    });
    await ignoreNames(store, PROJECT, [{ kind: 'prop', name: '钥匙' }]);
    expect(JSON.parse(store.files[IGNORE_LIST_PATH])).toEqual({
      character: ['阿哲', { name: '周叔', by: '手改' }, 7],
      scene: ['书房', null, ['x']],
      prop: ['钥匙', false],
    });
    // A number is not a name: it neither matches nor goes when the name is taken off.
    await unignoreNames(store, PROJECT, [{ kind: 'character', name: '7' }]);
    expect(JSON.parse(store.files[IGNORE_LIST_PATH]).character).toEqual(['阿哲', { name: '周叔', by: '手改' }, 7]);
    expect(asLists(await readIgnoreList(store, PROJECT)).character).toEqual(['阿哲']);
  });

  it('writes only when something changed', async () => {
    const store = fakeAssetStore({ [IGNORE_LIST_PATH]: '{"character":["周叔"]}' });
    await ignoreNames(store, PROJECT, [{ kind: 'character', name: '周叔' }]);
    await unignoreNames(store, PROJECT, [{ kind: 'scene', name: '周叔' }]);
    expect(writesOf(store)).toHaveLength(0);
    const after = await unignoreNames(store, PROJECT, [{ kind: 'character', name: ' 周叔 ' }]);
    expect(asLists(after).character).toEqual([]);
    expect(store.files[IGNORE_LIST_PATH]).toBe('{\n  "character": [],\n  "scene": [],\n  "prop": []\n}\n');
  });

  it('two changes started together both land', async () => {
    const store = fakeAssetStore();
    await Promise.all([
      ignoreNames(store, PROJECT, [{ kind: 'character', name: '周叔' }]),
      ignoreNames(store, PROJECT, [{ kind: 'prop', name: '钥匙' }]),
    ]);
    expect(asLists(await readIgnoreList(store, PROJECT))).toEqual({ character: ['周叔'], scene: [], prop: ['钥匙'] });
  });
});

describe('new entries in the asset lists', () => {
  it("appends entries not yet listed, per kind, keeping the files' other entries; a present name stays as it is", async () => {
    const store = fakeAssetStore({ ...STORYBOARD_PROJECT_FILES });
    const added = await addEntriesIfAbsent(store, PROJECT, [
      { kind: 'scene', entry: manualUploadEntry({ kind: 'scene', name: '书房', sceneNumbers: ['EP01_SC03'] }) },
      { kind: 'prop', entry: manualUploadEntry({ kind: 'prop', name: '信封', sceneNumbers: ['EP01_SC02'] }) },
      { kind: 'character', entry: manualUploadEntry({ kind: 'character', name: '周叔', sceneNumbers: [] }) },
    ]);
    expect(added).toBe(2);
    expect((await readKindList(store, PROJECT, 'scene')).map((s) => s.name)).toEqual(['老宅客厅', '雨夜街道', '书房']);
    expect((await readKindList(store, PROJECT, 'character')).at(-1)).toMatchObject({
      name: '周叔',
      manual_reference_upload_required: true,
    });
    expect(writesOf(store).map((w) => w.args[1])).toEqual(['assets/script/step1_out.json', 'assets/script/sets.json']);
  });

  it("a designed prop without shot ids over a manual-upload entry keeps the entry's shot ids", async () => {
    const store = fakeAssetStore({ ...STORYBOARD_PROJECT_FILES });
    await addEntriesIfAbsent(store, PROJECT, [
      { kind: 'prop', entry: manualUploadEntry({ kind: 'prop', name: '黄铜钥匙', sceneNumbers: ['EP01_SC03', 'EP02_SC01'] }) },
    ]);
    const designed = { ...bareEntry('prop', '黄铜钥匙'), description: '带齿的黄铜钥匙' };
    expect(await upsertDesignedEntry(store, PROJECT, 'prop', designed)).toBe(true);
    const props = await readKindList(store, PROJECT, 'prop');
    expect(props.map((p) => p.name)).toEqual(['旧怀表', '信封', '黄铜钥匙']);
    expect(props[2]).toEqual({ ...designed, scene_number: ['EP01_SC03', 'EP02_SC01'] });
    const writes = writesOf(store).length;
    expect(await upsertDesignedEntry(store, PROJECT, 'prop', designed)).toBe(false);
    expect(writesOf(store)).toHaveLength(writes);
  });
});
