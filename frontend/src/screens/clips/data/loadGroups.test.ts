import { describe, expect, it } from 'vitest';
import type { Project } from '../../../services/projects';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';
import { readIgnoreList } from '../../storyboard';
import { CLIP_FAILURE_INDEX_PATH, CLIP_INDEX_PATH } from '../model/indexes';
import { createLatestRequest, latestOnly } from '../../../lib/latestRequest';
import { loadClipGroups } from './loadGroups';

const PROJECT = '/p/demo';
const json = (value: unknown) => JSON.stringify(value, null, 2);
const shot = (id: string, duration: number) => ({ scene_number: id, duration, scene_title: id });
const confirmed = (mode: string) => ({
  current_signature: 'abc',
  current_mode: mode,
  current_generated_at: 5,
  confirmed_signature: 'abc',
  confirmed_mode: mode,
  confirmed_generated_at: 5,
  confirmed_at: 6,
});

const fixture = (): Record<string, string> => ({
  // Listed out of order: the loader sorts by episode.
  'assets/script/voice_scenes_out_part02.json': json({ scenes: [shot('EP02_SC02', 2), shot('EP02_SC01', 2)] }),
  'assets/script/voice_scenes_out_part01.json': json({
    chapters: [{ scenes: [shot('EP01_SC01', 3), shot('EP01_SC02', 2)] }],
    scenes: [shot('EP01_SC03', 4)],
  }),
  'assets/script/voice_scenes_out_part01_backup.json': json({ scenes: [shot('EP01_SC09', 1)] }),
  'assets/script/video_group_part01.json': json({
    '2': { group: ['EP01_SC03'] },
    '1': { group: ['EP01_SC01', 'EP01_SC02'], reason: '同一场景' },
  }),
  'assets/script/video_group_part02.json': json({ '1': ['EP02_SC01', 'EP02_SC02'] }),
  'assets/script/video_group_prompt_part01.json': json({ '1': { prompt: '画面风格：水彩\n人物走进房间', updated_at: 1 } }),
  'assets/script/video_group_confirmation.json': json({
    parts: { '1': confirmed('AI 帮我分组'), '2': { current_signature: 'zzz', current_mode: '每个分镜一组' } },
  }),
  'assets/script/scene_video_director_notes.json': json({ 'part01::EP01_SC01|EP01_SC02': { note: '节奏放慢' }, EP01_SC03: '特写收尾' }),
  [CLIP_INDEX_PATH]: json({ EP01_SC01: `${PROJECT}/output/videos/EP01/GROUP01_5s.mp4`, EP01_SC03: '/elsewhere/x.mp4' }),
  [CLIP_FAILURE_INDEX_PATH]: json({ 'EP01-2': { error_message: '生成超时' } }),
});

function projectStoreOf(files: Record<string, string>, options: { unread?: string[] } = {}) {
  const base = fakeAssetStore(files);
  const project = { id: 'p', projectPath: PROJECT, projectType: '转绘模式', characterReferenceImageMode: '' } as Project;
  return Object.assign(base, {
    async get() {
      return project;
    },
    async listProjectDirectories() {
      return [];
    },
    async readProjectFileBundle(projectId: string, relativeDirs: string[], relativePaths: string[]) {
      base.calls.push({ name: 'readProjectFileBundle', args: [projectId, relativeDirs, relativePaths] });
      const filesByDirectory = Object.fromEntries(
        relativeDirs.map((dir) => [
          dir,
          Object.keys(base.files)
            .filter((path) => path.startsWith(`${dir}/`) && !path.slice(dir.length + 1).includes('/'))
            .map((path) => path.slice(dir.length + 1)),
        ]),
      );
      const textByPath = Object.fromEntries(
        relativePaths.filter((path) => path in base.files && !options.unread?.includes(path)).map((path) => [path, base.files[path]]),
      );
      return { filesByDirectory, textByPath };
    },
  });
}

const load = (store: ReturnType<typeof projectStoreOf>, language: 'zh' | 'en' = 'zh') =>
  loadClipGroups({
    store,
    projectId: 'p',
    language,
    selectedKey: 'svc::code::reference_image::标准',
    selectedProfile: 'standard-15s',
    readIgnoreList,
    buildView: (group, override, context) => ({ promptText: override?.prompt ?? group.prompt, viewProject: context.projectPath }),
  });

describe('loading the groups', () => {
  it('builds the records of a small project', async () => {
    const store = projectStoreOf(fixture());
    const loaded = await load(store);
    expect(loaded.profileId).toBe('standard-15s');
    expect(loaded.shots.map((s) => s.sceneId)).toEqual(['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP02_SC01', 'EP02_SC02']);
    expect(loaded.groups.map((g) => [g.id, g.scenes.map((s) => s.sceneId)])).toEqual([
      ['EP01-1', ['EP01_SC01', 'EP01_SC02']],
      ['EP01-2', ['EP01_SC03']],
      ['EP02-1', ['EP02_SC01', 'EP02_SC02']],
    ]);
    const [first, second, third] = loaded.groups;
    expect(first).toMatchObject({
      reason: '同一场景',
      directorNote: '节奏放慢',
      groupModeLabel: 'AI 帮我分组',
      videoFailureMessage: '',
      promptText: '人物走进房间',
      viewProject: PROJECT,
    });
    expect(first.scenes[0].videoPath).toBe('output/videos/EP01/GROUP01_5s.mp4');
    expect(second).toMatchObject({ directorNote: '特写收尾', videoFailureMessage: '生成超时', promptText: '' });
    expect(second.scenes[0].videoPath).toBe('');
    expect(third).toMatchObject({ groupModeLabel: '每个分镜一组', directorNote: '' });
    // Only the confirmed episode is shown; the counts are of the shown groups.
    expect(loaded.visible.map((g) => g.id)).toEqual(['EP01-1', 'EP01-2']);
    expect(loaded.status).toEqual({ title: '视频分组已加载', detail: '2 个分组｜1 个已生成' });
    expect(loaded.episodes[1].signature).toMatch(/^[0-9a-f]{40}$/);
    // The redraw project's style line is left out of the prompt shown; a load writes nothing.
    expect(writesOf(store)).toEqual([]);
    // Two bundle reads of the listed files (the backup file is no shot file); the asset index's own
    // bundle lists folders only.
    const bundles = store.calls.filter((call) => call.name === 'readProjectFileBundle' && (call.args[2] as string[]).length > 0);
    expect(bundles).toHaveLength(2);
    expect(bundles[0].args.slice(1)).toEqual([['assets/script'], ['assets/script/video_group_confirmation.json']]);
    expect(bundles[1].args[2]).toEqual([
      CLIP_INDEX_PATH,
      CLIP_FAILURE_INDEX_PATH,
      'assets/script/scene_video_director_notes.json',
      'assets/script/voice_scenes_out_part01.json',
      'assets/script/voice_scenes_out_part02.json',
      'assets/script/video_group_part01.json',
      'assets/script/video_group_prompt_part01.json',
      'assets/script/video_group_part02.json',
      'assets/script/video_group_prompt_part02.json',
    ]);
    expect((await load(store, 'en')).status.detail).toBe('2 groups | 1 generated');
  });

  it.each([
    ['a listed shot file', 'assets/script/voice_scenes_out_part02.json', '未读取到分镜文件：voice_scenes_out_part02.json'],
    ['the listed director notes', 'assets/script/scene_video_director_notes.json', '未读取到导演笔记文件'],
  ])('fails when %s cannot be read', async (_, path, message) => {
    await expect(load(projectStoreOf(fixture(), { unread: [path] }))).rejects.toThrow(message);
  });

  it('a clip index that does not parse shows no clips and is named for every run; a clean load names nothing', async () => {
    expect((await load(projectStoreOf(fixture()))).context.unreadable).toEqual([]);
    const loaded = await load(projectStoreOf({ ...fixture(), 'output/videos/reference_to_video_clip_index.json': '{"EP01_SC01": ' }));
    expect(loaded.clipIndex).toEqual({});
    expect(loaded.context.unreadable).toHaveLength(1);
    expect(loaded.context.unreadable?.[0]).toContain('output/videos/reference_to_video_clip_index.json');
  });

  it('names every other text that does not parse on the page, showing it as empty', async () => {
    expect((await load(projectStoreOf(fixture()))).context.displayFallbacks ?? []).toEqual([]);
    const failures = 'output/videos/reference_to_video_clip_failure_index.json';
    const storyboard = 'assets/script/voice_scenes_out_part02.json';
    const loaded = await load(projectStoreOf({ ...fixture(), [failures]: '{"EP01-1": ', [storyboard]: 'not json' }));
    expect(loaded.failures).toEqual({});
    expect(loaded.shots.some((shot) => shot.partNum === 2)).toBe(false);
    expect((loaded.context.displayFallbacks ?? []).map((fallback) => fallback.path)).toEqual([failures, storyboard]);
  });

  it('holds nothing for an empty project', async () => {
    const loaded = await load(projectStoreOf({}));
    expect(loaded).toMatchObject({ groups: [], visible: [], shots: [], status: { detail: '0 个分组｜0 个已生成' } });
  });
});

describe('the newest request', () => {
  it('applies only the newest result; a stale failure is dropped', async () => {
    const latest = createLatestRequest();
    let release: (value: string) => void = () => undefined;
    const slow = latestOnly(latest, () => new Promise<string>((resolve) => (release = resolve)));
    const fast = latestOnly(latest, async () => 'new');
    expect(await fast).toEqual({ value: 'new' });
    release('old');
    expect(await slow).toBeNull();
    const failing = latestOnly(latest, () => Promise.reject(new Error('旧的失败')));
    latest.begin();
    expect(await failing).toBeNull();
    await expect(latestOnly(latest, () => Promise.reject(new Error('失败')))).rejects.toThrow('失败');
  });
});
