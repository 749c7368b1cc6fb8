import { describe, expect, it } from 'vitest';
import { fakeAssetStore } from '../../../../test/assetStore';
import type { PickedPaths } from '../../../workspace';
import { uploadSupplementReferences, type SupplementUploadEnv } from './uploads';

function envOf(answer: PickedPaths) {
  const store = fakeAssetStore();
  const asked: Record<string, unknown>[] = [];
  const env: SupplementUploadEnv = {
    store,
    async pickPaths(options) {
      asked.push(options);
      return answer;
    },
    now: () => 1700000000123,
  };
  return { env, store, asked };
}

describe('uploading local files', () => {
  it('copies each distinct file under a stamped safe name and makes an upload item of it', async () => {
    const { env, store, asked } = envOf(['/home/u/图 1?.png', '/home/u/clip.MOV', '/home/u/图 1?.png', 'C:\\u\\voice.mp3']);
    const { items, refused } = await uploadSupplementReferences(env, 'p1', 'references', 'zh');
    expect(asked).toEqual([
      {
        multiple: true,
        directory: false,
        filters: [{ name: '参考素材', extensions: ['png', 'jpg', 'jpeg', 'webp', 'mp4', 'mov', 'm4v', 'mp3', 'wav', 'm4a', 'aac'] }],
      },
    ]);
    expect(refused).toEqual([]);
    const dir = 'assets/script/scene_group_supplement_refs';
    expect(store.calls.filter((c) => c.name === 'copyLocalFileToProject').map((c) => c.args)).toEqual([
      ['p1', '/home/u/图 1?.png', `${dir}/1700000000123_0_图 1_.png`],
      ['p1', '/home/u/clip.MOV', `${dir}/1700000000123_1_clip.MOV`],
      ['p1', 'C:\\u\\voice.mp3', `${dir}/1700000000123_2_voice.mp3`],
    ]);
    expect(items.map((item) => [item.refId, item.label, item.path, item.mediaType, item.requiresAsset])).toEqual([
      ['upload|1700000000123_0|图 1?.png', '图片 · 图 1?.png', `${dir}/1700000000123_0_图 1_.png`, 'image', false],
      ['upload|1700000000123_1|clip.MOV', '视频 · clip.MOV', `${dir}/1700000000123_1_clip.MOV`, 'video', false],
      ['upload|1700000000123_2|voice.mp3', '音频 · voice.mp3', `${dir}/1700000000123_2_voice.mp3`, 'audio', false],
    ]);
    expect(items[0]).toMatchObject({ source: 'uploaded', kind: 'other', kindCn: '图片', thumbPath: items[0].path, selected: true });
  });

  it('refuses audio for the whitelist area and takes the rest into it', async () => {
    const { env, store } = envOf(['/u/a.wav', '/u/b.jpg', '/u/c.M4A']);
    const { items, refused } = await uploadSupplementReferences(env, 'p1', 'whitelist', 'en');
    expect(refused).toEqual(['Audio is not supported in the whitelist area: a.wav', 'Audio is not supported in the whitelist area: c.M4A']);
    expect(items.map((item) => [item.name, item.requiresAsset])).toEqual([['b.jpg', true]]);
    expect(store.calls.filter((c) => c.name === 'copyLocalFileToProject')).toHaveLength(1);
    const zh = await uploadSupplementReferences(envOf('/u/a.wav').env, 'p1', 'whitelist', 'zh');
    expect(zh).toEqual({ items: [], refused: ['报白区不支持音频：a.wav'] });
  });

  it('does nothing when the dialog is cancelled', async () => {
    const { env, store } = envOf(null);
    expect(await uploadSupplementReferences(env, 'p1', 'references', 'zh')).toEqual({ items: [], refused: [] });
    expect(store.calls).toEqual([]);
  });
});
