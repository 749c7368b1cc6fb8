import { describe, expect, it } from 'vitest';
import { fakeAssetStore } from '../../../test/assetStore';
import { invalidateEpisodeGroups } from './invalidate';

// The deletion and the confirmation rewrite against an in-memory project.

function store(files: Record<string, string>, refuseDelete = false) {
  const base = fakeAssetStore(files);
  return Object.assign(base, {
    async deleteProjectFiles(_projectId: string, paths: string[]) {
      if (refuseDelete) throw new Error('拒绝删除');
      let count = 0;
      for (const path of paths) {
        if (path in base.files) {
          delete base.files[path];
          count += 1;
        }
      }
      return count;
    },
  });
}

const confirmation = 'assets/script/video_group_confirmation.json';

describe('invalidating one episode', () => {
  it('deletes its group files, keeps the other episode and answers what changed', async () => {
    const s = store({
      'assets/script/video_group_part01.json': '{"1":["EP01_SC01"]}',
      'assets/script/video_group_part02.json': '{"1":["EP02_SC01"]}',
      'assets/script/video_group_prompt_part02.json': '{}',
      [confirmation]: JSON.stringify({
        parts: { '1': { current_signature: 'a' }, '2': { current_signature: 'b' } },
        profiles: { 'standard-15s': { parts: { '1': {} } } },
      }),
    });
    const changed = await invalidateEpisodeGroups(s, 'p', 1);
    expect(changed).toEqual(['video_group_part01.json', 'video_group_confirmation.json']);
    expect(Object.keys(s.files).sort()).toEqual([
      confirmation,
      'assets/script/video_group_part02.json',
      'assets/script/video_group_prompt_part02.json',
    ]);
    expect(JSON.parse(s.files[confirmation])).toEqual({
      parts: { '2': { current_signature: 'b' } },
      needs_regroup_parts: [1],
      profiles: { 'standard-15s': { parts: {}, needs_regroup_parts: [1] } },
    });
    expect(s.files[confirmation].endsWith('}\n')).toBe(true);
  });

  it('tells a refused deletion, naming the file, and still lists an episode without a state for regrouping', async () => {
    const s = store({ 'assets/script/video_group_part01.json': '{}' }, true);
    await expect(invalidateEpisodeGroups(s, 'p', 1)).rejects.toThrow(/video_group_part01\.json: 拒绝删除/);
    expect(s.files['assets/script/video_group_part01.json']).toBe('{}');
    expect(JSON.parse(s.files[confirmation])).toEqual({ needs_regroup_parts: [1] });
  });

  it('writes a missing confirmation file and lists nothing when the episode had no groups', async () => {
    const s = store({});
    expect(await invalidateEpisodeGroups(s, 'p', 1)).toEqual(['video_group_confirmation.json']);
    expect(JSON.parse(s.files[confirmation])).toEqual({});
  });
});
