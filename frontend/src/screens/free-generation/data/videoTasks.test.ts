import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { TaskHttpError, type SubmitTaskOptions, type TaskRecord, type WaitOptions } from '../../../services/cloud-tasks';
import { projectFileNotThere } from '../../../services/projects';
import type { ReferenceVideoOptions } from '../../../services/reference-media';
import type { FreeVideoModelOption } from '../../workspace';
import zh from '../../../i18n/families/free-video.zh.json';
import { isTaskRunningHere, resetRunningTasks, TaskSlots } from '../model/runningTasks';
import { createVideoStamper, type VideoRecord } from '../model/videoRecords';
import {
  eraseVideoSubtitles,
  generateVideoTask,
  loadVideoTasks,
  mergeAndFetch,
  resumeVideoTask,
  type VideoGenerateInput,
  type VideoTaskClient,
  type VideoTaskContext,
} from './videoTasks';

const PROJECT = '/home/u/projects/p1';
const NOW = new Date(2026, 11, 17, 12, 0, 0, 0);

// The section's Chinese texts, with their placeholders filled.
function t(key: string, values: Record<string, unknown> = {}): string {
  let node: unknown = zh.freeVideo;
  for (const part of key.split('.')) node = (node as Record<string, unknown> | undefined)?.[part];
  const text = typeof node === 'string' ? node : String(values.defaultValue ?? key);
  return text.replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(values[name]));
}

class MemoryStore {
  files = new Map<string, string>();
  writes: { path: string; record: VideoRecord }[] = [];
  copies: [string, string][] = [];
  downloads: [string, string][] = [];
  failDownload = false;
  async listRecordFiles() {
    return [...this.files.keys()].filter((path) => path.startsWith('task_records/')).map((path) => path.slice('task_records/'.length));
  }
  async readText(path: string) {
    const text = this.files.get(path);
    if (text === undefined) throw projectFileNotThere(path);
    return text;
  }
  async writeText(path: string, content: string) {
    this.files.set(path, content);
    this.writes.push({ path, record: JSON.parse(content) as VideoRecord });
  }
  async copyIn(source: string, path: string) {
    this.copies.push([source, path]);
    this.files.set(path, `copy of ${source}`);
  }
  async download(path: string, url: string) {
    if (this.failDownload) throw new Error('下载失败 (500)');
    this.downloads.push([path, url]);
    this.files.set(path, `bytes of ${url}`);
  }
  record(taskId: string): VideoRecord {
    return JSON.parse(this.files.get(`task_records/${taskId}.json`) ?? 'null') as VideoRecord;
  }
}

class FakeClient implements VideoTaskClient {
  statusAnswers = new Map<string, TaskRecord | Error>();
  waits: string[] = [];
  waitAnswer: (taskNo: string, options: WaitOptions) => Promise<TaskRecord> = async (taskNo) => ({
    taskNo,
    status: 'success',
    resultUrl: `https://cdn/${taskNo}.mp4`,
  });
  uploads: string[] = [];
  submitted: SubmitTaskOptions[] = [];
  referenceCalls: ReferenceVideoOptions[] = [];
  eraseUrl: string | Error = 'https://cdn/erased.mp4';
  async get_task_status(taskNo: string) {
    const answer = this.statusAnswers.get(taskNo);
    if (answer instanceof Error) throw answer;
    if (!answer) throw new Error('no answer');
    return answer;
  }
  async wait_for_completion(taskNo: string, options: WaitOptions) {
    this.waits.push(taskNo);
    return this.waitAnswer(taskNo, options);
  }
  async upload_file(path: string) {
    this.uploads.push(path);
    return `https://up/${this.uploads.length}`;
  }
  async submit_task_auto(options: SubmitTaskOptions) {
    this.submitted.push(options);
    await options.on_submitted?.({ taskNo: 'K1', status: 'queued' });
    return { taskNo: 'K1', status: 'success', resultUrl: 'https://cdn/k1.mp4' };
  }
  async smart_erase_video() {
    if (this.eraseUrl instanceof Error) throw this.eraseUrl;
    return this.eraseUrl;
  }
  async generateReferenceVideo(options: ReferenceVideoOptions) {
    this.referenceCalls.push(options);
    await options.on_submitted?.({ taskNo: 'R1', status: 'running' });
    await options.on_progress?.({ taskNo: 'R1', status: 'running', progress: 50 });
    return 'https://cdn/r1.mp4';
  }
}

const model = (task_code: string, extra: Partial<FreeVideoModelOption> = {}): FreeVideoModelOption => ({
  name: 'Model A',
  subtitle: '',
  description: '',
  task_code,
  profile_id: 'standard-15s',
  request_type: 'bailian_video',
  service: '',
  type: '',
  ...extra,
});

interface Harness {
  ctx: VideoTaskContext;
  store: MemoryStore;
  client: FakeClient;
  statuses: string[];
  notices: string[];
  seen: VideoRecord[];
}

function harness(durations: Record<string, number> = {}): Harness {
  const store = new MemoryStore();
  const client = new FakeClient();
  const statuses: string[] = [];
  const notices: string[] = [];
  const seen: VideoRecord[] = [];
  const sink = (state: string) => (message: string, detail?: string) =>
    void statuses.push(`${state}:${message}${detail ? ` | ${detail}` : ''}`);
  const ctx: VideoTaskContext = {
    projectId: 'p-1',
    projectPath: PROJECT,
    projectName: 'P',
    sectionId: 'premium-pipeline-free-video',
    store,
    client: async () => client,
    duration: async (path) => durations[path] ?? 1,
    totalSeconds: async (paths) => Math.ceil(paths.reduce((sum, path) => sum + (durations[path] ?? 1), 0)),
    now: () => NOW,
    stamp: createVideoStamper(() => NOW),
    slots: new TaskSlots(),
    cancel: { generation: false, erase: false },
    t,
    status: { running: sink('running'), success: sink('success'), warning: sink('warning'), error: sink('error') },
    notices: {
      success: (text) => void notices.push(`success:${text}`),
      warning: (text) => void notices.push(`warning:${text}`),
      error: (text) => void notices.push(`error:${text}`),
    },
    onRecord: (_name, record) => void seen.push(record),
    every: () => () => undefined,
  };
  return { ctx, store, client, statuses, notices, seen };
}

const input = (extra: Partial<VideoGenerateInput> = {}): VideoGenerateInput => ({
  prompt: '@图片1 walks',
  mode: 'reference_image',
  aspectRatio: '9:16',
  duration: 5,
  model: model('r2v_other_cn'),
  lists: { whitelist: [], images: [], videos: [], audios: [] },
  ...extra,
});

const put = (store: MemoryStore, taskId: string, record: VideoRecord) =>
  store.files.set(`task_records/${taskId}.json`, JSON.stringify({ task_id: taskId, task_type: 'free_video_generation', ...record }));

beforeEach(() => resetRunningTasks());
afterEach(() => resetRunningTasks());

describe('generating', () => {
  it('refuses the eleventh task without writing a record', async () => {
    const h = harness();
    for (let i = 0; i < 10; i += 1) expect(h.ctx.slots.tryReserve()).toBe(true);
    expect(await generateVideoTask(h.ctx, input())).toBeNull();
    expect(h.store.writes).toEqual([]);
    expect(h.notices).toEqual(['warning:当前已有 10 个任务正在运行。']);
    expect(h.statuses).toEqual(['warning:并发限制']);
    expect(h.ctx.slots.count).toBe(10);
  });

  it('a failed check writes nothing and gives the slot back', async () => {
    const h = harness();
    expect(await generateVideoTask(h.ctx, input({ prompt: '' }))).toBeNull();
    expect(h.store.writes).toEqual([]);
    expect(h.notices).toEqual(['warning:请输入视频描述。']);
    expect(h.statuses).toEqual(['warning:自由生成视频校验失败']);
    expect(h.ctx.slots.count).toBe(0);
  });

  it('stores references, saves the remote number first, downloads the video and ends in success', async () => {
    const h = harness();
    const lists = {
      whitelist: ['/elsewhere/face.png'],
      images: [`${PROJECT}/assets/a.png`, 'https://cdn/ref.png'],
      videos: ['/elsewhere/clip?.mp4'],
      audios: [],
    };
    const done = await generateVideoTask(h.ctx, input({ lists }));
    const stamp = '20261217_120000_000_001';
    expect(h.store.copies).toEqual([
      ['/elsewhere/face.png', `assets/script/free_video_refs/${stamp}_00_face.png`],
      ['/elsewhere/clip?.mp4', `assets/script/free_video_refs/${stamp}_01_clip_.mp4`],
    ]);
    const call = h.client.referenceCalls[0];
    expect(call).toMatchObject({
      project_code: 'P1',
      task_code: 'r2v_other_cn',
      image_paths: [`${PROJECT}/assets/script/free_video_refs/${stamp}_00_face.png`, `${PROJECT}/assets/a.png`, 'https://cdn/ref.png'],
      video_paths: [`${PROJECT}/assets/script/free_video_refs/${stamp}_01_clip_.mp4`],
      auto_asset_whitelist: true,
      asset_whitelist_paths: [`${PROJECT}/assets/script/free_video_refs/${stamp}_00_face.png`],
      generate_audio: true,
      duration_seconds: 5,
      cache_project_id: 'p-1',
    });
    const writes = h.store.writes.map((write) => write.record);
    expect(writes[0]).toMatchObject({ status: 'running', task_id: `task_${stamp}` });
    expect(writes[0].remote_task_no).toBeUndefined();
    expect(writes[1]).toMatchObject({ status: 'running', remote_task_no: 'R1' });
    expect(h.store.downloads).toEqual([[`videos/reference_video_${stamp}.mp4`, 'https://cdn/r1.mp4']]);
    expect(done).toMatchObject({ status: 'success', video_path: `videos/reference_video_${stamp}.mp4`, result_url: 'https://cdn/r1.mp4' });
    expect(h.store.record(`task_${stamp}`)).toMatchObject({
      status: 'success',
      remote_task_no: 'R1',
      params: {
        image_files: [`assets/script/free_video_refs/${stamp}_00_face.png`, 'assets/a.png', 'https://cdn/ref.png'],
        reference_image_files: ['assets/a.png', 'https://cdn/ref.png'],
        asset_whitelist_files: [`assets/script/free_video_refs/${stamp}_00_face.png`],
        asset_whitelist_file_paths: [`assets/script/free_video_refs/${stamp}_00_face.png`],
      },
    });
    expect(h.notices).toEqual(['success:视频生成完成，结果已保存到项目目录。']);
    expect(h.statuses.at(-1)).toBe(`success:自由生成视频任务已完成 | videos/reference_video_${stamp}.mp4`);
    expect(isTaskRunningHere('p-1', 'premium-pipeline-free-video', `task_${stamp}`)).toBe(false);
    expect(h.ctx.slots.count).toBe(0);
  });

  it('sends Kling omni files with their infos and the rounded reference length', async () => {
    const refs = `${PROJECT}/assets/script/free_video_refs/20261217_120000_000_001`;
    const h = harness({ [`${refs}_00_a.mp4`]: 2.2, [`${refs}_01_b.mp4`]: 3.1 });
    await generateVideoTask(
      h.ctx,
      input({
        model: model('r2v_kling_30_omni_cn', { service: 'kling_omni_video' }),
        lists: { whitelist: ['/w/x.png'], images: ['https://cdn/i.png'], videos: ['/in/a.mp4', '/in/b.mp4'], audios: [] },
      }),
    );
    expect(h.client.uploads).toEqual([`${refs}_00_a.mp4`, `${refs}_01_b.mp4`]);
    const params = h.client.submitted[0].input_params as Record<string, unknown>;
    expect(h.client.submitted[0]).toMatchObject({ task_code: 'r2v_kling_30_omni_cn', poll_interval: 3, sleep_after_submit: 2 });
    expect(params).toMatchObject({ type: 'kling_omni_video', durationSeconds: 5, aspectRatio: '9:16' });
    expect((params.fileInfos as unknown[]).map((info) => (info as { Category: string }).Category)).toEqual(['Image', 'Video', 'Video']);
    expect(params.fileInfos).toContainEqual({ Type: 'Url', Category: 'Image', Url: 'https://cdn/i.png', ObjectId: 'i' });
    expect(params.fileInfos).toContainEqual({
      Type: 'Url',
      Category: 'Video',
      Url: 'https://up/1',
      ObjectId: '20261217_120000_000_001_00_a',
    });
    expect(params.videoReferenceDuration).toBe(6);
  });

  it('shows the estimate until the cloud answers, then the task number with the larger percent', async () => {
    const h = harness();
    const ticks: (() => void)[] = [];
    h.ctx.every = (_ms, tick) => {
      ticks.push(tick);
      return () => undefined;
    };
    const percents: number[] = [];
    h.ctx.status.running = (message, detail, progress) => {
      h.statuses.push(`running:${message}${detail ? ` | ${detail}` : ''}`);
      if (progress) percents.push(progress.completed);
    };
    h.client.generateReferenceVideo = async (options) => {
      ticks[0]();
      await options.on_submitted?.({ taskNo: 'R1', status: 'running', progress: 60 });
      return 'https://cdn/r1.mp4';
    };
    await generateVideoTask(h.ctx, input({ duration: 8 }));
    expect(h.statuses.slice(0, 3)).toEqual([
      'running:任务已保存，提交中...',
      'running:视频生成进度 | 8 秒视频 · 预计约 8 分钟',
      'running:等待远端生成结果 | TaskNo: R1',
    ]);
    expect(percents.slice(0, 3)).toEqual([1, 2, 60]);
    expect(h.statuses).toContain('running:下载并保存生成视频 | videos/reference_video_20261217_120000_000_001.mp4');
    expect(percents).toContain(96);
  });

  it('a failure after the record exists ends it failed with the text', async () => {
    const h = harness();
    h.client.generateReferenceVideo = async () => {
      throw new Error('额度不足');
    };
    const done = await generateVideoTask(h.ctx, input());
    expect(done).toMatchObject({ status: 'failed', error: '额度不足' });
    expect(h.notices).toEqual(['error:视频生成失败：额度不足']);
    expect(h.ctx.slots.count).toBe(0);
  });

  it.each([
    ['success', undefined, 'success:视频生成完成，结果已保存到项目目录。'],
    ['failed', new Error('额度不足'), 'error:视频生成失败：额度不足'],
  ])(
    'a final %s state that cannot be written is told after the outcome; the record keeps its last saved state',
    async (state, failure, outcome) => {
      const h = harness();
      if (failure)
        h.client.generateReferenceVideo = async () => {
          throw failure;
        };
      const write = h.store.writeText.bind(h.store);
      h.store.writeText = async (path, content) => {
        if ((JSON.parse(content) as VideoRecord).status === state) throw new Error('磁盘已满');
        return write(path, content);
      };
      const done = await generateVideoTask(h.ctx, input());
      const path = `task_records/${String(done?.task_id)}.json`;
      expect(done?.status).toBe(state);
      const told = `任务记录未能保存：${path}：磁盘已满`;
      expect(h.notices).toEqual([outcome, `warning:${told}`]);
      expect(h.statuses.at(-1)).toBe(`warning:${told}`);
      expect(h.store.record(String(done?.task_id))).toMatchObject({ status: 'running' });
    },
  );
});

describe('loading records', () => {
  it('merges, resumes, records failures to recover and fails forgotten tasks', async () => {
    const h = harness();
    const stale = '20261217_105000_000_001';
    put(h.store, 'task_done', {
      status: 'running',
      timestamp: 'S1',
      output_path: 'videos/reference_video_S1.mp4',
      remote_task_no: 'N-done',
    });
    put(h.store, 'task_run', { status: 'running', timestamp: 'S2', remote_task_no: 'N-run' });
    put(h.store, 'task_err', { status: 'running', timestamp: 'S3', remote_task_no: 'N-err' });
    put(h.store, 'task_gone', { status: 'running', timestamp: 'S4', remote_task_no: 'N-gone' });
    put(h.store, 'task_gone2', { status: 'running', timestamp: 'S5', remote_task_no: 'N-gone2' });
    put(h.store, `task_${stale}`, { status: 'running', timestamp: stale });
    h.store.files.set('task_records/task_image.json', JSON.stringify({ task_id: 'task_image', image_path: 'x.png', status: 'running' }));
    h.client.statusAnswers.set('N-done', { taskNo: 'N-done', status: 'SUCCESS', resultUrl: 'https://cdn/done.mp4' });
    h.client.statusAnswers.set('N-run', { taskNo: 'N-run', status: 'processing', progress: 40 });
    h.client.statusAnswers.set('N-err', new Error('网络错误'));
    h.client.statusAnswers.set('N-gone', new TaskHttpError('请求失败: GET /member/task/status/N-gone (404)', 404, null));
    h.client.statusAnswers.set('N-gone2', new Error('任务不存在'));

    const loaded = await loadVideoTasks(h.ctx);
    expect(loaded.records.map((entry) => entry.fileName)).not.toContain('task_image.json');
    expect(loaded.resume).toEqual(['task_run']);
    expect(h.store.record('task_done')).toMatchObject({ status: 'success', video_path: 'videos/reference_video_S1.mp4' });
    expect(h.store.downloads).toEqual([['videos/reference_video_S1.mp4', 'https://cdn/done.mp4']]);
    expect(h.store.record('task_run')).toMatchObject({ status: 'running', remote_status: 'processing', remote_progress: 40 });
    expect(h.store.record('task_err')).toMatchObject({ status: 'running', remote_recover_error: '网络错误' });
    expect(h.store.record('task_gone')).toMatchObject({ status: 'failed', remote_recover_error: expect.stringContaining('404') });
    expect(h.store.record('task_gone2')).toMatchObject({ status: 'failed', remote_recover_error: '任务不存在' });
    expect(h.store.record(`task_${stale}`)).toMatchObject({ status: 'cancelled', error: '任务已被用户取消' });
  });

  it('names a record that cannot be read or parsed, and neither lists, rewrites nor resumes it', async () => {
    const h = harness();
    put(h.store, 'task_ok', { status: 'success', timestamp: 'S1', video_path: 'videos/a.mp4' });
    h.store.files.set('task_records/task_bad.json', '{"status": "running", "remote_task_no": "N-bad"');
    const read = h.store.readText.bind(h.store);
    h.store.readText = async (path: string) => {
      if (path === 'task_records/task_locked.json') throw new Error('permission denied: task_records/task_locked.json');
      return read(path);
    };
    h.store.files.set('task_records/task_locked.json', '{}');
    h.store.files.set('task_records/task_removed.json', '{}');
    h.store.readText = ((inner) => async (path: string) => {
      if (path === 'task_records/task_removed.json') throw projectFileNotThere(path);
      return inner(path);
    })(h.store.readText);

    const loaded = await loadVideoTasks(h.ctx);
    expect(loaded.records.map((entry) => entry.fileName)).toEqual(['task_ok.json']);
    expect(loaded.resume).toEqual([]);
    expect(h.store.writes).toEqual([]);
    expect(loaded.displayFallbacks.map((fallback) => fallback.path).sort()).toEqual([
      'task_records/task_bad.json',
      'task_records/task_locked.json',
    ]);
    expect(loaded.displayFallbacks.find((f) => f.path.endsWith('locked.json'))?.reason).toContain('permission denied');
  });

  it('leaves a record the page runs itself alone', async () => {
    const h = harness();
    put(h.store, 'task_mine', { status: 'running', timestamp: 'S', remote_task_no: 'N' });
    const { registerRunningTask } = await import('../model/runningTasks');
    registerRunningTask('p-1', 'premium-pipeline-free-video', 'task_mine');
    const loaded = await loadVideoTasks(h.ctx);
    expect(loaded.resume).toEqual([]);
    expect(h.store.writes).toEqual([]);
  });

  it('a failed download keeps the address as the video with the failure', async () => {
    const h = harness();
    h.store.failDownload = true;
    const record = await mergeAndFetch(
      h.ctx,
      { task_id: 't', timestamp: 'S', status: 'running' },
      { status: 'success', resultUrl: 'https://cdn/v.mp4' },
    );
    expect(record).toMatchObject({ status: 'success', video_path: 'https://cdn/v.mp4', download_error: '下载失败 (500)' });
  });
});

describe('resuming', () => {
  it('polls every 3 s without limit, writes progress, and runs once per task', async () => {
    const h = harness();
    put(h.store, 'task_run', { status: 'running', timestamp: 'S2', remote_task_no: 'N-run', remote_progress: 40 });
    let release: () => void = () => undefined;
    const options: WaitOptions[] = [];
    h.client.waitAnswer = async (taskNo, given) => {
      options.push(given);
      await given.on_progress?.({ taskNo, status: 'processing', progress: 60 });
      await new Promise<void>((resolve) => (release = resolve));
      return { taskNo, status: 'success', resultUrl: 'https://cdn/run.mp4' };
    };
    const start = h.store.record('task_run');
    const first = resumeVideoTask(h.ctx, start);
    await Promise.resolve();
    const second = await resumeVideoTask(h.ctx, start);
    expect(second).toBe(start);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(h.store.record('task_run')).toMatchObject({ status: 'running', remote_progress: 60 });
    release();
    const done = await first;
    expect(h.client.waits).toEqual(['N-run']);
    expect(options[0]).toMatchObject({ poll_interval: 3, timeout: null });
    expect(done).toMatchObject({ status: 'success', video_path: 'videos/reference_video_S2.mp4' });
    expect(h.statuses[0]).toBe('running:恢复远端视频任务轮询 | TaskNo: N-run');
    expect(h.statuses.at(-1)).toBe('success:自由生成视频任务已恢复完成 | videos/reference_video_S2.mp4');
    expect(isTaskRunningHere('p-1', 'premium-pipeline-free-video', 'task_run')).toBe(false);
  });

  it('a task the cloud forgot while waiting ends failed', async () => {
    const h = harness();
    h.client.waitAnswer = async () => {
      throw new TaskHttpError('请求失败 (404)', 404, null);
    };
    const done = await resumeVideoTask(h.ctx, { task_id: 't', status: 'running', remote_task_no: 'N' });
    expect(done).toMatchObject({ status: 'failed', remote_recover_error: '请求失败 (404)' });
    expect(h.statuses.at(-1)).toBe('warning:恢复远端视频任务中断 | TaskNo: N · 请求失败 (404)');
  });

  it('the page cancel flag reaches the wait', async () => {
    const h = harness();
    h.ctx.cancel.generation = true;
    h.client.waitAnswer = async (taskNo, given) =>
      (await given.check_cancelled_callback?.())
        ? { taskNo, status: 'cancelled', errorMessage: '任务已被用户取消' }
        : { taskNo, status: 'success' };
    const done = await resumeVideoTask(h.ctx, { task_id: 't', status: 'running', remote_task_no: 'N' });
    expect(done).toMatchObject({ status: 'cancelled', error: '任务已被用户取消' });
  });
});

describe('removing subtitles', () => {
  const record = { task_id: 'task_S', timestamp: 'S', status: 'success', video_path: 'videos/reference_video_S.mp4', error: '' };
  it('replaces the clip with the result and rewrites the record', async () => {
    const h = harness();
    const done = await eraseVideoSubtitles(h.ctx, record, 'videos/reference_video_S.mp4');
    expect(h.store.downloads).toEqual([['videos/reference_video_S.mp4', 'https://cdn/erased.mp4']]);
    expect(done).toMatchObject({ status: 'success', video_path: 'videos/reference_video_S.mp4', error: '' });
    expect(h.notices).toEqual(['success:S 去字幕完成']);
  });

  it('a failed download leaves the clip and its record as they were', async () => {
    const h = harness();
    h.store.files.set('videos/reference_video_S.mp4', 'original');
    h.store.failDownload = true;
    expect(await eraseVideoSubtitles(h.ctx, record, 'videos/reference_video_S.mp4')).toBeNull();
    expect(h.store.files.get('videos/reference_video_S.mp4')).toBe('original');
    expect(h.store.writes).toEqual([]);
    expect(h.notices).toEqual(['error:去字幕失败：下载失败 (500)']);
  });

  it('a clip whose length cannot be measured sends no task and says why', async () => {
    const h = harness();
    let sent = 0;
    h.client.smart_erase_video = async () => {
      sent += 1;
      return 'https://cdn/erased.mp4';
    };
    h.ctx.duration = async () => {
      throw new Error('无法读取视频时长');
    };
    expect(await eraseVideoSubtitles(h.ctx, record, 'videos/reference_video_S.mp4')).toBeNull();
    expect(sent).toBe(0);
    expect(h.store.writes).toEqual([]);
    expect(h.notices).toEqual(['error:去字幕失败：无法读取视频时长']);
  });

  it('a record that no longer parses when the removal starts sends no task, is left as it is and is named', async () => {
    const h = harness();
    let sent = 0;
    h.client.smart_erase_video = async () => {
      sent += 1;
      return 'https://cdn/erased.mp4';
    };
    h.store.files.set('task_records/task_S.json', '{"task_id": "task_S",');
    expect(await eraseVideoSubtitles(h.ctx, record, 'videos/reference_video_S.mp4')).toBeNull();
    expect(sent).toBe(0);
    expect(h.store.writes).toEqual([]);
    expect(h.store.files.get('task_records/task_S.json')).toBe('{"task_id": "task_S",');
    expect(h.notices).toEqual([expect.stringContaining('task_records/task_S.json')]);
  });
});
