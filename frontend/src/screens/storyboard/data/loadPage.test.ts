import { describe, expect, it } from 'vitest';
import { STORYBOARD_PROJECT_FILES } from '../model/fixtures/storyboardProject';
import { fakeStoryboardStore, STORYBOARD_TEST_PROJECT_PATH, storyboardTestProject } from '../model/fixtures/pageStore';
import {
  cachedStoryboardPage,
  clearStoryboardPageCache,
  createStoryboardPageLoader,
  menuEpisodes,
  rememberStoryboardPage,
  type StoryboardLoadProgress,
} from './loadPage';

const url = (path: string) => `asset://${path}`;
const ids = (progress: { shots: { sceneId: string }[] }) => progress.shots.map((shot) => shot.sceneId);
const storyboard = (episode: number, shots: number) =>
  JSON.stringify({
    chapters: [
      {
        scenes: Array.from({ length: shots }, (_, i) => ({
          scene_number: `EP${String(episode).padStart(2, '0')}_SC${String(i + 1).padStart(2, '0')}`,
          duration: 2,
        })),
      },
    ],
  });
const sbPath = (episode: number) => `assets/script/voice_scenes_out_part${String(episode).padStart(2, '0')}.json`;

/** Lets pending promise callbacks run. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('loading the storyboard page', () => {
  it('reads the fixture project: shots by id, outfits, lists, pictures by folder, videos with posters, voices', async () => {
    const store = fakeStoryboardStore({
      ...STORYBOARD_PROJECT_FILES,
      'assets/pre_clipped/怀表_part01.txt': '第一集',
      'assets/pre_clipped/notes.txt': '笔记',
      'assets/wardrobe/EP02/extra/林晚_EP02_SC01_EP02_SC02.png': 'x',
      'assets/wardrobe/EP03/readme.txt': 'no pictures here',
      'assets/characters/videos/阿哲.mp4': 'v',
      'assets/characters/videos/notes.txt': 'not a video',
      'assets/characters/videos/thumbnails/阿哲.jpg': 'p',
      'assets/characters/voices/陈默_from_ref_video.m4a': 'a',
    });
    const data = await createStoryboardPageLoader().load({ store, projectId: 'sb-1', previewUrl: url });
    expect(data).not.toBeNull();
    if (!data) return;
    expect(data.project?.id).toBe('sb-1');
    expect(data.storyboardFiles).toEqual(['voice_scenes_out_part01.json', 'voice_scenes_out_part02.json']);
    expect(data.scriptPartFiles).toEqual(['怀表_part01.txt']);
    expect(ids(data)).toEqual(['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP02_SC01', 'EP02_SC02', 'EP02_SC03']);
    expect(data.wardrobeAdvice.map((a) => [a.partNum, a.useDefaultClothing])).toEqual([
      [1, false],
      [2, true],
    ]);
    expect(data.wardrobeRanges.map((w) => w.assetName)).toEqual(['林晚_EP01_SC02_EP01_SC03']);
    expect(data.designedWardrobeEpisodes).toEqual([1]);
    // EP03's folder holds no picture; EP02's holds one in a sub-folder.
    expect(data.wardrobeImageEpisodes).toEqual([1, 2]);
    expect(data.assetLists.characters.map((c) => c.name)).toContain('林晚');
    expect(data.assetLists.props.map((p) => p.name)).toEqual(['旧怀表', '信封']);
    expect(Object.keys(data.voiceMapping)).toEqual(['林晚', '陈默']);

    const labels = Object.fromEntries(data.pictures.map((p) => [p.relativePath, p.label]));
    expect(labels).toEqual({
      'assets/characters/陈默.png': '角色',
      'assets/characters/multi-view/林晚_三视图.png': '角色三视图',
      'assets/scene/老宅客厅.png': '场景',
      'assets/prop/prop_旧怀表.jpg': '道具',
      'assets/wardrobe/EP01/林晚_EP01_SC02_EP01_SC03.jpg': '换装',
      'assets/wardrobe/EP02/extra/林晚_EP02_SC01_EP02_SC02.png': '换装',
    });
    const turnaround = data.pictures.find((p) => p.label === '角色三视图');
    expect(turnaround?.matchKeys).toContain('林晚');
    expect(turnaround?.previewUrl).toBe(url(`${STORYBOARD_TEST_PROJECT_PATH}/assets/characters/multi-view/林晚_三视图.png`));

    expect(data.referenceVideos.map((v) => [v.relativePath, v.label, v.poster?.relativePath])).toEqual([
      ['assets/characters/videos/阿哲.mp4', '角色参考视频', 'assets/characters/videos/thumbnails/阿哲.jpg'],
    ]);
    // The mapping file lies in the voices folder but is no voice.
    expect(data.voiceFiles.map((v) => v.relativePath)).toEqual([
      'assets/characters/voices/陈默_from_ref_video.m4a',
      'assets/characters/voices/林晚.mp3',
    ]);
  });

  it.each([
    ['an unlistable picture folder counts as empty, and is told', { failing: 'assets/scene' }, ['assets/scene']],
    [
      'an unreadable wardrobe file counts as empty, and is told',
      { files: { 'assets/script/wardrobe_part01.json': '{broken' } },
      ['assets/script/wardrobe_part01.json'],
    ],
    [
      'an unreadable voice mapping counts as empty, and is told',
      { files: { 'assets/characters/voices/character_voice_mapping.json': 'nope' } },
      ['assets/characters/voices/character_voice_mapping.json'],
    ],
    ['a missing voice mapping counts as empty and is no failure', { drop: 'assets/characters/voices/character_voice_mapping.json' }, []],
  ])('%s', async (_name, change: { failing?: string; files?: Record<string, string>; drop?: string }, told: string[]) => {
    const files: Record<string, string> = { ...STORYBOARD_PROJECT_FILES, ...change.files };
    if (change.drop) delete files[change.drop];
    const store = fakeStoryboardStore(files);
    if (change.failing) store.failing.add(change.failing);
    const data = await createStoryboardPageLoader().load({ store, projectId: 'sb-1', previewUrl: url });
    expect(data?.displayFallbacks.map((fallback) => fallback.path)).toEqual(told);
    for (const fallback of data?.displayFallbacks ?? []) expect(fallback.reason).not.toBe('');
    expect(data?.shots).toHaveLength(6);
    if (change.failing) expect(data?.pictures.some((p) => p.label === '场景')).toBe(false);
    if (change.files?.['assets/script/wardrobe_part01.json']) {
      expect(data?.wardrobeRanges).toEqual([]);
      expect(data?.designedWardrobeEpisodes).toEqual([1]);
    }
    if (change.files?.['assets/characters/voices/character_voice_mapping.json'] || change.drop) expect(data?.voiceMapping).toEqual({});
  });

  it('a storyboard folder that cannot be listed shows no storyboards and tells it once, with the reason', async () => {
    const store = fakeStoryboardStore({ ...STORYBOARD_PROJECT_FILES });
    store.failing.add('assets/script');
    const data = await createStoryboardPageLoader().load({ store, projectId: 'sb-1', previewUrl: url });
    expect(data?.storyboardFiles).toEqual([]);
    expect(data?.shots).toEqual([]);
    expect(data?.displayFallbacks).toEqual([{ path: 'assets/script', reason: '列目录失败' }]);
  });

  it('a storyboard that is not JSON shows no shots and is told; a blank one shows none and is not', async () => {
    const store = fakeStoryboardStore({ ...STORYBOARD_PROJECT_FILES, [sbPath(2)]: '{"chapters": [', [sbPath(3)]: '  \n' });
    const data = await createStoryboardPageLoader().load({ store, projectId: 'sb-1', previewUrl: url });
    expect(data?.shots.length).toBeGreaterThan(0);
    expect(data?.shots.every((shot) => shot.partNum === 1)).toBe(true);
    expect(data?.displayFallbacks.map((fallback) => fallback.path)).toEqual([sbPath(2)]);
    expect(data?.displayFallbacks[0].reason).not.toBe('');
  });

  it('fails when a storyboard cannot be read, and lists no media without a project folder', async () => {
    const broken = fakeStoryboardStore(STORYBOARD_PROJECT_FILES);
    broken.readProjectTextFile = async (_id, path) => {
      if (path.endsWith('part02.json')) throw new Error('读取失败');
      return STORYBOARD_PROJECT_FILES[path] ?? '';
    };
    await expect(createStoryboardPageLoader().load({ store: broken, projectId: 'sb-1', previewUrl: url })).rejects.toThrow('读取失败');

    const folderless = fakeStoryboardStore(STORYBOARD_PROJECT_FILES, storyboardTestProject({ projectPath: '' }));
    const data = await createStoryboardPageLoader().load({ store: folderless, projectId: 'sb-1', previewUrl: url });
    expect(data?.shots).toHaveLength(6);
    expect(data?.pictures).toEqual([]);
    expect(folderless.calls.some((c) => c.name === 'listProjectDirectories')).toBe(false);
  });

  it('a project with script parts only has no storyboard files, no shots and no episodes', async () => {
    const store = fakeStoryboardStore({ 'assets/pre_clipped/怀表_part01.txt': 'a', 'assets/pre_clipped/怀表_part02.txt': 'b' });
    const data = await createStoryboardPageLoader().load({ store, projectId: 'sb-1', previewUrl: url });
    expect(data?.scriptPartFiles).toHaveLength(2);
    expect(data?.storyboardFiles).toEqual([]);
    expect(data?.shots).toEqual([]);
    expect(menuEpisodes(data?.shots ?? [], data?.storyboardFiles ?? [])).toEqual([]);
  });

  it('a newer load wins: the older one stops at its next step and reports nothing', async () => {
    const store = fakeStoryboardStore(STORYBOARD_PROJECT_FILES);
    const loader = createStoryboardPageLoader();
    const older: StoryboardLoadProgress[] = [];
    store.hold(sbPath(1));
    const first = loader.load({ store, projectId: 'sb-1', previewUrl: url, onProgress: (p) => older.push(p) });
    await settle();
    const reportsBefore = older.length;
    store.release(sbPath(1));
    const second = loader.load({ store, projectId: 'sb-1', previewUrl: url });
    const [a, b] = await Promise.all([first, second]);
    expect(a).toBeNull();
    expect(b?.shots).toHaveLength(6);
    expect(older).toHaveLength(reportsBefore);
    // The older load read no storyboard after the one it was waiting for.
    const reads = store.calls.filter((c) => c.name === 'readProjectTextFile' && c.args[1] === sbPath(2));
    expect(reads).toHaveLength(1);
  });

  it('reads the remembered episode first and shows its shots before the others are read', async () => {
    const store = fakeStoryboardStore(STORYBOARD_PROJECT_FILES);
    store.hold(sbPath(1));
    const reports: StoryboardLoadProgress[] = [];
    const done = createStoryboardPageLoader().load({
      store,
      projectId: 'sb-1',
      rememberedEpisode: 2,
      previewUrl: url,
      onProgress: (p) => reports.push(p),
    });
    await settle();
    // The listing is reported first: both files known, nothing read.
    expect(reports[0]).toMatchObject({ shots: [], pendingEpisodes: [1, 2] });
    expect(reports.at(-1)?.pendingEpisodes).toEqual([1]);
    expect(ids(reports.at(-1) ?? { shots: [] })).toEqual(['EP02_SC01', 'EP02_SC02', 'EP02_SC03']);
    store.release(sbPath(1));
    expect(ids((await done) ?? { shots: [] })).toHaveLength(6);
  });

  it('merges the files read after the first one on the next tick, several at once', async () => {
    const store = fakeStoryboardStore({ [sbPath(1)]: storyboard(1, 2), [sbPath(2)]: storyboard(2, 1), [sbPath(3)]: storyboard(3, 1) });
    store.hold(sbPath(3));
    const ticks: (() => void)[] = [];
    const reports: StoryboardLoadProgress[] = [];
    const done = createStoryboardPageLoader().load({
      store,
      projectId: 'sb-1',
      previewUrl: url,
      onProgress: (p) => reports.push(p),
      nextTick: (run) => ticks.push(run),
    });
    await settle();
    // EP01 shows at once; EP02 is read but waits for its tick.
    expect(ids(reports.at(-1) ?? { shots: [] })).toEqual(['EP01_SC01', 'EP01_SC02']);
    expect(ticks).toHaveLength(1);
    ticks[0]();
    expect(ids(reports.at(-1) ?? { shots: [] })).toEqual(['EP01_SC01', 'EP01_SC02', 'EP02_SC01']);
    expect(reports.at(-1)?.pendingEpisodes).toEqual([3]);
    store.release(sbPath(3));
    const data = await done;
    expect(data?.shots).toHaveLength(4);
  });

  it('remembers the page per project and flow variant', () => {
    clearStoryboardPageCache();
    const data = { shots: [] } as unknown as Parameters<typeof rememberStoryboardPage>[2];
    rememberStoryboardPage('sb-1', 'premium-pipeline', data);
    expect(cachedStoryboardPage('sb-1', 'premium-pipeline')).toBe(data);
    expect(cachedStoryboardPage('sb-1', 'reference-image-new')).toBeUndefined();
    expect(cachedStoryboardPage('sb-2', 'premium-pipeline')).toBeUndefined();
  });
});
