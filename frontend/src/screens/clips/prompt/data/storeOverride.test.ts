import { describe, expect, it } from 'vitest';
import { fakeAssetStore, writesOf } from '../../../../test/assetStore';
import { groupPromptFilePath, type ReferenceAssetInfo } from '../../../groups';
import { storeGroupOverride, type StoreOverrideInput } from './storeOverride';

const FILE = groupPromptFilePath(1);
const reference = (name: string, path: string): ReferenceAssetInfo => ({
  kind: 'character',
  name,
  path,
  reference_type: '',
  reference_subtype: '',
  media_type: 'image',
  reference_media_type: 'image',
  image_token: 'image_1',
  requires_asset: true,
});

function input(store: ReturnType<typeof fakeAssetStore>, fields: Partial<StoreOverrideInput> = {}): StoreOverrideInput {
  return {
    store,
    projectId: 'p-1',
    project: { projectPath: '/home/u/projects/p1', projectType: '高级流水线' },
    episode: 1,
    groupKey: 'group_1',
    prompt: '参考信息说明：图片1是（角色：甲）\n镜头推进',
    references: [reference('甲', '/home/u/projects/p1/assets/characters/甲.png')],
    manual: true,
    touched: true,
    now: 1_700_000_000_500,
    ...fields,
  };
}

const fileOf = (store: ReturnType<typeof fakeAssetStore>) => JSON.parse(store.files[FILE]) as Record<string, Record<string, unknown>>;

describe('storing a group prompt override', () => {
  it('sets the group key and keeps every other key of the file as it was', async () => {
    const store = fakeAssetStore({ [FILE]: JSON.stringify({ group_2: '旧的纯文本提示词', note: { keep: 1 } }) });
    await storeGroupOverride(input(store));
    expect(fileOf(store)).toEqual({
      group_2: '旧的纯文本提示词',
      note: { keep: 1 },
      group_1: {
        prompt: '参考信息说明：图片1是（角色：甲）\n镜头推进',
        reference_asset_infos: [{ ...reference('甲', 'assets/characters/甲.png') }],
        reference_selection_manual: true,
        reference_selection_touched: true,
        updated_at: 1_700_000_000,
      },
    });
    expect(store.files[FILE].endsWith('\n')).toBe(true);
  });

  it('an absent file counts as empty, and an untouched selection writes no touched flag', async () => {
    const store = fakeAssetStore();
    await storeGroupOverride(input(store, { manual: false, touched: false }));
    expect(Object.keys(fileOf(store).group_1)).toEqual(['prompt', 'reference_asset_infos', 'reference_selection_manual', 'updated_at']);
  });

  it('two groups stored at once both land', async () => {
    const store = fakeAssetStore({ [FILE]: '{}' });
    await Promise.all([storeGroupOverride(input(store)), storeGroupOverride(input(store, { groupKey: 'group_2', prompt: '第二组' }))]);
    expect(Object.keys(fileOf(store)).sort()).toEqual(['group_1', 'group_2']);
    expect(writesOf(store)).toHaveLength(2);
  });

  it('a redraw project loses style lines in the file and in the new prompt', async () => {
    const store = fakeAssetStore({ [FILE]: JSON.stringify({ group_2: { prompt: '画面风格：水墨\n正文二' } }) });
    await storeGroupOverride(
      input(store, { project: { projectPath: '/p', projectType: '转绘模式' }, prompt: '画面风格：水墨\n正文一', references: [] }),
    );
    const file = fileOf(store);
    expect([file.group_1.prompt, file.group_2.prompt]).toEqual(['正文一', '正文二']);
  });

  it('a failed write rejects', async () => {
    const store = fakeAssetStore();
    store.writeProjectTextFile = () => Promise.reject(new Error('磁盘已满'));
    await expect(storeGroupOverride(input(store))).rejects.toThrow('磁盘已满');
  });
});
