import { describe, expect, it } from 'vitest';
import {
  batchOutcome,
  buildImageTasks,
  prepareImageRun,
  runImageBatch,
  runningPercent,
  endedPercent,
  taskErrorText,
  wardrobeVariantDirs,
  type AssetImageTask,
  type BatchKind,
  type TaskResult,
} from './imageRun';
import type { AssetItem } from './items';
import { testItem } from '../../../test/assetStore';

const item = testItem;

const wardrobe = (role: string, part: number, from: string, to: string, media: Partial<AssetItem> = {}) =>
  item('wardrobe', { name: role, part_num: part, from_sc: from, to_sc: to, clothing: '西装' }, { name: `${role}-套装1`, ...media });

const freshProject = (): AssetItem[] => [
  item('character', { name: '旁白', is_system_narrator: true }),
  item('character', { name: '林夏', description: '短发女孩' }),
  item('character', { name: '阿福', description: '一只橘猫', is_human_shape: false }),
  item('scene', { name: '客厅', type: '基准场景', group: '客厅' }),
  item('scene', { name: '客厅-夜', type: '派生场景', group: '客厅' }),
  item('prop', { name: '台灯' }),
  wardrobe('林夏', 3, 'EP03_SC01', 'EP03_SC05'),
];

const build = (kind: BatchKind, items = freshProject(), mainOnly = false, stylePrompt = '真人写实') =>
  buildImageTasks({ kind, items, mainOnly, stylePrompt, language: 'zh' });

const byId = (tasks: AssetImageTask[], id: string) => tasks.find((t) => t.taskId === id) as AssetImageTask;

describe('image tasks', () => {
  it('names targets, sizes, references and prerequisites per kind', () => {
    const tasks = build('all');
    const rows = tasks.map((t) => [
      t.taskId,
      t.relativePath,
      `${t.width}x${t.height} ${t.aspectRatio}`,
      t.priority,
      t.dependencies.join(','),
    ]);
    expect(rows).toEqual([
      ['character::林夏', 'assets/characters/林夏.jpg', '2560x1440 16:9', 30, ''],
      ['character::阿福', 'assets/characters/阿福.jpg', '2560x1440 16:9', 30, ''],
      ['three-view::林夏', 'assets/characters/multi-view/林夏_three_view.jpg', '2560x1440 16:9', 40, 'character::林夏'],
      ['three-view::阿福', 'assets/characters/multi-view/阿福_three_view.jpg', '2560x1440 16:9', 40, 'character::阿福'],
      ['scene::客厅', 'assets/scene/scene_客厅.png', '2560x1440 16:9', 30, ''],
      ['scene::客厅-夜', 'assets/scene/scene_客厅-夜.png', '2560x1440 16:9', 10, 'scene::客厅'],
      ['prop::台灯', 'assets/props/prop_台灯.png', '2560x1440 16:9', 10, ''],
      ['wardrobe::wardrobe-林夏-0', 'assets/wardrobe/EP03/林夏_EP03_SC01_EP03_SC05.jpg', '2560x1440 16:9', 20, 'three-view::林夏'],
    ]);
    expect(byId(tasks, 'three-view::林夏').referencePathsAfterDependencies).toEqual(['assets/characters/林夏.jpg']);
    expect(byId(tasks, 'scene::客厅-夜').referencePathsAfterDependencies).toEqual(['assets/scene/scene_客厅.png']);
    expect(byId(tasks, 'wardrobe::wardrobe-林夏-0').imageSlotKey).toBe('wardrobe:three-view:林夏-套装1');
  });

  it.each([
    ['main-only, human, live action', true, {}, '真人写实', '2560x1920 4:3'],
    ['main-only, human, anime', true, {}, '日系动漫', '2560x1920 4:3'],
    ['main-only, human, other style', true, {}, '水墨', '2560x1440 16:9'],
    ['main-only, not human-shaped', true, { isHumanShape: '否' }, '真人', '2560x1440 16:9'],
    ['main and turnaround', false, {}, '真人', '2560x1440 16:9'],
  ])('main image size: %s', (_label, mainOnly, extra, style, size) => {
    const [main] = build('character', [item('character', { name: '甲', ...extra })], mainOnly, style);
    expect(`${main.width}x${main.height} ${main.aspectRatio}`).toBe(size);
  });

  it('main-only projects build no turnarounds; their wardrobes hang on the main image', () => {
    const tasks = build('all', freshProject(), true);
    expect(tasks.some((t) => t.kind === 'three-view')).toBe(false);
    const outfit = byId(tasks, 'wardrobe::wardrobe-林夏-0');
    expect(outfit.dependencies).toEqual(['character::林夏']);
    expect(outfit.imageSlotKey).toBe('wardrobe:main:林夏-套装1');
    expect(outfit.prompt).toContain('请基于参考的角色主图');
  });

  it('single kinds: turnarounds skip characters without a main image; prerequisites only in "all"', () => {
    const items = freshProject();
    items[1] = { ...items[1], imagePath: 'assets/characters/林夏.png', threeViewImagePath: 'assets/characters/multi-view/林夏_三视图.png' };
    const turnarounds = build('three-view', items);
    expect(turnarounds.map((t) => [t.taskId, t.referencePaths, t.dependencies])).toEqual([
      ['three-view::林夏', ['assets/characters/林夏.png'], []],
    ]);
    const outfits = build('wardrobe', items);
    expect(outfits.map((t) => [t.taskId, t.referencePaths, t.dependencies])).toEqual([
      ['wardrobe::wardrobe-林夏-0', ['assets/characters/multi-view/林夏_三视图.png'], []],
    ]);
    // A wardrobe whose character has no turnaround and none planned is not built; nor one of an unknown character or part.
    expect(build('wardrobe', freshProject())).toEqual([]);
    expect(build('wardrobe', [...items, wardrobe('无名', 3, 'SC1', 'SC2'), wardrobe('林夏', 0, 'SC1', 'SC2')]).length).toBe(1);
  });

  it('matches a wardrobe to its character after cleaning the names', () => {
    const items = [item('character', { name: '林\u3000夏' }, { threeViewImagePath: 'x.png' }), wardrobe('林 \u200b夏', 2, 'SC1', '')];
    expect(build('wardrobe', items).map((t) => t.relativePath)).toEqual(['assets/wardrobe/EP02/林 \u200b夏_SC1_SC1.jpg']);
  });

  it('a derived scene without a base is blocked with the reason; with a base image it references it', () => {
    const blocked = build('scene', [
      item('scene', { name: '走廊-夜', type: '派生', group: '走廊' }),
      item('scene', { name: '厨房', type: '派生' }),
    ]);
    expect(blocked.map((t) => t.blockedReason)).toEqual([
      '缺少派生场景“走廊-夜”的基准场景图（走廊）',
      '缺少派生场景“厨房”的基准场景图（未设置 group）',
    ]);
    const withBase = build('scene', [
      item('scene', { name: '走廊', type: 'base', group: '走廊' }, { imagePath: 'assets/scene/走廊.jpg' }),
      item('scene', { name: '走廊-夜', type: '派生', group: '走廊' }),
    ]);
    expect(byId(withBase, 'scene::走廊-夜').referencePaths).toEqual(['assets/scene/走廊.jpg']);
  });

  it('variants: every older name of the picture; wardrobes in EP<nn>, EP<n>, handdraw and clothing with both stems', () => {
    const tasks = build('all');
    expect(byId(tasks, 'three-view::林夏').variants[0].names).toEqual(['林夏_three_view', '林夏_three_views', '林夏_3view', '林夏_三视图']);
    expect(byId(tasks, 'scene::客厅').variants[0]).toMatchObject({ dir: 'assets/scene', names: ['scene_客厅', '客厅'] });
    const outfit = wardrobe('Li Xia', 3, 'EP03_SC01', 'EP03 SC05');
    const [task] = build('wardrobe', [item('character', { name: 'Li Xia' }, { threeViewImagePath: 't.png' }), outfit]);
    expect(task.variants.map((v) => v.dir)).toEqual(wardrobeVariantDirs(3));
    expect(wardrobeVariantDirs(3)).toEqual([
      'assets/wardrobe/EP03',
      'assets/wardrobe/EP03/handdraw',
      'assets/wardrobe/EP03/clothing',
      'assets/wardrobe/EP3',
      'assets/wardrobe/EP3/handdraw',
      'assets/wardrobe/EP3/clothing',
    ]);
    expect(task.variants[0].names).toEqual(['Li Xia_EP03_SC01_EP03 SC05', 'Li_Xia_EP03_SC01_EP03_SC05']);
    expect(task.staleVideos.map((v) => v.dir)).toEqual(['assets/wardrobe/EP03/videos', 'assets/wardrobe/EP03/videos/thumbnails']);
    expect(byId(tasks, 'character::林夏').staleVideos[0].names).toEqual(['林夏_local_voice_reference']);
  });
});

describe('preparing a run', () => {
  it('skip-existing drops pictures that exist and keeps only prerequisites still in the run', () => {
    const items = freshProject();
    items[1] = { ...items[1], imagePath: 'assets/characters/林夏.png' };
    const { tasks } = prepareImageRun(build('all', items), true, new Set());
    expect(tasks.some((t) => t.taskId === 'character::林夏')).toBe(false);
    const turnaround = byId(tasks, 'three-view::林夏');
    expect(turnaround.dependencies).toEqual([]);
    expect(turnaround.referencePaths).toEqual(['assets/characters/林夏.png']);
    // A prerequisite still in the run: its target is the reference.
    expect(byId(tasks, 'three-view::阿福').referencePaths).toEqual(['assets/characters/阿福.jpg']);
  });

  it('drops tasks whose slot is generating, and those depending on them', () => {
    const { tasks, droppedForGenerating } = prepareImageRun(build('all'), true, new Set(['character:main:林夏', 'scene:asset:客厅']));
    expect(droppedForGenerating).toBe(5);
    expect(tasks.map((t) => t.taskId)).toEqual(['character::阿福', 'three-view::阿福', 'prop::台灯']);
  });
});

// ---- the scheduler --------------------------------------------------------------------------

interface Gate {
  task: AssetImageTask;
  resolve(): void;
  reject(error: Error): void;
}

/** A fake picture step: each submission waits until the test lets it end. */
function gatedGenerate() {
  const open: Gate[] = [];
  const submitted: string[] = [];
  const references = new Map<string, string[]>();
  let maxInFlight = 0;
  const generate = (task: AssetImageTask) =>
    new Promise<void>((resolve, reject) => {
      submitted.push(task.taskId);
      references.set(task.taskId, task.referencePaths);
      open.push({ task, resolve, reject });
      maxInFlight = Math.max(maxInFlight, open.length);
    });
  const settle = async (id: string, error?: Error) => {
    const index = open.findIndex((g) => g.task.taskId === id);
    if (index < 0) throw new Error(`${id} is not in flight (${open.map((g) => g.task.taskId).join(', ')})`);
    const [gate] = open.splice(index, 1);
    if (error) gate.reject(error);
    else gate.resolve();
    await flush();
  };
  return {
    generate,
    submitted,
    references,
    open,
    settle,
    get maxInFlight() {
      return maxInFlight;
    },
  };
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe('running a batch', () => {
  it('kind "all" on a fresh project: main images first, each turnaround after its main image with the new file', async () => {
    const fake = gatedGenerate();
    const { tasks } = prepareImageRun(build('all'), true, new Set());
    const run = runImageBatch(tasks, { generate: fake.generate, stopPending: () => false, language: 'zh' });
    await flush();
    expect(fake.submitted).toEqual(['character::林夏', 'character::阿福', 'scene::客厅', 'prop::台灯']);
    await fake.settle('character::林夏');
    expect(fake.submitted.slice(4)).toEqual(['three-view::林夏']);
    expect(fake.references.get('three-view::林夏')).toEqual(['assets/characters/林夏.jpg']);
    await fake.settle('three-view::林夏');
    expect(fake.submitted.slice(5)).toEqual(['wardrobe::wardrobe-林夏-0']);
    for (const id of ['character::阿福', 'scene::客厅', 'prop::台灯']) await fake.settle(id);
    for (const id of ['three-view::阿福', 'scene::客厅-夜', 'wardrobe::wardrobe-林夏-0']) await fake.settle(id);
    const summary = await run;
    expect(summary).toMatchObject({ total: 8, succeeded: 8, failed: 0, notSubmitted: 0 });
  });

  it('a failed main image fails its turnaround and wardrobe unsubmitted with the cascade text', async () => {
    const fake = gatedGenerate();
    const ended: [string, TaskResult, string | undefined][] = [];
    const { tasks } = prepareImageRun(build('all'), true, new Set());
    const run = runImageBatch(tasks, {
      generate: fake.generate,
      stopPending: () => false,
      language: 'zh',
      ended: (t, result, slotError) => ended.push([t.taskId, result, slotError]),
    });
    await flush();
    await fake.settle('character::林夏', new Error(''));
    for (const id of ['character::阿福', 'scene::客厅', 'prop::台灯']) await fake.settle(id);
    for (const id of ['three-view::阿福', 'scene::客厅-夜']) await fake.settle(id);
    const summary = await run;
    expect(fake.submitted).not.toContain('three-view::林夏');
    expect(fake.submitted).not.toContain('wardrobe::wardrobe-林夏-0');
    expect(ended.filter(([, r]) => r.state === 'failed')).toEqual([
      ['character::林夏', { state: 'failed', error: '生成失败' }, '生成失败'],
      ['three-view::林夏', { state: 'failed', error: '依赖任务失败：林夏' }, '依赖任务失败：林夏'],
      ['wardrobe::wardrobe-林夏-0', { state: 'failed', error: '依赖任务失败：林夏' }, '依赖任务失败：林夏'],
    ]);
    expect(summary).toMatchObject({ succeeded: 5, failed: 3, notSubmitted: 0 });
    expect(batchOutcome(summary, false, 'zh').toast.text).toBe('资产图生成完成 5 个，失败 3 个');
  });

  it('in English the cascade text is the English one', async () => {
    const fake = gatedGenerate();
    const tasks = build('all', [item('character', { name: 'Ann' })]);
    const errors: string[] = [];
    const run = runImageBatch(tasks, {
      generate: fake.generate,
      stopPending: () => false,
      language: 'en',
      ended: (_t, _r, e) => e && errors.push(e),
    });
    await flush();
    await fake.settle('character::Ann', new Error('request timed out'));
    await run;
    expect(errors).toEqual(['Task timed out', 'Prerequisite task failed: Ann']);
  });

  it('a derived scene without a base fails at once, never submitted', async () => {
    const fake = gatedGenerate();
    const errors: string[] = [];
    const tasks = build('scene', [item('scene', { name: '厨房-夜', type: '派生场景', group: '厨房' })]);
    const summary = await runImageBatch(tasks, {
      generate: fake.generate,
      stopPending: () => false,
      language: 'zh',
      ended: (_t, _r, e) => e && errors.push(e),
    });
    expect(fake.submitted).toEqual([]);
    expect(errors).toEqual(['缺少派生场景“厨房-夜”的基准场景图（厨房）']);
    expect(summary).toMatchObject({ total: 1, failed: 1 });
  });

  it('25 tasks never have more than 20 in flight, and all run', async () => {
    const fake = gatedGenerate();
    const props = Array.from({ length: 25 }, (_, i) => item('prop', { name: `道具${i + 1}` }, {}, i));
    const run = runImageBatch(build('prop', props), { generate: fake.generate, stopPending: () => false, language: 'zh' });
    await flush();
    expect(fake.open.length).toBe(20);
    while (fake.open.length > 0) await fake.settle(fake.open[0].task.taskId);
    expect((await run).succeeded).toBe(25);
    expect(fake.maxInFlight).toBe(20);
  });

  it('starts by priority, then list position', async () => {
    const fake = gatedGenerate();
    const items = [item('prop', { name: 'p' }), item('character', { name: 'c' }), item('scene', { name: 's' })];
    const run = runImageBatch(build('all', items), { generate: fake.generate, stopPending: () => false, language: 'zh', limit: 1 });
    for (let i = 0; i < 4; i += 1) {
      await flush();
      await fake.settle(fake.open[0].task.taskId);
    }
    await run;
    expect(fake.submitted).toEqual(['character::c', 'three-view::c', 'scene::s', 'prop::p']);
  });

  it('a stop: no new submissions, running ones finish, the summary counts what was not submitted', async () => {
    const fake = gatedGenerate();
    let stop = false;
    const props = Array.from({ length: 22 }, (_, i) => item('prop', { name: `道具${i + 1}` }, {}, i));
    const run = runImageBatch(build('prop', props), { generate: fake.generate, stopPending: () => stop, language: 'zh' });
    await flush();
    stop = true;
    await fake.settle('prop::道具1');
    await fake.settle('prop::道具2', new Error('任务已被用户取消'));
    while (fake.open.length > 0) await fake.settle(fake.open[0].task.taskId);
    const summary = await run;
    expect(fake.submitted.length).toBe(20);
    expect(summary).toMatchObject({ succeeded: 19, cancelled: 1, failed: 0, notSubmitted: 2 });
    const outcome = batchOutcome(summary, true, 'zh');
    expect(outcome.toast).toEqual({ kind: 'info', text: '资产图生成已停止，已完成 19｜未提交 2', durationMs: 7000 });
    expect(outcome.status).toEqual({ state: 'idle', message: '资产图生成已停止' });
    expect(batchOutcome({ ...summary, failed: 1 }, false, 'en').toast.text).toBe(
      'Image generation stopped. Completed 19 | Not submitted 2 | Failed 1',
    );
  });

  it('reports progress and detail texts', async () => {
    const fake = gatedGenerate();
    const reports: string[] = [];
    const tasks = build('prop', [item('prop', { name: 'a' }), item('prop', { name: 'b' }, {}, 1)]);
    const run = runImageBatch(tasks, {
      generate: (t, report) => {
        report('T-1', 50);
        return fake.generate(t);
      },
      stopPending: () => false,
      language: 'zh',
      progress: ({ percent, detail }) => reports.push(`${Math.round(percent)} ${detail}`),
    });
    await flush();
    await fake.settle('prop::a');
    await fake.settle('prop::b', new Error('boom'));
    await run;
    expect(reports).toEqual([
      '1 提交中 a',
      '25 0/2 a | TaskNo: T-1',
      '25 提交中 b',
      '50 0/2 b | TaskNo: T-1',
      '50 1/2 a',
      '100 2/2 b 失败',
    ]);
  });
});

describe('texts and numbers', () => {
  it.each([
    ['', '生成失败'],
    ['  ', '生成失败'],
    ['Request TIMED OUT', '任务超时'],
    ['gateway timeout', '任务超时'],
    ['任务超时(300s)', '任务超时'],
    ['余额不足', '余额不足'],
  ])('task error %j → %j', (raw, shown) => expect(taskErrorText(raw, 'zh')).toBe(shown));

  it('clamps the percentages', () => {
    expect(runningPercent(0, [], 10)).toBe(1);
    expect(runningPercent(9, [100, 100], 10)).toBe(99);
    expect(endedPercent(0, 4)).toBe(1);
    expect(endedPercent(4, 4)).toBe(100);
  });

  it('the end texts of a run', () => {
    const base = { total: 3, succeeded: 3, failed: 0, cancelled: 0, notSubmitted: 0, results: new Map() };
    expect(batchOutcome(base, false, 'zh')).toEqual({
      toast: { kind: 'success', text: '资产图生成完成' },
      status: { state: 'success', message: '资产图生成完成', detail: '3 个任务' },
    });
    expect(batchOutcome({ ...base, succeeded: 2, failed: 1 }, false, 'zh').status).toEqual({
      state: 'error',
      message: '资产图部分生成失败',
      detail: '成功 2｜失败 1',
    });
    expect(batchOutcome(base, true, 'zh').toast.text).toBe('资产图生成已停止，已完成 3｜未提交 0');
  });
});
