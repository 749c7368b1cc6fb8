import { describe, expect, it } from 'vitest';
import { fakeAssetStore } from '../../../test/assetStore';
import { loadRunEpisodeFacts } from './runFacts';

// The facts a run's preparation reads when it starts: "not there" reads as empty, anything there
// that cannot be read or parsed rejects naming it.

const json = (value: unknown) => JSON.stringify(value);
const confirmed = { current_signature: 'a', current_mode: 'AI 帮我分组', confirmed_signature: 'a', confirmed_mode: 'AI 帮我分组' };
const FILES = {
  'assets/script/voice_scenes_out_part01.json': json({ scenes: [{ scene_number: 'EP01_SC01', duration: 3 }] }),
  'assets/script/voice_scenes_out_part02.json': json({ scenes: [{ scene_number: 'EP02_SC01', duration: 4 }] }),
  'assets/script/video_group_part01.json': json({ '1': ['EP01_SC01'] }),
  'assets/script/video_group_confirmation.json': json({
    parts: { '1': confirmed, '2': { current_signature: 'b', current_mode: 'AI 帮我分组' } },
  }),
};

const load = (store: ReturnType<typeof fakeAssetStore>, episodes = [1, 2]) =>
  loadRunEpisodeFacts({ store, projectId: 'p', projectPath: '/p', profile: 'standard-15s', clips: {}, episodes, language: 'zh' });

describe('the facts a run prepares from', () => {
  it('reads the states and shots on disk; files that are not there read as empty', async () => {
    const facts = await load(fakeAssetStore(FILES));
    expect(facts.shots.map((shot) => shot.sceneId)).toEqual(['EP01_SC01', 'EP02_SC01']);
    expect(facts.unsavedEpisodes).toEqual([2]);
    expect(facts.mismatchedEpisodes).toEqual([]);
    expect(facts.groups.map((group) => [group.id, group.sceneIds])).toEqual([['EP01-1', ['EP01_SC01']]]);

    const empty = await load(fakeAssetStore({}));
    expect(empty).toEqual({
      states: expect.objectContaining({ parts: {} }),
      shots: [],
      mismatchedEpisodes: [],
      unsavedEpisodes: [],
      groups: [],
    });
  });

  it.each([
    [
      'a confirmation file that does not parse',
      { 'assets/script/video_group_confirmation.json': '{"parts": ' },
      'video_group_confirmation.json',
    ],
    ['a storyboard that does not parse', { 'assets/script/voice_scenes_out_part02.json': '[' }, 'voice_scenes_out_part02.json'],
    ["a target episode's group file that does not parse", { 'assets/script/video_group_part02.json': '{' }, 'video_group_part02.json'],
  ])('rejects on %s, naming it', async (_name, damaged, file) => {
    await expect(load(fakeAssetStore({ ...FILES, ...damaged }))).rejects.toThrow(new RegExp(`本次生成所需的文件无法读取.*${file}`));
  });

  it('rejects naming the storyboard folder when it cannot be listed', async () => {
    const store = fakeAssetStore(FILES);
    store.failing.add('assets/script');
    await expect(load(store)).rejects.toThrow(/本次生成所需的文件无法读取.*assets\/script.*列目录失败/);
  });

  it("reads only the target episodes' group files: another episode's damaged one is no concern of the run", async () => {
    const facts = await load(fakeAssetStore({ ...FILES, 'assets/script/video_group_part02.json': '{' }), [1]);
    expect(facts.unsavedEpisodes).toEqual([]);
  });
});
