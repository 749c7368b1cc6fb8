import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ImageAutoOptions } from '../../../services/cloud-tasks';
import { createFakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { requestProjectCancellation } from '../../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import type { Project } from '../../../services/projects';
import type { ImageModelOption } from '../../workspace';
import type { AssetItem } from '../model/items';
import { getAssetsActivity, resetAssetsActivity, updateAssetsActivity } from '../model/registries';
import { fakeAssetStore } from '../../../test/assetStore';
import {
  assetImageModelKey,
  bumpImageVersion,
  forgetAssetImageModels,
  generateOneAssetImage,
  imageVersionOf,
  regenerateSingleAssetImage,
  rememberAssetImageModel,
  requestImageStop,
  resetImageState,
  runAssetImageBatch,
  slotErrorsOf,
  uploadAssetImage,
  type BatchCards,
  type ImageContext,
  type Notifier,
} from './images';
import { loadRunCards } from './runCards';
import { testItem } from '../../../test/assetStore';

const PROJECT = 'abc-def';
const SECTION = 'premium-pipeline-assets';
const MODEL: ImageModelOption = { name: 'Seed', subtitle: '', description: '', service: 'seedream', task_code: 'runninghub_seed' };

function memoryStore(initial: Record<string, string> = {}) {
  const base = fakeAssetStore(initial);
  const store = Object.assign(base, {
    async deleteProjectFiles(projectId: string, paths: string[]) {
      base.calls.push({ name: 'deleteProjectFiles', args: [projectId, paths] });
      for (const path of paths) delete base.files[path];
      return paths.length;
    },
    async downloadFile(projectId: string, relativePath: string, url: string) {
      base.calls.push({ name: 'downloadFile', args: [projectId, relativePath, url] });
      base.files[relativePath] = `from ${url}`;
      return `/projects/p/${relativePath}`;
    },
  });
  return store;
}

interface Submission {
  options: ImageAutoOptions;
  resolve(url: string): void;
  reject(error: Error): void;
}

/** A task client whose image tasks wait for the test, or answer at once with `answer`. */
function fakeClient(answer?: (options: ImageAutoOptions) => string | Error) {
  const open: Submission[] = [];
  const all: ImageAutoOptions[] = [];
  const client = {
    image_auto_generate(options: ImageAutoOptions) {
      all.push(options);
      if (answer) {
        const value = answer(options);
        return value instanceof Error ? Promise.reject(value) : Promise.resolve(value);
      }
      return new Promise<string>((resolve, reject) => open.push({ options, resolve, reject }));
    },
  };
  const finish = async (index = 0, url = 'https://cdn.test/pic.png') => {
    const [submission] = open.splice(index, 1);
    submission.resolve(url);
    await flush();
  };
  return { factory: async () => client, open, all, finish };
}

const flush = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise<void>((resolve) => setTimeout(resolve, 0));
};

function recorder(): Notifier & { said: string[] } {
  const said: string[] = [];
  return {
    said,
    info: (text) => void said.push(`info:${text}`),
    warning: (text) => void said.push(`warning:${text}`),
    success: (text) => void said.push(`success:${text}`),
    error: (text) => void said.push(`error:${text}`),
  };
}

const item = testItem;

function setup(files: Record<string, string> = {}, answer?: (options: ImageAutoOptions) => string | Error) {
  const store = memoryStore(files);
  const client = fakeClient(answer);
  const notify = recorder();
  const statuses: string[] = [];
  const status = {
    running: (m: string, d?: string) => void statuses.push(`running:${m}:${d ?? ''}`),
    idle: (m: string, d?: string) => void statuses.push(`idle:${m}:${d ?? ''}`),
    success: (m: string, d?: string) => void statuses.push(`success:${m}:${d ?? ''}`),
    warning: (m: string, d?: string) => void statuses.push(`warning:${m}:${d ?? ''}`),
    error: (m: string, d?: string) => void statuses.push(`error:${m}:${d ?? ''}`),
  };
  let reloads = 0;
  const context: ImageContext = {
    projectId: PROJECT,
    sectionId: SECTION,
    projectPath: '/projects/p/',
    model: MODEL,
    language: 'zh',
    store,
    client: client.factory,
    notify,
    status,
    reload: async () => void (reloads += 1),
  };
  return { store, client, notify, statuses, context, reloads: () => reloads };
}

const callNames = (store: ReturnType<typeof memoryStore>) => store.calls.map((c) => c.name).filter((n) => n !== 'listProjectFiles');
const CHANGES = new Set(['downloadFile', 'deleteProjectFiles', 'writeProjectTextFile', 'copyLocalFileToProject', 'moveProjectFile']);
const changesOf = (store: ReturnType<typeof memoryStore>) => store.calls.filter((c) => CHANGES.has(c.name));
const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

/** What a batch reads when it starts, given here: these cards, in a project of that reference mode. */
const cardsOf =
  (assets: AssetItem[], { mainOnly = false } = {}) =>
  async (): Promise<BatchCards> => ({ project: { characterReferenceImageMode: mainOnly ? 'main_only' : '' }, assets });

beforeEach(() => {
  resetAssetsActivity();
  resetImageState();
  forgetAssetImageModels();
});
afterEach(() => resetAssetsActivity());

describe('one picture', () => {
  it('sends absolute references in edit mode and downloads the address onto the target', async () => {
    const { context, client, store } = setup({}, () => 'https://cdn.test/a.png ');
    const progress: string[] = [];
    const name = await generateOneAssetImage(context, {
      name: '林夏',
      prompt: 'p',
      relativePath: 'assets/characters/multi-view/林夏_three_view.jpg',
      referencePaths: ['/assets/characters/林夏.jpg'],
      onProgress: (taskNo, percent) => progress.push(`${taskNo}:${percent}`),
    });
    expect(name).toBe('林夏');
    expect(client.all[0]).toMatchObject({
      project_code: 'ABCDEF',
      service_name: 'seedream',
      task_code: 'runninghub_seed',
      width: 2560,
      height: 1440,
      aspect_ratio: '16:9',
      mode: 'edit',
      image_paths: ['/projects/p/assets/characters/林夏.jpg'],
      output_filename: 'assets/characters/multi-view/林夏_three_view.jpg',
      poll_interval: 2,
    });
    client.all[0].on_progress?.({ taskNo: 'T9', progress: 140 });
    expect(progress).toEqual(['T9:99']);
    expect(store.calls.find((c) => c.name === 'downloadFile')?.args).toEqual([
      PROJECT,
      'assets/characters/multi-view/林夏_three_view.jpg',
      'https://cdn.test/a.png',
    ]);
  });

  it('without references: generate mode, no image paths', async () => {
    const { context, client } = setup({}, () => 'https://cdn.test/a.png');
    await generateOneAssetImage(context, { name: 'a', prompt: 'p', relativePath: 'assets/props/prop_a.png' });
    expect(client.all[0].mode).toBe('generate');
    expect(client.all[0].image_paths).toBeUndefined();
  });

  it.each([
    ['no model', { model: undefined }, {}, '图片模型配置未加载'],
    ['references but no project folder', { projectPath: '' }, { referencePaths: ['assets/x.png'] }, '缺少参考图路径'],
    ['a cancel after the task', {}, { checkCancelled: () => true }, '任务已被用户取消'],
  ])('fails: %s', async (_label, contextChange, requestChange, text) => {
    const { context, store } = setup({}, () => 'https://cdn.test/a.png');
    await expect(
      generateOneAssetImage(
        { ...context, ...contextChange },
        { name: 'a', prompt: 'p', relativePath: 'assets/props/prop_a.png', ...requestChange },
      ),
    ).rejects.toThrow(text);
    expect(store.calls.some((c) => c.name === 'downloadFile')).toBe(false);
  });

  it('an answer that is no http(s) address fails and writes nothing', async () => {
    for (const answer of ['', 'done', 'file:///tmp/x.png', '{"url":1}']) {
      const { context, store } = setup({}, () => answer);
      await expect(generateOneAssetImage(context, { name: 'a', prompt: 'p', relativePath: 'assets/props/prop_a.png' })).rejects.toThrow(
        '未返回可下载的图片地址',
      );
      expect(store.calls.some((c) => c.name === 'downloadFile')).toBe(false);
    }
  });
});

describe('batch runs on the activity store', () => {
  const character = (media: Partial<AssetItem> = {}) => item('character', { name: '林夏' }, media);

  it('writes the new picture first, then removes the other names and the local reference video, never the target', async () => {
    const { context, store, notify } = setup(
      {
        'assets/characters/林夏.png': 'old png',
        'assets/characters/林夏.jpg': 'old jpg',
        'assets/characters/videos/林夏_local_voice_reference.mp4': 'video',
        'assets/characters/videos/thumbnails/林夏_local_voice_reference.jpg': 'thumb',
        'assets/characters/other.png': 'keep',
      },
      () => 'https://cdn.test/new.png',
    );
    const summary = await runAssetImageBatch(context, {
      kind: 'character',
      cards: cardsOf([character({ imagePath: 'assets/characters/林夏.png' })]),
      skipExisting: false,
    });
    expect(summary).toMatchObject({ succeeded: 1 });
    expect(callNames(store)).toEqual(['downloadFile', 'deleteProjectFiles']);
    expect(store.calls.find((c) => c.name === 'deleteProjectFiles')?.args[1]).toEqual([
      'assets/characters/林夏.png',
      'assets/characters/videos/林夏_local_voice_reference.mp4',
      'assets/characters/videos/thumbnails/林夏_local_voice_reference.jpg',
    ]);
    expect(Object.keys(store.files).sort()).toEqual(['assets/characters/other.png', 'assets/characters/林夏.jpg']);
    expect(store.files['assets/characters/林夏.jpg']).toBe('from https://cdn.test/new.png');
    expect(imageVersionOf(PROJECT, '/projects/p/', 'assets/characters/林夏.jpg')).toBeGreaterThan(0);
    expect(notify.said).toEqual(['success:资产图生成完成']);
    expect(getAssetsActivity(PROJECT, SECTION)).toBeUndefined();
  });

  it.each([
    ['a cloud failure', () => new Error('余额不足'), '余额不足'],
    ['an answer without an image address', () => 'ok', '未返回可下载的图片地址'],
  ])('%s leaves the old picture and sets the slot error', async (_label, answer, shown) => {
    const { context, store, notify, statuses } = setup({ 'assets/characters/林夏.png': 'old png' }, answer);
    const summary = await runAssetImageBatch(context, {
      kind: 'character',
      cards: cardsOf([character({ imagePath: 'assets/characters/林夏.png' })]),
      skipExisting: false,
    });
    expect(summary).toMatchObject({ succeeded: 0, failed: 1 });
    expect(callNames(store)).toEqual([]);
    expect(store.files['assets/characters/林夏.png']).toBe('old png');
    expect(slotErrorsOf(PROJECT, SECTION).get('character:main:林夏')).toBe(shown);
    expect(notify.said).toEqual(['warning:资产图生成完成 0 个，失败 1 个']);
    expect(statuses.at(-1)).toBe('error:资产图部分生成失败:成功 0｜失败 1');
  });

  it('marks slots generating while drawn; a second run only queues idle slots', async () => {
    const { context, client, notify } = setup();
    const items = [character(), item('prop', { name: '台灯' })];
    const input = { kind: 'all' as const, cards: cardsOf(items), skipExisting: true };
    const first = runAssetImageBatch(context, { ...input, kind: 'character' });
    await flush();
    expect(getAssetsActivity(PROJECT, SECTION)?.generatingSlots).toEqual(new Set(['character:main:林夏']));
    expect(getAssetsActivity(PROJECT, SECTION)?.runningActions).toEqual(new Set(['image-character']));
    const second = runAssetImageBatch(context, input);
    await flush();
    // The turnaround waits on a main image another run draws: it is left out with it.
    expect(client.all.map((o) => o.output_filename)).toEqual(['assets/characters/林夏.jpg', 'assets/props/prop_台灯.png']);
    await client.finish(1);
    await second;
    await client.finish(0);
    await first;
    const third = await runAssetImageBatch(context, {
      ...input,
      kind: 'prop',
      cards: cardsOf([item('prop', { name: '台灯' }, { imagePath: 'assets/props/prop_台灯.png' })]),
    });
    expect(third).toBeNull();
    expect(notify.said.at(-1)).toBe('info:暂无需要生成的资产图');
    updateAssetsActivity(PROJECT, SECTION, (a) => void a.generatingSlots.add('prop:asset:台灯'));
    await runAssetImageBatch(context, { ...input, kind: 'prop', skipExisting: false, cards: cardsOf([item('prop', { name: '台灯' })]) });
    expect(notify.said.at(-1)).toBe('info:这些图片正在生成中，请稍后');
  });

  it('a slot queued in one run is taken: another run or a single regeneration leaves it, and only its own run frees it', async () => {
    const { context, client, notify } = setup();
    // 22 props: 20 in flight, two queued behind the limit.
    const props = Array.from({ length: 22 }, (_, i) => item('prop', { name: `道具${i + 1}` }, {}, i));
    const first = runAssetImageBatch(context, { kind: 'prop', cards: cardsOf(props), skipExisting: false });
    await flush();
    expect(client.open.length).toBe(20);
    const queued = props[21];
    expect(getAssetsActivity(PROJECT, SECTION)?.generatingSlots.has('prop:asset:道具22')).toBe(false);
    expect(getAssetsActivity(PROJECT, SECTION)?.claimedSlots.has('prop:asset:道具22')).toBe(true);

    const second = await runAssetImageBatch(context, {
      kind: 'prop',
      cards: cardsOf([queued]),
      skipExisting: false,
    });
    expect(second).toBeNull();
    expect(notify.said.at(-1)).toBe('info:这些图片正在生成中，请稍后');
    await regenerateSingleAssetImage(context, {
      action: 'regenerateImage',
      item: queued,
      cards: cardsOf(props),
      mainOnly: false,
      otherBusy: false,
    });
    expect(notify.said.at(-1)).toBe('info:道具22 的图片正在生成中，请稍后。');
    expect(client.all.length).toBe(20);

    while (client.open.length > 0) await client.finish();
    await first;
    // One task per picture, each written once.
    const targets = client.all.map((o) => o.output_filename);
    expect(targets.length).toBe(22);
    expect(new Set(targets).size).toBe(22);
    expect(getAssetsActivity(PROJECT, SECTION)).toBeUndefined();
  });

  it('a stop: nothing new is submitted, running tasks finish, the summary counts what was not submitted', async () => {
    const { context, client, notify, statuses } = setup();
    const props = Array.from({ length: 22 }, (_, i) => item('prop', { name: `道具${i + 1}` }, {}, i));
    const run = runAssetImageBatch(context, { kind: 'prop', cards: cardsOf(props), skipExisting: true });
    await flush();
    expect(client.open.length).toBe(20);
    expect(requestImageStop(context)).toBe(true);
    expect(requestImageStop(context)).toBe(false);
    expect(statuses.at(-1)).toBe('idle:已请求停止资产图生成:未提交的任务将不再发起');
    while (client.open.length > 0) await client.finish();
    await run;
    expect(client.all.length).toBe(20);
    expect(notify.said).toEqual(['info:已请求停止资产图生成，未提交的任务将不再发起', 'info:资产图生成已停止，已完成 20｜未提交 2']);
    // The request ends with the last image work.
    expect(getAssetsActivity(PROJECT, SECTION)).toBeUndefined();
  });

  it('closing the project requests the same stop', async () => {
    const { context, client } = setup();
    const props = Array.from({ length: 21 }, (_, i) => item('prop', { name: `p${i}` }, {}, i));
    const run = runAssetImageBatch(context, { kind: 'prop', cards: cardsOf(props), skipExisting: true });
    await flush();
    requestProjectCancellation(PROJECT);
    expect(getAssetsActivity(PROJECT, SECTION)?.stopRequested).toBe(true);
    while (client.open.length > 0) await client.finish();
    expect(await run).toMatchObject({ notSubmitted: 1 });
  });

  // The batch reads the lists, the wardrobe files and the picture folders when it starts.
  const diskCards = (store: ReturnType<typeof memoryStore>) => {
    const disk = Object.assign(store, { get: async () => ({ characterReferenceImageMode: '', style: { name: '' } }) as Project });
    return () => loadRunCards({ store: disk, projectId: PROJECT, language: 'zh' });
  };
  const characters = { 'assets/script/step1_out.json': json({ characters: [{ name: '林夏' }, { name: '周舟' }] }) };

  it.each<[string, (store: ReturnType<typeof memoryStore>) => void, string]>([
    ['a picture folder that cannot be listed', (store) => void store.failing.add('assets/characters'), 'assets/characters'],
    [
      'a list that does not parse',
      (store) => void (store.files['assets/script/step1_out.json'] = '{"characters": [{"name": "林夏"}'),
      'assets/script/step1_out.json',
    ],
  ])('%s starts nothing, skip or not, and is named', async (_label, spoil, named) => {
    for (const skipExisting of [true, false]) {
      const { context, client, notify, statuses, store } = setup(characters, () => 'https://cdn.test/new.png');
      spoil(store);
      expect(await runAssetImageBatch(context, { kind: 'character', skipExisting, cards: diskCards(store) })).toBe('failed');
      expect(client.all).toEqual([]);
      expect(changesOf(store)).toEqual([]);
      expect(notify.said).toEqual([expect.stringMatching(/^error:资产文件无法读取，未生成资产图：/)]);
      expect(notify.said[0]).toContain(named);
      expect(statuses.at(-1)).toContain(named);
      expect(getAssetsActivity(PROJECT, SECTION)).toBeUndefined();
    }
  });

  it('skips by the pictures on disk when it starts: one deleted since is drawn, one added since is left', async () => {
    const { context, client } = setup({ ...characters, 'assets/characters/周舟.png': 'added since' }, () => 'https://cdn.test/new.png');
    await runAssetImageBatch(context, {
      kind: 'character',
      skipExisting: true,
      cards: diskCards(context.store as ReturnType<typeof memoryStore>),
    });
    expect(client.all.map((options) => options.output_filename)).toEqual(['assets/characters/林夏.jpg']);
  });

  it('refuses turnarounds in main-only projects and runs while a stop is pending', async () => {
    const { context, notify } = setup();
    await runAssetImageBatch(context, { kind: 'three-view', cards: cardsOf([], { mainOnly: true }), skipExisting: true });
    updateAssetsActivity(PROJECT, SECTION, (a) => {
      a.runningActions.add('image-all');
      a.stopRequested = true;
    });
    await runAssetImageBatch(context, { kind: 'all', cards: cardsOf([]), skipExisting: true });
    expect(notify.said).toEqual(['info:当前项目仅使用角色主图，无需生成三视图。', 'info:正在停止资产图生成，请稍后再试。']);
  });
});

describe('single regeneration', () => {
  const input = (extra: Partial<Parameters<typeof regenerateSingleAssetImage>[1]> = {}) => {
    const character = item('character', { name: '林夏' }, { imagePath: 'assets/characters/林夏.png' });
    return {
      action: 'regeneratePortrait' as const,
      item: character,
      cards: cardsOf([character]),
      mainOnly: false,
      otherBusy: false,
      ...extra,
    };
  };

  it('refuses in order: other work, a pending stop, a slot being drawn, five running', async () => {
    const { context, notify, client } = setup();
    await regenerateSingleAssetImage(context, input({ otherBusy: true }));
    updateAssetsActivity(PROJECT, SECTION, (a) => {
      a.runningActions.add('image-all');
      a.stopRequested = true;
    });
    await regenerateSingleAssetImage(context, input());
    resetAssetsActivity();
    updateAssetsActivity(PROJECT, SECTION, (a) => void a.generatingSlots.add('character:main:林夏'));
    await regenerateSingleAssetImage(context, input());
    resetAssetsActivity();
    updateAssetsActivity(PROJECT, SECTION, (a) => {
      for (let i = 0; i < 5; i += 1) a.singleImageSlots.add(`prop:asset:p${i}`);
    });
    await regenerateSingleAssetImage(context, input());
    expect(notify.said).toEqual([
      'warning:当前有其他任务进行中，请等待完成后再重生单个图片。',
      'info:正在停止资产图生成，请稍后再试。',
      'info:林夏 的图片正在生成中，请稍后。',
      'warning:当前已有 5 个单个重生任务进行中，请稍后再试。',
    ]);
    expect(client.all).toEqual([]);
  });

  it('five may run at once; the sixth is refused naming 5', async () => {
    const { context, notify, client } = setup();
    const props = Array.from({ length: 6 }, (_, i) => item('prop', { name: `p${i}` }, {}, i));
    const runs = props
      .slice(0, 5)
      .map((prop) => regenerateSingleAssetImage(context, input({ action: 'regenerateImage', item: prop, cards: cardsOf(props) })));
    await flush();
    expect(getAssetsActivity(PROJECT, SECTION)?.singleImageSlots.size).toBe(5);
    await regenerateSingleAssetImage(context, input({ action: 'regenerateImage', item: props[5], cards: cardsOf(props) }));
    expect(notify.said).toEqual(['warning:当前已有 5 个单个重生任务进行中，请稍后再试。']);
    while (client.open.length > 0) await client.finish();
    await Promise.all(runs);
    expect(client.all.length).toBe(5);
    expect(notify.said.slice(1).every((text) => text.startsWith('success:已重生道具'))).toBe(true);
  });

  it('replaces the main image, writing before removing the old name', async () => {
    const { context, store, notify, statuses } = setup({ 'assets/characters/林夏.png': 'old' }, () => 'https://cdn.test/n.png');
    await regenerateSingleAssetImage(context, input());
    expect(callNames(store)).toEqual(['downloadFile', 'deleteProjectFiles']);
    expect(Object.keys(store.files)).toEqual(['assets/characters/林夏.jpg']);
    expect(notify.said).toEqual(['success:已重生角色“林夏”主图']);
    expect(statuses[0]).toBe('running:重生角色主图:林夏');
    expect(statuses.at(-1)).toBe('success:角色主图已重生:林夏');
  });

  it('a picture folder that cannot be listed stops the regeneration before the task is sent, naming it', async () => {
    const { context, store, client, notify } = setup({ 'assets/characters/林夏.png': 'old' }, () => 'https://cdn.test/n.png');
    store.failing.add('assets/characters');
    await regenerateSingleAssetImage(context, input());
    expect(client.all).toHaveLength(0);
    expect(callNames(store)).toEqual([]);
    expect(store.files).toEqual({ 'assets/characters/林夏.png': 'old' });
    expect(notify.said).toEqual([expect.stringMatching(/^error:重生角色主图失败：assets\/characters: 列目录失败/)]);
  });

  it('a failed regeneration keeps the picture, marks the slot and toasts the failure', async () => {
    const { context, store, notify, statuses } = setup({ 'assets/characters/林夏.png': 'old' }, () => new Error('内容审核未通过'));
    await regenerateSingleAssetImage(context, input());
    expect(store.files['assets/characters/林夏.png']).toBe('old');
    expect(slotErrorsOf(PROJECT, SECTION).get('character:main:林夏')).toBe('内容审核未通过');
    expect(notify.said).toEqual(['error:重生角色主图失败：内容审核未通过']);
    expect(statuses.at(-1)).toBe('error:重生角色主图失败:内容审核未通过');
  });

  it('a stop reaches a running regeneration through its cancel check', async () => {
    const { context, notify, client, store } = setup({ 'assets/characters/林夏.png': 'old' });
    const run = regenerateSingleAssetImage(context, input());
    await flush();
    expect(requestImageStop(context)).toBe(true);
    expect(client.all[0].check_cancelled_callback?.()).toBe(true);
    await client.finish();
    await run;
    expect(notify.said.at(-1)).toBe('info:已停止当前图片重生任务');
    expect(store.files['assets/characters/林夏.png']).toBe('old');
    expect(getAssetsActivity(PROJECT, SECTION)).toBeUndefined();
  });

  it('card guards: turnaround without main image, derived scene without base image, wardrobe without turnaround', async () => {
    const { context, notify, statuses, client } = setup();
    const bare = item('character', { name: '阿福' });
    await regenerateSingleAssetImage(context, input({ action: 'regenerateTurnaround', item: bare, cards: cardsOf([bare]) }));
    const base = item('scene', { name: '走廊', type: '基准场景', group: '走廊' });
    const derived = item('scene', { name: '走廊-夜', type: '派生场景', group: '走廊' }, {}, 1);
    await regenerateSingleAssetImage(context, input({ action: 'regenerateImage', item: derived, cards: cardsOf([base, derived]) }));
    const outfit = item('wardrobe', { name: '阿福', part_num: 1, from_sc: 'SC1' }, { name: '阿福-套装1' });
    await regenerateSingleAssetImage(
      context,
      input({ action: 'regenerateWardrobeTurnaround', item: outfit, cards: cardsOf([bare, outfit]) }),
    );
    expect(notify.said).toEqual([
      'warning:阿福 缺少角色主图，无法重生三视图',
      'error:重生派生场景图失败：派生场景“走廊-夜”缺少基准场景“走廊”的场景图，请先生成或上传基准场景图。',
      'warning:阿福 缺少角色三视图，无法重生换装三视图',
    ]);
    expect(slotErrorsOf(PROJECT, SECTION).get('scene:asset:走廊-夜')).toContain('缺少基准场景');
    expect(statuses).toContain('warning:阿福 缺少角色三视图，无法重生换装三视图:');
    expect(client.all).toEqual([]);
  });

  it('a derived scene draws from its base scene picture', async () => {
    const { context, client } = setup({}, () => 'https://cdn.test/n.png');
    const base = item('scene', { name: '走廊', type: '基准场景', group: '走廊' }, { imagePath: 'assets/scene/scene_走廊.png' });
    const derived = item('scene', { name: '走廊-夜', type: '派生场景', group: '走廊' }, {}, 1);
    await regenerateSingleAssetImage(context, input({ action: 'regenerateImage', item: derived, cards: cardsOf([base, derived]) }));
    expect(client.all[0].image_paths).toEqual(['/projects/p/assets/scene/scene_走廊.png']);
  });
});

describe('single regeneration reads the cards when it runs', () => {
  const FILES = {
    'assets/script/step1_out.json': json({ characters: [{ name: '阿福' }] }),
    'assets/script/sets.json': json({
      sets: [
        { name: '走廊', type: '基准场景', group: '走廊' },
        { name: '走廊-夜', type: '派生场景', group: '走廊' },
      ],
    }),
    'assets/script/wardrobe_part01.json': json([{ name: '阿福', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02', clothing: '红衣' }]),
    'assets/characters/阿福.png': 'main',
    'assets/characters/multi-view/阿福_three_view.png': 'turnaround',
    'assets/scene/scene_走廊.png': 'base',
  };
  const DERIVED = 'scene:asset:走廊-夜';
  const OUTFIT = 'wardrobe:three-view:阿福-套装1';

  // The page's cards are read once when the test starts; the run reads the disk again.
  async function start(files: Record<string, string> = FILES) {
    const run = setup(files, () => 'https://cdn.test/n.png');
    const disk = Object.assign(run.store, { get: async () => ({ characterReferenceImageMode: '', style: { name: '' } }) as Project });
    const cards = () => loadRunCards({ store: disk, projectId: PROJECT, language: 'zh' });
    const page = (await cards()).assets;
    const card = (kind: AssetItem['kind']) => page.find((candidate) => candidate.kind === kind && candidate.raw.type !== '基准场景')!;
    const regenerate = (kind: 'scene' | 'wardrobe') =>
      regenerateSingleAssetImage(run.context, {
        action: kind === 'scene' ? 'regenerateImage' : 'regenerateWardrobeTurnaround',
        item: card(kind),
        mainOnly: false,
        cards,
        otherBusy: false,
      });
    return { ...run, card, regenerate };
  }

  it.each<[string, 'scene' | 'wardrobe', string, string]>([
    ['the base scene picture', 'scene', 'assets/scene', DERIVED],
    ['the character turnaround', 'wardrobe', 'assets/characters/multi-view', OUTFIT],
  ])('a folder of %s that cannot be listed when it runs sends no task, naming it', async (_label, kind, folder, slot) => {
    const { store, client, notify, statuses, card, regenerate } = await start();
    expect(card(kind)).toBeDefined();
    store.failing.add(folder);
    await regenerate(kind);
    expect(client.all).toEqual([]);
    expect(changesOf(store)).toEqual([]);
    expect(notify.said).toEqual([`error:资产文件无法读取，未生成资产图：${folder}: 列目录失败`]);
    expect(statuses.at(-1)).toContain(folder);
    expect(slotErrorsOf(PROJECT, SECTION).get(slot)).toContain(folder);
    expect(getAssetsActivity(PROJECT, SECTION)).toBeUndefined();
  });

  it('sends the base and character pictures on disk now, not those of the page', async () => {
    const { store, client, regenerate } = await start();
    // Replaced since the page loaded: another format under the same name.
    delete store.files['assets/scene/scene_走廊.png'];
    store.files['assets/scene/scene_走廊.jpg'] = 'new base';
    delete store.files['assets/characters/multi-view/阿福_three_view.png'];
    store.files['assets/characters/multi-view/阿福_three_view.jpg'] = 'new turnaround';
    await regenerate('scene');
    await regenerate('wardrobe');
    expect(client.all.map((options) => [options.output_filename, options.image_paths])).toEqual([
      ['assets/scene/scene_走廊-夜.png', ['/projects/p/assets/scene/scene_走廊.jpg']],
      ['assets/wardrobe/EP01/阿福_EP01_SC01_EP01_SC02.jpg', ['/projects/p/assets/characters/multi-view/阿福_three_view.jpg']],
    ]);
  });

  it('a base picture or turnaround deleted since the page loaded, or a card gone from its list, is refused before the task', async () => {
    const { store, client, notify, regenerate, card } = await start();
    delete store.files['assets/scene/scene_走廊.png'];
    delete store.files['assets/characters/multi-view/阿福_three_view.png'];
    await regenerate('scene');
    await regenerate('wardrobe');
    store.files['assets/script/sets.json'] = json({ sets: [{ name: '走廊', type: '基准场景', group: '走廊' }] });
    await regenerate('scene');
    expect(client.all).toEqual([]);
    expect(notify.said).toEqual([
      'error:重生派生场景图失败：派生场景“走廊-夜”缺少基准场景“走廊”的场景图，请先生成或上传基准场景图。',
      'warning:阿福 缺少角色三视图，无法重生换装三视图',
      `warning:“${card('scene').name}”已不在资产列表中，未重生图片，请刷新后再试。`,
    ]);
  });
});

describe('uploads', () => {
  it('copies a scene picture to scene_<S>.jpg, then removes the generated png', async () => {
    const { context, store, notify } = setup({ 'assets/scene/scene_客厅.png': 'generated' });
    const titles: string[] = [];
    const scene = item('scene', { name: '客厅' }, { imagePath: 'assets/scene/scene_客厅.png' });
    const stored = await uploadAssetImage(context, {
      action: 'uploadReference',
      item: scene,
      mainOnly: false,
      pickFile: async (options) => {
        titles.push(options.title);
        expect(options.filters).toEqual([{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp'] }]);
        return '/home/me/pic.webp';
      },
    });
    expect(stored).toBe(true);
    expect(titles).toEqual(['选择场景“客厅”的参考图']);
    expect(callNames(store)).toEqual(['copyLocalFileToProject', 'deleteProjectFiles']);
    expect(Object.keys(store.files)).toEqual(['assets/scene/scene_客厅.jpg']);
    expect(notify.said).toEqual(['success:已更新场景“客厅”参考图']);
    expect(getAssetsActivity(PROJECT, SECTION)).toBeUndefined();
  });

  it('a cancelled dialog does nothing; a failed copy keeps the old picture; an unrecognised wardrobe is refused', async () => {
    const { context, store, notify } = setup({ 'assets/characters/林夏.png': 'old' });
    const character = item('character', { name: '林夏' });
    expect(
      await uploadAssetImage(context, { action: 'uploadPortrait', item: character, mainOnly: false, pickFile: async () => null }),
    ).toBe(false);
    store.copyLocalFileToProject = async () => {
      throw new Error('磁盘已满');
    };
    expect(
      await uploadAssetImage(context, { action: 'uploadPortrait', item: character, mainOnly: false, pickFile: async () => ['/x.png'] }),
    ).toBe(false);
    const outfit = item('wardrobe', { name: '林夏' }, { name: '林夏-套装1' });
    await uploadAssetImage(context, { action: 'uploadReference', item: outfit, mainOnly: false, pickFile: async () => '/x.png' });
    expect(store.files['assets/characters/林夏.png']).toBe('old');
    expect(notify.said).toEqual(['error:上传主图参考图失败：磁盘已满', 'error:未识别换装条目，无法上传参考图']);
  });
});

describe('model choice and versions', () => {
  it('keeps the remembered model while offered, else the first', () => {
    const other = { ...MODEL, name: 'Other' };
    expect(assetImageModelKey(PROJECT, [MODEL, other])).toBe('seedream::runninghub_seed::Seed');
    rememberAssetImageModel(PROJECT, 'seedream::runninghub_seed::Other');
    expect(assetImageModelKey(PROJECT, [MODEL, other])).toBe('seedream::runninghub_seed::Other');
    expect(assetImageModelKey(PROJECT, [MODEL])).toBe('seedream::runninghub_seed::Seed');
    expect(assetImageModelKey(PROJECT, [])).toBeUndefined();
  });

  it('stamps grow past now, the last stamp and the old one', () => {
    expect(bumpImageVersion(PROJECT, '/p', 'a.png', 1000)).toBe(1000);
    expect(bumpImageVersion(PROJECT, '/p', 'b.png', 500)).toBe(1001);
    expect(bumpImageVersion(PROJECT, '/p', 'a.png', 900)).toBe(1002);
    expect(imageVersionOf(PROJECT, '/p', 'a.png')).toBe(1002);
  });
});

describe('over the task API', () => {
  let shell: FakeShell;
  afterEach(() => {
    shell?.uninstall();
    vi.unstubAllGlobals();
  });

  it('submits the picture task with the project code, the model and the uploaded reference, and stores the answer', async () => {
    const api = createFakeTaskApi()
      .file('/projects/p/assets/characters/林夏.jpg', 'JPG', 'image/jpeg')
      .submit({
        taskNo: 'T1',
        status: 'SUCCESS',
        executionMode: 'SYNC',
        progress: 100,
        resultData: { imageUrl: 'https://files.test/t.png' },
      });
    vi.stubGlobal('fetch', api.fetch);
    shell = installFakeShell()
      .answer('app_log', null)
      .answer('quorvel_get_base_url', api.baseUrl)
      .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null });
    const { context, store } = setup();
    await generateOneAssetImage(
      { ...context, client: undefined },
      {
        name: '林夏',
        prompt: '三视图',
        relativePath: 'assets/characters/multi-view/林夏_three_view.jpg',
        referencePaths: ['assets/characters/林夏.jpg'],
      },
    );
    expect(api.submissions()).toMatchObject([
      {
        projectCode: 'ABCDEF',
        taskCode: 'runninghub_seed',
        inputParams: {
          prompt: '三视图',
          width: 2560,
          height: 1440,
          aspectRatio: '16:9',
          mode: 'edit',
          imageUrls: [expect.stringMatching(/^https:\/\/files\.test\/.+林夏\.jpg$/)],
        },
      },
    ]);
    expect(store.files['assets/characters/multi-view/林夏_three_view.jpg']).toBe('from https://files.test/t.png');
  });
});
