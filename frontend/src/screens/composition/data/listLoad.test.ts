import { describe, expect, it } from 'vitest';
import { projectFileNotThere, type Project } from '../../../services/projects';
import { DEFAULT_VIDEO_PROFILE } from '../../workspace';
import { loadClipList, type ClipListStore, type SectionStatus } from './listLoad';

// The clip list over a fake project tree: both folder layouts, the merged marks, and the status
// line the section shows.

function fakeProject(tree: Record<string, string[]>, directories: Record<string, string[]> = {}) {
  const reads: string[] = [];
  const store: ClipListStore = {
    get: async () => ({ id: 'p', projectPath: '/projects/p' }) as unknown as Project,
    listProjectDirectories: async (_id, dir) => directories[dir] ?? [],
    listProjectFiles: async (_id, dir) => tree[dir] ?? [],
    readProjectTextFile: async (_id, path) => {
      reads.push(path);
      throw projectFileNotThere(path);
    },
  };
  const statuses: { state: string; message: string; detail?: string }[] = [];
  const shortcut = (state: string) => (message: string, detail?: string) => void statuses.push({ state, message, detail });
  const status: SectionStatus = {
    idle: shortcut('idle'),
    running: shortcut('running'),
    success: shortcut('success'),
    warning: shortcut('warning'),
    error: shortcut('error'),
  };
  return { store, status, statuses, reads };
}

describe('the clip list', () => {
  it('reads episode folders under their own names, leaving out folders without group clips', async () => {
    const fake = fakeProject(
      {
        'output/videos/ep02': ['GROUP01_3s.mp4', 'notes.txt'],
        'output/videos/EP01': ['GROUP02_2s.mp4', 'GROUP01_3s.mp4'],
        'output/videos/EP03': ['EP03_SC01.mp4'],
        'output/merged_videos': ['ep02.MP4', 'cover.png'],
      },
      { 'output/videos': ['EP03', 'ep02', 'EP01', 'thumbnails'] },
    );
    const list = await loadClipList({ projectId: 'p', mode: 'episode-groups', language: 'zh', status: fake.status, store: fake.store });

    expect(list.entries).toEqual([
      { episode: 'EP01', folder: 'EP01', files: ['GROUP01_3s.mp4', 'GROUP02_2s.mp4'], merged: false, mergedFile: null },
      { episode: 'EP02', folder: 'ep02', files: ['GROUP01_3s.mp4'], merged: true, mergedFile: 'ep02.MP4' },
    ]);
    expect(list.profileId).toBe(DEFAULT_VIDEO_PROFILE);
    // The profile is settled from the confirmation file before the folders are read.
    expect(fake.reads).toEqual(['assets/script/video_group_confirmation.json']);
    expect(fake.statuses).toEqual([
      { state: 'running', message: '加载视频片段列表', detail: 'output/videos/EPxx' },
      { state: 'success', message: '视频片段列表已加载', detail: '3 个视频文件｜2 集｜1 集已合成' },
    ]);
  });

  it('groups flat shot clips by episode and tells an empty folder apart', async () => {
    const fake = fakeProject({ 'output/videos': ['EP02_SC01.mp4', 'EP01_SC02_3.mp4', 'EP01_SC02.mp4', 'EP01_SC03_s2v.mp4'] });
    const list = await loadClipList({ projectId: 'p', mode: 'flat-scenes', language: 'en', status: fake.status, store: fake.store });
    expect(list.entries.map((entry) => [entry.episode, entry.files])).toEqual([
      ['EP01', ['EP01_SC02.mp4', 'EP01_SC02_3.mp4']],
      ['EP02', ['EP02_SC01.mp4']],
    ]);
    expect(fake.reads).toEqual([]);
    expect(fake.statuses[1]).toEqual({
      state: 'success',
      message: 'Video clip list loaded',
      detail: '3 video files | 2 episodes | 0 merged',
    });

    const empty = fakeProject({});
    const none = await loadClipList({ projectId: 'p', mode: 'flat-scenes', language: 'zh', status: empty.status, store: empty.store });
    expect(none.empty).toBe(true);
    expect(empty.statuses[1]).toMatchObject({ state: 'warning', message: '视频目录为空，请先生成视频片段' });
  });

  it('rejects with the toast text and publishes the error when a folder cannot be read', async () => {
    const fake = fakeProject({});
    fake.store.listProjectDirectories = async () => Promise.reject(new Error('permission denied'));
    await expect(
      loadClipList({ projectId: 'p', mode: 'episode-groups', language: 'zh', status: fake.status, store: fake.store }),
    ).rejects.toThrow('加载视频片段列表失败：permission denied');
    expect(fake.statuses.at(-1)).toEqual({ state: 'error', message: '加载视频片段列表失败', detail: 'permission denied' });
  });

  it('names a confirmation file it could not read or parse and settles the default model; one that is not there is no fallback', async () => {
    const path = 'assets/script/video_group_confirmation.json';
    const cases: [string, () => Promise<string>, RegExp | null][] = [
      ['not there', () => Promise.reject(projectFileNotThere(path)), null],
      ['unreadable', () => Promise.reject(new Error('Permission denied')), /^Permission denied$/],
      ['not JSON', async () => '{"selected_video_service_value": ', /.+/],
    ];
    for (const [name, read, reason] of cases) {
      const fake = fakeProject({ 'output/videos/EP01': ['GROUP01_3s.mp4'] }, { 'output/videos': ['EP01'] });
      fake.store.readProjectTextFile = read;
      const list = await loadClipList({ projectId: 'p', mode: 'episode-groups', language: 'zh', status: fake.status, store: fake.store });
      expect(list.profileId, name).toBe(DEFAULT_VIDEO_PROFILE);
      expect(
        list.entries.map((entry) => entry.episode),
        name,
      ).toEqual(['EP01']);
      if (reason === null) expect(list.displayFallbacks, name).toEqual([]);
      else expect(list.displayFallbacks, name).toEqual([{ path, reason: expect.stringMatching(reason) as string }]);
    }
  });
});
