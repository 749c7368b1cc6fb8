import { afterEach, describe, expect, it } from 'vitest';
import type { ImageAutoOptions } from '../../../services/cloud-tasks';
import { projectFileNotThere, type Project } from '../../../services/projects';
import type { ImageModelOption } from '../../workspace';
import { registerRunningTask, resetRunningTasks, runningTaskCount, TaskSlots } from '../model/runningTasks';
import { taskStamp } from '../model/taskTime';
import {
  generateImage,
  loadImageTasks,
  onImageRecord,
  type GenerateImageInput,
  type ImageTaskClient,
  type ImageTaskStore,
} from './imageTasks';

// The records and the generation over a project held in memory, a scripted task client and a
// fixed clock.

const PROJECT_ID = 'ab-12';
const SECTION = 'premium-pipeline-free-image';
const PROJECT_DIR = '/home/u/QuorVel/projects/ab-12';
const NOW = new Date(2026, 11, 17, 12, 0, 0, 0);
const NANO: ImageModelOption = { name: 'Nano', subtitle: '快', description: '快', service: 'nano_image', task_code: 'nano_t2i' };

interface MemoryStore extends ImageTaskStore {
  files: Record<string, string>;
  calls: string[];
  failWrites: Set<string>;
  failCopies: boolean;
}

function memoryStore(files: Record<string, string> = {}): MemoryStore {
  const store: MemoryStore = {
    files,
    calls: [],
    failWrites: new Set(),
    failCopies: false,
    async get() {
      return { id: PROJECT_ID, projectPath: PROJECT_DIR } as Project;
    },
    async listProjectFiles(_id, dir, extension) {
      store.calls.push(`list ${dir}`);
      const prefix = `${dir}/`;
      return Object.keys(store.files)
        .filter((path) => path.startsWith(prefix) && (!extension || path.endsWith(`.${extension}`)))
        .map((path) => path.slice(prefix.length))
        .sort();
    },
    async readProjectTextFile(_id, path) {
      store.calls.push(`read ${path}`);
      const text = store.files[path];
      if (text === undefined) throw projectFileNotThere(path);
      return text;
    },
    async writeProjectTextFile(_id, path, content) {
      store.calls.push(`write ${path}`);
      if (store.failWrites.has(path)) throw new Error('磁盘已满');
      store.files[path] = content;
      return true;
    },
    async copyLocalFileToProject(_id, source, relative) {
      store.calls.push(`copy ${source} → ${relative}`);
      if (store.failCopies) throw new Error('源文件不存在');
      store.files[relative] = `copy of ${source}`;
      return `${PROJECT_DIR}/${relative}`;
    },
    async downloadFile(_id, relative, url) {
      store.calls.push(`download ${url} → ${relative}`);
      store.files[relative] = 'PNG';
      return `${PROJECT_DIR}/${relative}`;
    },
  };
  return store;
}

const recordFile = (task: Record<string, unknown>) => JSON.stringify({ task_type: 'free_image_generation', params: {}, ...task });
const json = (store: MemoryStore, path: string) => JSON.parse(store.files[path]) as Record<string, unknown>;
const minutesAgo = (minutes: number) => taskStamp(new Date(NOW.getTime() - minutes * 60_000));

afterEach(() => resetRunningTasks());

describe('loading records', () => {
  it('cancels stale running records, leaves the fresh and the registered ones, ignores other tasks', async () => {
    const fresh = `task_${minutesAgo(14)}`;
    const stale = `task_${minutesAgo(16)}`;
    const registered = `task_${minutesAgo(60)}`;
    const store = memoryStore({
      [`task_records/${fresh}.json`]: recordFile({ task_id: fresh, timestamp: minutesAgo(14), status: 'running' }),
      [`task_records/${stale}.json`]: recordFile({ task_id: stale, timestamp: minutesAgo(16), status: 'Generating', error: 'slow  node' }),
      [`task_records/${registered}.json`]: recordFile({ task_id: registered, timestamp: minutesAgo(60), status: 'running' }),
      'task_records/task_odd.json': recordFile({ task_id: 'task_odd', status: 'queued' }),
      'task_records/task_done.json': recordFile({ task_id: 'task_done', timestamp: minutesAgo(90), status: 'success' }),
      'task_records/video.json': JSON.stringify({ task_type: 'free_video_generation', task_id: 'v', status: 'running' }),
      'task_records/broken.json': '{',
    });
    store.failWrites.add('task_records/task_odd.json');
    registerRunningTask(PROJECT_ID, SECTION, registered);

    const { tasks, records, displayFallbacks } = await loadImageTasks({
      projectId: PROJECT_ID,
      sectionId: SECTION,
      store,
      now: () => NOW.getTime(),
    });
    // The record that does not parse is not listed and is named for the section.
    expect(displayFallbacks.map((fallback) => fallback.path)).toEqual(['task_records/broken.json']);

    const byId = Object.fromEntries(tasks.map((task) => [task.taskId, task]));
    expect(tasks.map((task) => task.taskId)).toEqual([fresh, stale, registered, 'task_done', 'task_odd']);
    expect(byId[fresh].status).toBe('running');
    expect(byId[registered].status).toBe('running');
    expect(byId[stale]).toMatchObject({ status: 'cancelled', errorMessage: 'slow node' });
    // The write failed: still shown cancelled.
    expect(byId.task_odd).toMatchObject({ status: 'cancelled', errorMessage: '任务已被用户取消' });
    expect(json(store, `task_records/${stale}.json`)).toMatchObject({ status: 'cancelled', error: 'slow node' });
    expect(json(store, `task_records/${fresh}.json`).status).toBe('running');
    expect(json(store, 'task_records/task_odd.json').status).toBe('queued');
    expect(records.get(stale)).toMatchObject({ status: 'cancelled' });
    expect(store.files[`task_records/${stale}.json`]).toMatch(/^\{\n {2}"task_type"/);
    // One listing, one read per record, writes only for the two stale ones.
    expect(store.calls.filter((call) => call.startsWith('list'))).toHaveLength(1);
    expect(store.calls.filter((call) => call.startsWith('read'))).toHaveLength(7);
    expect(store.calls.filter((call) => call.startsWith('write')).sort()).toEqual([
      `write task_records/${stale}.json`,
      'write task_records/task_odd.json',
    ]);
  });
});

type Answer = (options: ImageAutoOptions, store: MemoryStore) => Promise<string> | string;

function setUp(answer: Answer = () => 'https://files.test/out.png', files: Record<string, string> = {}) {
  const store = memoryStore(files);
  const submitted: ImageAutoOptions[] = [];
  const recordAtSubmit: unknown[] = [];
  const client: ImageTaskClient = {
    async image_auto_generate(options) {
      submitted.push(options);
      recordAtSubmit.push(
        Object.keys(store.files)
          .filter((path) => path.startsWith('task_records/'))
          .map((path) => json(store, path).status),
      );
      return answer(options, store);
    },
  };
  const slots = new TaskSlots();
  const statuses: string[] = [];
  const views: string[] = [];
  let cancelled = true;
  const input = (overrides: Partial<GenerateImageInput> = {}): GenerateImageInput => ({
    projectId: PROJECT_ID,
    sectionId: SECTION,
    prompt: '  a lighthouse  ',
    mode: 'text_to_image',
    aspectRatio: '4:3',
    model: NANO,
    references: [],
    slots,
    isCancelled: () => cancelled,
    clearCancelled: () => void (cancelled = false),
    store,
    client: async () => client,
    now: () => NOW,
    status: {
      running: (message, detail, progress) => statuses.push(`running ${message} ${detail} ${progress?.completed ?? ''}`),
      success: (message) => statuses.push(`success ${message}`),
      warning: (message, detail) => statuses.push(`warning ${message} ${detail}`),
      error: (message, detail) => statuses.push(`error ${message} ${detail}`),
    },
    onRecord: (view) => views.push(`${view.taskId} ${view.status}`),
    ...overrides,
  });
  return { store, submitted, recordAtSubmit, slots, statuses, views, input, isCancelled: () => cancelled };
}

const STAMP = taskStamp(NOW);
const TASK_ID = `task_${STAMP}`;
const RECORD = `task_records/${TASK_ID}.json`;
const IMAGE = `output/images/free_images/free_image_${STAMP}.png`;

describe('generating', () => {
  it('text to image: record written running before the submit, picture stored, success', async () => {
    const { store, submitted, recordAtSubmit, slots, statuses, views, input, isCancelled } = setUp((options) => {
      options.on_progress?.({ taskNo: 'T9', progress: 30 });
      options.on_progress?.({ progress: 0 });
      return ' https://files.test/out.png ';
    });
    const outcome = await generateImage(input());
    expect(outcome).toMatchObject({ kind: 'success', taskId: TASK_ID });
    expect(isCancelled()).toBe(false);
    expect(recordAtSubmit).toEqual([['running']]);
    expect(submitted[0]).toMatchObject({
      project_code: 'AB12',
      service_name: 'nano_image',
      task_code: 'nano_t2i',
      prompt: 'a lighthouse',
      width: 1920,
      height: 1440,
      aspect_ratio: '4:3',
      mode: 'generate',
      output_filename: IMAGE,
      timeout: 300,
      poll_interval: 2,
    });
    expect(submitted[0].image_paths).toBeUndefined();
    expect(store.calls).toContain(`download https://files.test/out.png → ${IMAGE}`);
    expect(json(store, RECORD)).toEqual({
      task_id: TASK_ID,
      timestamp: STAMP,
      task_type: 'free_image_generation',
      status: 'success',
      image_path: IMAGE,
      params: {
        prompt: 'a lighthouse',
        mode: 'text_to_image',
        aspect_ratio: '4:3',
        width: 1920,
        height: 1440,
        model_config: { name: 'Nano', subtitle: '快', description: '快', service: 'nano_image', task_code: 'nano_t2i' },
        reference_images: [],
      },
    });
    expect(views).toEqual([`${TASK_ID} running`, `${TASK_ID} success`]);
    expect(statuses).toEqual([
      'running 自由生成图片任务已开始 Nano 10',
      'running 自由生成图片任务进行中 TaskNo: T9 30',
      'running 自由生成图片任务进行中 Nano 45',
      'success 自由生成图片完成',
    ]);
    expect(slots.count).toBe(0);
    expect(runningTaskCount(PROJECT_ID, SECTION)).toBe(0);
  });

  it('image to image: references copied under safe numbered names, absolute paths sent, relative ones kept', async () => {
    const { store, submitted, input } = setUp();
    await generateImage(
      input({ mode: 'image_to_image', aspectRatio: '3:4', references: ['/pics/a?.png', 'C:\\pics\\b.jpg', 'https://cdn.test/c.png'] }),
    );
    const copies = [`assets/script/free_image_refs/${TASK_ID}_01_a_.png`, `assets/script/free_image_refs/${TASK_ID}_02_b.jpg`];
    expect(submitted[0]).toMatchObject({
      mode: 'edit',
      width: 1440,
      height: 1920,
      image_paths: copies.map((path) => `${PROJECT_DIR}/${path}`),
      image_urls: ['https://cdn.test/c.png'],
    });
    expect((json(store, RECORD).params as Record<string, unknown>).reference_images).toEqual([...copies, 'https://cdn.test/c.png']);
  });

  it('the eleventh task is refused with no record written', async () => {
    const { store, slots, statuses, input } = setUp();
    slots.reset(10, 3);
    const outcome = await generateImage(input());
    expect(outcome).toEqual({ kind: 'limit', running: 10 });
    expect(store.calls).toEqual([]);
    expect(statuses).toEqual(['warning 并发限制 当前已有 10 个图片任务正在运行。']);
    expect(slots.count).toBe(10);
  });

  it.each([
    ['prompt', { prompt: '  ' }],
    ['references', { mode: 'image_to_image' as const, references: [] }],
    ['model', { model: undefined }],
  ])('a missing %s gives the slot back without a record', async (problem, overrides) => {
    const { store, slots, input } = setUp();
    expect(await generateImage(input(overrides))).toEqual({ kind: 'invalid', problem });
    expect(slots.count).toBe(0);
    expect(store.calls).toEqual([]);
  });

  it('a failure before the record exists writes a failed record without references', async () => {
    const { store, submitted, slots, views, input } = setUp();
    store.failCopies = true;
    const outcome = await generateImage(input({ mode: 'image_to_image', references: ['/pics/a.png'] }));
    expect(outcome).toMatchObject({ kind: 'failed', error: '源文件不存在' });
    expect(submitted).toEqual([]);
    expect(json(store, RECORD)).toMatchObject({
      status: 'failed',
      error: '源文件不存在',
      params: { mode: 'image_to_image', reference_images: [] },
    });
    expect(views).toEqual([`${TASK_ID} failed`]);
    expect(slots.count).toBe(0);
    expect(runningTaskCount(PROJECT_ID, SECTION)).toBe(0);
  });

  it.each([
    ['no address', () => 'file-123', '未返回可下载的图片地址'],
    ['an empty answer', () => '', '未返回可下载的图片地址'],
    ['a failed task', () => Promise.reject(new Error('The input image contains real person')), 'The input image contains real person'],
  ])('%s ends in a failed record with the text and nothing downloaded', async (_what, answer, text) => {
    const { store, statuses, slots, input } = setUp(answer);
    const outcome = await generateImage(input({ mode: 'image_to_image', references: ['/pics/a.png'] }));
    expect(outcome).toMatchObject({ kind: 'failed', error: text });
    expect(store.calls.some((call) => call.startsWith('download'))).toBe(false);
    expect(json(store, RECORD)).toMatchObject({
      status: 'failed',
      error: text,
      params: { reference_images: [`assets/script/free_image_refs/${TASK_ID}_01_a.png`] },
    });
    expect(statuses.at(-1)).toBe(`error 自由生成图片失败 ${text}`);
    expect(slots.count).toBe(0);
  });

  it('the page cancel flag reaches the task; cleared at the start, set while running', async () => {
    let flag = true;
    const { store, input } = setUp(async (options) => {
      const check = options.check_cancelled_callback as () => boolean;
      expect(check()).toBe(false);
      flag = true;
      if (check()) throw new Error('任务已被用户取消');
      return 'https://x.test/a.png';
    });
    const outcome = await generateImage(input({ isCancelled: () => flag, clearCancelled: () => void (flag = false) }));
    expect(outcome).toMatchObject({ kind: 'failed', error: '任务已被用户取消' });
    expect(json(store, RECORD)).toMatchObject({ status: 'failed', error: '任务已被用户取消' });
  });

  it('while a task runs it holds a slot and a registry entry; a page opened later hears its records', async () => {
    let release!: (url: string) => void;
    const { slots, input } = setUp(() => new Promise<string>((resolve) => (release = resolve)));
    const running = generateImage(input({ onRecord: undefined }));
    const heard: string[] = [];
    const stop = onImageRecord(PROJECT_ID, SECTION, (view) => heard.push(view.status));
    const other = onImageRecord(PROJECT_ID, 'premium-pipeline-free-video', (view) => heard.push(`other ${view.status}`));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(slots.count).toBe(1);
    expect(runningTaskCount(PROJECT_ID, SECTION)).toBe(1);
    release('https://x.test/a.png');
    await running;
    stop();
    other();
    expect(heard).toEqual(['running', 'success']);
    expect(slots.count).toBe(0);
    expect(runningTaskCount(PROJECT_ID, SECTION)).toBe(0);
  });
});
