import { describe, expect, it, vi } from 'vitest';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';
import { GROUP_PROMPT_HEAD, GROUP_PROMPT_TAIL, GROUPED_PROJECT_FILES } from '../model/fixtures/groupedProject';
import { referenceVideoFile } from '../model/matching';
import { readShots, shotDraft, storyboardFileName, type ShotRecord } from '../model/shots';
import { playReferenceVideo } from './displayPage';
import type { StoryboardPageData } from './pageData';
import {
  deleteShotConfirmed,
  insertedShotId,
  insertShotNextTo,
  newShotDraft,
  remapClipIndex,
  removeShotReference,
  saveBatchReferences,
  saveShot,
  type ShotFlowEnv,
} from './shotFlow';

// The shot changes against an in-memory project holding two episodes, episode 1's video groups,
// their saved prompts, the confirmation file and a clip index.

const SB1 = 'assets/script/voice_scenes_out_part01.json';
const WARDROBE1 = 'assets/script/wardrobe_part01.json';
const PROMPTS1 = 'assets/script/video_group_prompt_part01.json';
const GROUPS1 = 'assets/script/video_group_part01.json';
const CONFIRMATION = 'assets/script/video_group_confirmation.json';
const CLIPS = 'output/videos/reference_to_video_clip_index.json';

function setup(files: Record<string, string> = GROUPED_PROJECT_FILES, options: { confirm?: boolean | null; refuseWrite?: string } = {}) {
  const store = Object.assign(fakeAssetStore(files), {
    async get() {
      return null;
    },
    async listProjectDirectories() {
      return [];
    },
    async deleteProjectFiles(_projectId: string, paths: string[]) {
      let n = 0;
      for (const path of paths) {
        if (!(path in store.files)) continue;
        delete store.files[path];
        n += 1;
      }
      return n;
    },
  });
  if (options.refuseWrite) {
    const write = store.writeProjectTextFile.bind(store);
    store.writeProjectTextFile = async (projectId, path, content) => {
      if (path === options.refuseWrite) throw new Error('磁盘已满');
      return write(projectId, path, content);
    };
  }
  const storyboardFiles = Object.keys(files)
    .filter((path) => /^assets\/script\/voice_scenes_out_part\d+\.json$/.test(path))
    .map((path) => path.replace(/^.*\//, ''));
  const data = {
    project: { projectPath: '/projects/p1' },
    storyboardFiles,
    shots: storyboardFiles.flatMap((name) => readShots(name, store.files[`assets/script/${name}`])),
    referenceVideos: [
      referenceVideoFile('assets/characters/videos/林晚.mp4'),
      referenceVideoFile('assets/characters/videos/陈默_from_ref_video.mp4'),
    ],
  } as unknown as StoryboardPageData;
  const announced: string[] = [];
  const toasts: string[] = [];
  const note = (kind: string) => (text: string) => void toasts.push(`${kind}:${text}`);
  const env: ShotFlowEnv = {
    projectId: 'p1',
    sectionId: 'premium-pipeline-storyboard',
    sectionTitle: '分镜生成',
    flowVariant: 'premium-pipeline',
    language: 'zh',
    store,
    data: () => data,
    reload: vi.fn(async () => undefined),
    isCancelled: () => false,
    notify: { info: note('info'), warning: note('warning'), success: note('success'), error: note('error') },
    announce: (name) => void announced.push(name),
    status: { success: vi.fn(), error: vi.fn() },
    syncDialogueLocations: vi.fn(async () => undefined),
    setPageOperation: vi.fn(),
    confirm: vi.fn(async () => (options.confirm === undefined ? true : options.confirm)),
    openVideoPlayer: vi.fn(async () => undefined),
    now: () => 1_800_000_000_000,
  };
  const json = (path: string) => JSON.parse(store.files[path]) as Record<string, unknown>;
  const shotIds = (path: string) =>
    (json(path).chapters as { scenes: { scene_number: string; scene_title: string }[] }[])[0].scenes.map(
      (s) => `${s.scene_number}:${s.scene_title}`,
    );
  const shot = (id: string) => data.shots.find((s) => s.sceneId === id) as ShotRecord;
  return { store, env, data, announced, toasts, json, shotIds, shot };
}

describe('the id of an inserted shot', () => {
  const shots = Array.from({ length: 12 }, (_, i) => ({ partNum: 4, sceneId: `EP04_SC${String(i + 1).padStart(2, '0')}` }) as ShotRecord);
  it.each([
    ['after the last of 12', 11, 'after', 'EP04_SC13'],
    ['before the first', 0, 'before', 'EP04_SC01'],
    ['after the third', 2, 'after', 'EP04_SC04'],
    ['before a shot the page does not list', -1, 'before', 'EP04_SC01'],
  ] as const)('%s', (_, index, where, id) => {
    const anchor = index >= 0 ? shots[index] : ({ partNum: 4, sceneId: 'EP04_SC99' } as ShotRecord);
    expect(insertedShotId(shots, anchor, where)).toBe(id);
  });
});

describe('inserting a shot', () => {
  it('after the last of 12 gives SC13 and renumbers nothing before it', async () => {
    const scenes = Array.from({ length: 12 }, (_, i) => ({
      scene_number: `EP03_SC${String(i + 1).padStart(2, '0')}`,
      scene_title: `镜${i + 1}`,
    }));
    const path = 'assets/script/voice_scenes_out_part03.json';
    const t = setup({ [path]: JSON.stringify({ chapters: [{ scenes }] }) });
    const last = readShots(storyboardFileName(3), t.store.files[path])[11];
    const draft = { ...newShotDraft(), sceneDescription: '新镜头' };
    expect(await insertShotNextTo(t.env, last, 'after', draft)).toBe(true);
    const after = t.shotIds(path);
    expect(after.slice(0, 12)).toEqual(scenes.map((s) => `${s.scene_number}:${s.scene_title}`));
    expect(after[12]).toBe('EP03_SC13:');
    expect(t.toasts).toContain('success:EP03_SC13 后插分镜已完成');
  });

  it('before the first shot moves the wardrobe range, the clip index and invalidates the groups', async () => {
    const t = setup();
    expect(await insertShotNextTo(t.env, t.shot('EP01_SC01'), 'before', newShotDraft())).toBe(true);
    expect(t.shotIds(SB1)).toEqual(['EP01_SC01:', 'EP01_SC02:外婆的怀表', 'EP01_SC03:雨夜来信', 'EP01_SC04:书房密谈']);
    const range = (t.json(WARDROBE1).character_wardrobe as Record<string, string>[])[0];
    expect([range.from_sc, range.to_sc]).toEqual(['EP01_SC03', 'EP01_SC04']);
    expect(t.json(CLIPS)).toEqual({
      EP01_SC02: 'output/videos/EP01_SC01.mp4',
      EP01_SC03: 'output/videos/EP01_SC02.mp4',
      EP01_SC04: 'output/videos/EP01_SC03.mp4',
      EP02_SC01: 'output/videos/EP02_SC01.mp4',
    });
    expect(t.store.files).not.toHaveProperty(['assets/script/video_group_part01.json']);
    expect(t.env.status.success).toHaveBeenCalledWith(
      '分镜脚本已更新',
      'voice_scenes_out_part01.json｜已同步 1 个换装范围，移除 0 个失效换装条目',
    );
  });
});

describe('deleting a shot', () => {
  it('renumbers, remaps the wardrobe and clip index, drops the groups and lists the episode everywhere', async () => {
    const t = setup();
    expect(await deleteShotConfirmed(t.env, t.shot('EP01_SC01'))).toBe(true);
    expect(t.env.confirm).toHaveBeenCalledWith('确定要删除当前分镜吗？\n删除后将自动重新编号后续分镜。');
    expect(t.shotIds(SB1)).toEqual(['EP01_SC01:雨夜来信', 'EP01_SC02:书房密谈']);
    const range = (t.json(WARDROBE1).character_wardrobe as Record<string, string>[])[0];
    expect([range.from_sc, range.to_sc]).toEqual(['EP01_SC01', 'EP01_SC02']);
    expect(t.json(CLIPS)).toEqual({
      EP01_SC01: 'output/videos/EP01_SC02.mp4',
      EP01_SC02: 'output/videos/EP01_SC03.mp4',
      EP02_SC01: 'output/videos/EP02_SC01.mp4',
    });
    expect(Object.keys(t.store.files).filter((p) => p.includes('video_group_') && p.includes('part'))).toEqual([
      'assets/script/video_group_part02.json',
    ]);
    const confirmation = t.json(CONFIRMATION) as {
      parts: object;
      needs_regroup_parts: number[];
      profiles: Record<string, { parts: object; needs_regroup_parts: number[] }>;
    };
    expect(Object.keys(confirmation.parts)).toEqual(['2']);
    expect(confirmation.needs_regroup_parts).toEqual([1]);
    expect(Object.values(confirmation.profiles).map((p) => [Object.keys(p.parts), p.needs_regroup_parts])).toEqual([
      [['2'], [1]],
      [[], [1]],
    ]);
    expect(t.env.syncDialogueLocations).toHaveBeenCalledTimes(1);
    expect(t.announced).toEqual(['storyboard', 'video-groups']);
    expect(t.toasts).toEqual(['success:EP01_SC01 删除分镜已完成']);
    expect(t.env.reload).toHaveBeenCalled();
  });

  it.each([false, null])('changes nothing when the confirmation answers %s', async (answer) => {
    const t = setup(GROUPED_PROJECT_FILES, { confirm: answer });
    expect(await deleteShotConfirmed(t.env, t.shot('EP01_SC02'))).toBe(false);
    expect(writesOf(t.store)).toEqual([]);
  });

  it.each([
    ['the wardrobe file', WARDROBE1],
    ['the clip index', CLIPS],
    ['the group confirmation file', CONFIRMATION],
    ['the storyboard', SB1],
  ])('with %s damaged nothing changes and the message names it', async (_case, path) => {
    const damaged = GROUPED_PROJECT_FILES[path].replace(',', '');
    const t = setup(GROUPED_PROJECT_FILES);
    const shot = t.shot('EP01_SC01');
    t.store.files[path] = damaged;
    expect(await deleteShotConfirmed(t.env, shot)).toBe(false);
    expect(writesOf(t.store)).toEqual([]);
    expect(t.store.files).toHaveProperty(['assets/script/video_group_part01.json']);
    expect(t.toasts).toHaveLength(1);
    expect(t.toasts[0]).toMatch(/^error:/);
    expect(t.toasts[0]).toContain(path);
  });

  it('tells a group file whose deletion failed, naming it, and lists the episode for regrouping though it had no state', async () => {
    const files: Record<string, string> = { ...GROUPED_PROJECT_FILES, [CONFIRMATION]: '{}' };
    const t = setup(files);
    const remove = t.store.deleteProjectFiles.bind(t.store);
    t.store.deleteProjectFiles = async (projectId: string, paths: string[]) => {
      if (paths.includes(GROUPS1)) throw new Error('文件被占用');
      return remove(projectId, paths);
    };
    expect(await deleteShotConfirmed(t.env, t.shot('EP01_SC01'))).toBe(true);
    expect(t.shotIds(SB1)).toEqual(['EP01_SC01:雨夜来信', 'EP01_SC02:书房密谈']);
    expect(t.store.files[GROUPS1]).toBe(files[GROUPS1]);
    expect(t.store.files).not.toHaveProperty([PROMPTS1]);
    expect(t.json(CONFIRMATION)).toEqual({ needs_regroup_parts: [1] });
    expect(t.json(CLIPS)).toHaveProperty('EP01_SC01', 'output/videos/EP01_SC02.mp4');
    expect(t.toasts).toHaveLength(1);
    expect(t.toasts[0]).toMatch(/^error:EP01_SC01 的分镜已更新，但视频分组文件 video_group_part01\.json 未能删除/);
    expect(t.toasts[0]).toContain(`${GROUPS1}: 文件被占用`);
    expect(t.env.status.success).not.toHaveBeenCalled();
  });

  it('reports a failed write without touching groups', async () => {
    const failed = setup(GROUPED_PROJECT_FILES, { refuseWrite: SB1 });
    expect(await deleteShotConfirmed(failed.env, failed.shot('EP01_SC01'))).toBe(false);
    expect(failed.store.files[SB1]).toBe(GROUPED_PROJECT_FILES[SB1]);
    expect(failed.store.files).toHaveProperty(['assets/script/video_group_part01.json']);
    expect(failed.toasts).toEqual(['error:更新分镜失败：磁盘已满']);
  });
});

describe('remapping the clip index', () => {
  it.each([
    [
      'a deleted key goes, later ones move down',
      ['EP01_SC01', 'EP01_SC02'],
      { EP01_SC02: 'EP01_SC01' },
      { EP01_SC01: 'a', ep01_sc02: 'b' },
      { EP01_SC01: 'b' },
    ],
    [
      'a stale key at a moved id gives way',
      ['EP01_SC01'],
      { EP01_SC01: 'EP01_SC02' },
      { EP01_SC01: 'a', EP01_SC02: 'old' },
      { EP01_SC02: 'a' },
    ],
    [
      'other episodes and odd keys stay',
      ['EP01_SC01'],
      { EP01_SC01: 'EP01_SC02' },
      { EP02_SC01: 'x', note: 'y' },
      { EP02_SC01: 'x', note: 'y' },
    ],
  ])('%s', (_, oldIds, mapping, before, after) => {
    expect(remapClipIndex(before, 1, oldIds, mapping).index).toEqual(after);
  });
});

describe('saving a shot', () => {
  it('updates only that shot inside its group prompt and stamps the entry', async () => {
    const t = setup();
    const before = t.json(PROMPTS1) as Record<string, { prompt: string }>;
    const draft = { ...shotDraft(t.shot('EP01_SC02')), videoDescription: '陈默在雨中停下脚步', duration: '6' };
    expect(await saveShot(t.env, t.shot('EP01_SC02'), draft)).toBe(true);

    const after = t.json(PROMPTS1) as Record<string, { prompt: string; updated_at: number; reference_asset_infos: unknown }>;
    expect(after['2']).toEqual(before['2']);
    expect(after['1'].updated_at).toBe(1_800_000_000);
    expect(after['1'].reference_asset_infos).toEqual([{ name: '林晚' }]);
    const prompt = after['1'].prompt;
    expect(prompt.startsWith(GROUP_PROMPT_HEAD.trim())).toBe(true);
    expect(prompt.endsWith(GROUP_PROMPT_TAIL.trim())).toBe(true);
    const embedded = JSON.parse(prompt.slice(GROUP_PROMPT_HEAD.length, prompt.length - GROUP_PROMPT_TAIL.length)) as Record<
      string,
      unknown
    >[];
    const oldEmbedded = JSON.parse(
      before['1'].prompt.slice(GROUP_PROMPT_HEAD.length, before['1'].prompt.length - GROUP_PROMPT_TAIL.length),
    ) as unknown[];
    expect(embedded[0]).toEqual(oldEmbedded[0]);
    expect(embedded[1]).toMatchObject({ scene_number: 'EP01_SC02', video_description: '陈默在雨中停下脚步', duration: 6, set: '雨夜街道' });
    expect(t.announced).toEqual(['storyboard', 'video-groups']);
    expect(t.toasts).toEqual(['success:EP01_SC02 已保存']);
    expect(t.env.status.success).toHaveBeenCalledWith('分镜已保存', 'EP01_SC02 -> voice_scenes_out_part01.json');
  });

  it('writes no prompt file for a shot of no group, and keeps the file on a failed write', async () => {
    const t = setup();
    await saveShot(t.env, t.shot('EP02_SC01'), { ...shotDraft(t.shot('EP02_SC01')), emotion: '惊讶' });
    expect(writesOf(t.store).map((c) => c.args[1])).toEqual(['assets/script/voice_scenes_out_part02.json']);
    expect(t.announced).toEqual(['storyboard']);

    const failed = setup(GROUPED_PROJECT_FILES, { refuseWrite: SB1 });
    expect(await saveShot(failed.env, failed.shot('EP01_SC01'), newShotDraft())).toBe(false);
    expect(failed.store.files[SB1]).toBe(GROUPED_PROJECT_FILES[SB1]);
    expect(failed.toasts).toEqual(['error:保存分镜失败：磁盘已满']);
  });
});

describe('saving a shot beside a damaged group file', () => {
  it.each([
    ['group prompt', PROMPTS1, 'video_group_prompt_part01.json'],
    ['group', GROUPS1, 'video_group_part01.json'],
  ])('saves the shot, leaves the %s file as it is and says which file held the prompts back', async (_kind, path, name) => {
    const damaged = GROUPED_PROJECT_FILES[path].replace('{', '');
    const t = setup({ ...GROUPED_PROJECT_FILES, [path]: damaged });
    const promptsBefore = t.store.files[PROMPTS1];
    const draft = { ...shotDraft(t.shot('EP01_SC02')), videoDescription: '陈默在雨中停下脚步' };
    expect(await saveShot(t.env, t.shot('EP01_SC02'), draft)).toBe(true);
    expect(t.store.files[SB1]).toContain('陈默在雨中停下脚步');
    expect(t.store.files[path]).toBe(damaged);
    expect(t.store.files[PROMPTS1]).toBe(promptsBefore);
    expect(t.toasts).toHaveLength(1);
    expect(t.toasts[0]).toMatch(new RegExp(`^warning:EP01_SC02 已保存，分组提示词未更新：.*${name.replace('.', '\\.')}`));
    expect(t.env.status.success).not.toHaveBeenCalled();
    expect(t.env.status.error).toHaveBeenCalledWith('分组提示词未更新', expect.stringContaining(name));
  });
});

describe('an episode stored under an older one-digit name', () => {
  const files = (() => {
    const { [SB1]: board, ...rest } = GROUPED_PROJECT_FILES;
    return { ...rest, 'assets/script/voice_scenes_out_part1.json': board };
  })();

  it.each([
    [
      'saving',
      (t: ReturnType<typeof setup>) => saveShot(t.env, t.shot('EP01_SC02'), { ...shotDraft(t.shot('EP01_SC02')), emotion: '惊讶' }),
    ],
    [
      'removing a reference',
      (t: ReturnType<typeof setup>) => removeShotReference(t.env, t.shot('EP01_SC01'), 'characters', '林晚', '角色'),
    ],
    ['inserting', (t: ReturnType<typeof setup>) => insertShotNextTo(t.env, t.shot('EP01_SC01'), 'after', newShotDraft())],
  ])('%s writes the file back under its own name, never a second two-digit one', async (_label, act) => {
    const t = setup(files);
    const before = t.store.files['assets/script/voice_scenes_out_part1.json'];
    await act(t);
    expect(t.store.files).not.toHaveProperty(SB1);
    expect(t.store.files['assets/script/voice_scenes_out_part1.json']).not.toBe(before);
  });
});

describe('an episode stored under both names', () => {
  const OLD = 'assets/script/voice_scenes_out_part1.json';
  // The old name sorts after the two-digit one by name: the rule, not the order, decides.
  const files = { ...GROUPED_PROJECT_FILES, [OLD]: GROUPED_PROJECT_FILES[SB1] };

  it.each([
    [
      'saving',
      (t: ReturnType<typeof setup>) => saveShot(t.env, t.shot('EP01_SC02'), { ...shotDraft(t.shot('EP01_SC02')), emotion: '惊讶' }),
    ],
    ['inserting', (t: ReturnType<typeof setup>) => insertShotNextTo(t.env, t.shot('EP01_SC01'), 'after', newShotDraft())],
  ])('%s writes the two-digit file, leaves the other as it is and says which it used, once', async (_label, act) => {
    const t = setup(files);
    await act(t);
    expect(t.store.files[SB1]).not.toBe(GROUPED_PROJECT_FILES[SB1]);
    expect(t.store.files[OLD]).toBe(GROUPED_PROJECT_FILES[SB1]);
    expect(t.toasts.filter((toast) => toast.startsWith('warning:'))).toEqual([
      `warning:第 1 集有多个文件（${SB1}、${OLD}），本次使用 ${SB1}`,
    ]);
  });
});

describe('references', () => {
  it('removes a name that differs only in case, at once, and tells an unchanged shot', async () => {
    const files = { ...GROUPED_PROJECT_FILES, [SB1]: GROUPED_PROJECT_FILES[SB1].replace('"旧怀表"', '"Pocket Watch"') };
    const t = setup(files);
    expect(await removeShotReference(t.env, t.shot('EP01_SC01'), 'props', 'pocket watch', '道具')).toBe('removed');
    expect((t.json(SB1).chapters as { scenes: { props: string[] }[] }[])[0].scenes[0].props).toEqual([]);
    expect(t.toasts).toEqual(['success:已删除参考图：道具 pocket watch']);
    expect(t.env.setPageOperation).toHaveBeenNthCalledWith(1, 'single-reference-delete');
    expect(t.env.setPageOperation).toHaveBeenLastCalledWith(null);

    const writes = writesOf(t.store).length;
    expect(await removeShotReference(t.env, t.shot('EP01_SC01'), 'props', '不存在', '道具')).toBe('unchanged');
    expect(writesOf(t.store).length).toBe(writes);
  });

  it('batch-adding a scene to a shot with a single set keeps set and writes sets with both', async () => {
    const t = setup();
    const scene = { id: 'scene:书房', kind: 'scene', name: '书房', displayName: '书房', group: '场景' } as const;
    expect(await saveBatchReferences(t.env, [t.shot('EP01_SC02'), t.shot('EP02_SC02')], [scene], [])).toBe(1);
    const shot = (t.json(SB1).chapters as { scenes: Record<string, unknown>[] }[])[0].scenes[1];
    expect([shot.set, shot.sets]).toEqual(['雨夜街道', ['雨夜街道', '书房']]);
    expect(t.toasts).toEqual(['success:已更新 1 个分镜的参考图']);
  });

  it.each([
    ['no shots', [], 'warning:请选择分镜后再保存'],
    ['nothing to change', ['EP01_SC01'], 'info:参考图没有变化'],
  ])('batch with %s writes nothing', async (_, ids, toast) => {
    const t = setup();
    expect(await saveBatchReferences(t.env, ids.map(t.shot), [], [])).toBeNull();
    expect(t.toasts).toEqual([toast]);
    expect(writesOf(t.store)).toEqual([]);
  });
});

describe('playing a reference video', () => {
  it('plays the row with every character reference video as the playlist', async () => {
    const t = setup();
    await playReferenceVideo(t.env, { displayName: '陈默', videoAsset: t.data.referenceVideos[1] }, t.data);
    expect(t.env.openVideoPlayer).toHaveBeenCalledWith(
      expect.objectContaining({
        source: '/projects/p1/assets/characters/videos/陈默_from_ref_video.mp4',
        currentIndex: 1,
        playlistItems: [
          expect.objectContaining({ title: '角色参考视频 - 林晚' }),
          expect.objectContaining({ title: '角色参考视频 - 陈默' }),
        ],
      }),
    );
  });

  it('refuses without a project path and tells a failure to open', async () => {
    const t = setup();
    (t.data as { project: unknown }).project = { projectPath: '' };
    await playReferenceVideo(t.env, { displayName: '林晚', videoAsset: t.data.referenceVideos[0] }, t.data);
    (t.data as { project: unknown }).project = { projectPath: '/p' };
    vi.mocked(t.env.openVideoPlayer!).mockRejectedValueOnce(new Error('窗口创建失败'));
    await playReferenceVideo(t.env, { displayName: '林晚', videoAsset: t.data.referenceVideos[0] }, t.data);
    expect(t.toasts).toEqual(['error:项目路径为空，无法播放角色参考视频', 'error:角色参考视频播放失败：窗口创建失败']);
  });
});

describe('the storyboard a change writes is the one the folder lists when it runs', () => {
  const ONE_DIGIT = 'assets/script/voice_scenes_out_part1.json';
  /** Episode 1 kept under its older one-digit name; the page data may not be read. */
  function oneDigitSetup() {
    const files: Record<string, string> = { ...GROUPED_PROJECT_FILES, [ONE_DIGIT]: GROUPED_PROJECT_FILES[SB1] };
    delete files[SB1];
    const t = setup(files);
    t.env.data = () => {
      throw new Error('the page data was read');
    };
    return t;
  }

  it("saves into an episode's older one-digit storyboard, not a second file beside it", async () => {
    const t = oneDigitSetup();
    const draft = { ...shotDraft(t.shot('EP01_SC02')), videoDescription: '雨停了' };
    expect(await saveShot(t.env, t.shot('EP01_SC02'), draft)).toBe(true);
    expect(t.store.files[ONE_DIGIT]).toContain('雨停了');
    expect(t.store.files[SB1]).toBeUndefined();
    expect(t.env.status.success).toHaveBeenCalledWith('分镜已保存', 'EP01_SC02 -> voice_scenes_out_part1.json');

    expect(await deleteShotConfirmed(t.env, t.shot('EP01_SC01'))).toBe(true);
    expect(t.shotIds(ONE_DIGIT)[0]).toBe('EP01_SC01:雨夜来信');
    expect(t.store.files[SB1]).toBeUndefined();
  });

  it.each([
    [
      'saving a shot',
      (t: ReturnType<typeof setup>) => saveShot(t.env, t.shot('EP01_SC02'), shotDraft(t.shot('EP01_SC02'))),
      '保存分镜失败',
    ],
    ['deleting a shot', (t: ReturnType<typeof setup>) => deleteShotConfirmed(t.env, t.shot('EP01_SC01')), '更新分镜失败'],
    [
      'removing a reference',
      (t: ReturnType<typeof setup>) => removeShotReference(t.env, t.shot('EP01_SC01'), 'props', '旧怀表', '道具'),
      '删除参考图失败',
    ],
    [
      'a batch edit',
      (t: ReturnType<typeof setup>) =>
        saveBatchReferences(
          t.env,
          [t.shot('EP01_SC02')],
          [{ id: 'scene:书房', kind: 'scene', name: '书房', displayName: '书房', group: '场景' }],
          [],
        ),
      '批量编辑参考图失败',
    ],
  ])('%s with a storyboard folder that cannot be listed writes and deletes nothing, naming the folder', async (_case, change, lead) => {
    const t = oneDigitSetup();
    t.store.failing.add('assets/script');
    const before = { ...t.store.files };
    await change(t);
    expect(writesOf(t.store)).toEqual([]);
    expect(t.store.files).toEqual(before);
    expect(t.toasts).toEqual([`error:${lead}：无法列出文件夹 assets/script：列目录失败`]);
  });
});
