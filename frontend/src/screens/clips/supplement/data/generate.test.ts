import { describe, expect, it, vi } from 'vitest';
import type { ReferenceVideoOptions } from '../../../../services/reference-media';
import type { SubmitTaskOptions, TaskRecord } from '../../../../services/cloud-tasks';
import { createWorkspaceTaskRegistry, isWorkspaceTaskActive, requestProjectCancellation } from '../../../../services/workspace-tasks';
import { fakeAssetStore, type FakeAssetStore } from '../../../../test/assetStore';
import { REQUESTS_PATH, TASKS_PATH } from '../model/files';
import type { SupplementGroup, SupplementScene } from '../model/groups';
import type { SupplementModelOption } from '../model/modelOptions';
import { readReference, type SupplementReference } from '../model/references';
import type { SupplementRevision } from '../model/revisions';
import { currentRecord, parseRequestLog, parseTasksFile, recordsOfGroupValue, type RunningEntry } from '../model/taskRecords';
import {
  generateSupplementVideo,
  type SupplementCardPatch,
  type SupplementEnv,
  type SupplementGenerationRequest,
  type SupplementTaskClient,
} from './generate';
import { supplementEraseAction, supplementGenerationAction } from './runtime';
import { removeSupplementSubtitles, type SubtitleEnv } from './subtitles';

const PROJECT = '/home/u/projects/p-1';
const KEY = 'EP01::EP01_SC01|EP01_SC02';

const scene = (sceneId: string, duration: number) => ({ sceneId, duration }) as SupplementScene;
const group: SupplementGroup = {
  id: 'EP01-1',
  order: 1,
  title: '第一组',
  partNum: 1,
  sceneIds: ['EP01_SC01', 'EP01_SC02'],
  summary: '',
  scenes: [scene('EP01_SC01', 0), scene('EP01_SC02', 3)],
  sourceVideoPath: '',
  status: '',
  statusText: '',
  outputPath: '',
  taskNo: '',
  supplementCount: 0,
  profileId: 'standard-15s',
};

const ref = (path: string, extra: Record<string, unknown> = {}) => readReference({ path, ...extra }, PROJECT) as SupplementReference;
const KLING: SupplementModelOption = {
  name: '可灵 Omni',
  service: 'kling_omni_video',
  task_code: 'r2v_kling_30_omni_cn',
  profileId: 'standard-15s',
  request_type: 'kling_omni_video',
  type: '',
};
const WAN_OFF: SupplementModelOption = {
  name: '万相 3.0',
  service: 'bailian_video',
  task_code: 'r2v_bailian_wan_30_cn',
  profileId: 'wan3-30s-1055',
  request_type: 'bailian_video',
  type: '',
  assetEnabled: false,
};

/** A cloud whose tasks end when the test says; every call is kept. */
function fakeClient() {
  const calls = {
    uploads: [] as string[],
    submits: [] as SubmitTaskOptions[],
    references: [] as ReferenceVideoOptions[],
    erases: [] as unknown[],
  };
  const pending: ((answer: TaskRecord) => void)[] = [];
  const client: SupplementTaskClient = {
    upload_file: async (path) => {
      calls.uploads.push(path);
      return `https://up.example/${calls.uploads.length}`;
    },
    submit_task_auto: async (options) => {
      calls.submits.push(options);
      await options.on_submitted?.({ taskNo: `T${calls.submits.length}`, status: 'RUNNING', progress: 3 });
      return new Promise<TaskRecord>((resolve) => pending.push(resolve));
    },
    smart_erase_video: async (options) => {
      calls.erases.push(options);
      await options.on_progress?.({ status: 'RUNNING' });
      return 'https://cdn.example/erased.mp4';
    },
    generateReferenceVideo: async (options) => {
      calls.references.push(options);
      return 'https://cdn.example/ref.mp4';
    },
  };
  return { client, calls, finish: (i: number, answer: TaskRecord) => pending[i](answer) };
}

function fakeEnv(
  store: FakeAssetStore,
  client: SupplementTaskClient,
  registry = createWorkspaceTaskRegistry({ dispatch: () => undefined }),
) {
  const running: RunningEntry[] = [];
  const cards: SupplementCardPatch[] = [];
  const downloads: [string, string][] = [];
  const notices: string[] = [];
  let ids = 0;
  const env: SupplementEnv & SubtitleEnv = {
    projectId: 'p-1',
    projectPath: PROJECT,
    language: 'zh',
    store: Object.assign(store, {
      downloadFile: async (_id: string, path: string, url: string) => {
        downloads.push([path, url]);
        return path;
      },
    }),
    client: async () => client,
    mediaDuration: async (path) => (path.includes('bad') ? Number.NaN : 2.4),
    runningEntries: () => running,
    addRunningEntry: (entry) => running.push(entry),
    removeRunningEntry: (id) =>
      running.splice(
        running.findIndex((entry) => entry.id === id),
        1,
      ),
    sectionId: 'premium-pipeline-supplement',
    registry,
    status: { running: () => undefined, success: () => undefined, warning: () => undefined, error: () => undefined },
    notices: {
      success: (text) => notices.push(`success:${text}`),
      info: (text) => notices.push(`info:${text}`),
      warning: (text) => notices.push(`warning:${text}`),
      error: (text) => notices.push(`error:${text}`),
    },
    updateCard: (_id, patch) => cards.push(patch),
    reloadGroups: () => undefined,
    now: () => new Date(2025, 0, 2, 3, 4, 5),
    newRecordId: () => `task_${String(++ids).padStart(8, '0')}`,
    confirm: () => true,
  };
  return { env, running, cards, downloads, notices, registry };
}

const request = (change: Partial<SupplementGenerationRequest> = {}): SupplementGenerationRequest => ({
  selectedSceneIds: ['EP01_SC01', 'EP01_SC02'],
  prompt: '补镜头',
  references: [ref('assets/characters/甲.png'), ref('assets/characters/videos/甲.mp4')],
  model: KLING,
  durationSeconds: 4,
  contextVideos: [{ role: 'current', title: '第一组', videoPath: `${PROJECT}/output/videos/EP01_SC01.mp4`, sceneIds: ['EP01_SC01'] }],
  ...change,
});

const recordsIn = (store: FakeAssetStore) => recordsOfGroupValue(parseTasksFile(store.files[TASKS_PATH])[KEY]);
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('generating a clip revision', () => {
  it('sends a Kling task with uploaded aliases and rounded durations, then records and logs it', async () => {
    const store = fakeAssetStore();
    const cloud = fakeClient();
    const { env, running, downloads } = fakeEnv(store, cloud.client);
    const run = generateSupplementVideo(env, group, request({ selectedSceneIds: ['EP01_SC02'], durationSeconds: 2 }));
    await tick();
    expect(running).toHaveLength(1);
    const sent = cloud.calls.submits[0];
    expect(sent).toMatchObject({ project_code: 'P1', task_code: 'r2v_kling_30_omni_cn', sleep_after_submit: 30, poll_interval: 3 });
    expect(sent.input_params).toEqual({
      type: 'kling_omni_video',
      prompt: '补镜头',
      fileInfos: [
        { Type: 'Url', Category: 'Image', Url: 'https://up.example/1', ObjectId: '@图片1' },
        { Type: 'Url', Category: 'Video', Url: 'https://up.example/2', ObjectId: '@视频1' },
      ],
      videoReferenceDuration: 3,
      durationSeconds: 4,
      aspectRatio: '16:9',
    });
    expect(cloud.calls.uploads).toEqual([`${PROJECT}/assets/characters/甲.png`, `${PROJECT}/assets/characters/videos/甲.mp4`]);
    expect(recordsIn(store).task_00000001).toMatchObject({ status: 'running', task_no: 'T1' });

    cloud.finish(0, { taskNo: 'T1', status: 'SUCCESS', resultData: { video_url: 'https://cdn.example/v.mp4' } });
    const outcome = await run;
    const output = 'output/videos/reference_video_clips/EP01/supplement/EP01_SC02_r2v_kling_30_omni_cn_20250102_030405_00000001.mp4';
    expect(outcome).toMatchObject({ status: 'success', outputPath: output, taskNo: 'T1' });
    expect(downloads).toEqual([[output, 'https://cdn.example/v.mp4']]);
    expect(recordsIn(store).task_00000001).toMatchObject({
      status: 'success',
      status_text: `已完成：${output.split('/').pop()}`,
      output_path: output,
      model_key: 'r2v_kling_30_omni_cn',
      selected_scene_ids: ['EP01_SC02'],
      error: '',
    });
    const [logged] = parseRequestLog(store.files[REQUESTS_PATH]) as Record<string, unknown>[];
    expect(logged).toMatchObject({
      task_record_id: 'task_00000001',
      model_config: KLING,
      aspect_ratio: '16:9',
      generate_audio: true,
      context_videos: [{ role: 'current', title: '第一组', video_path: 'output/videos/EP01_SC01.mp4', scene_ids: ['EP01_SC01'] }],
    });
    expect((logged.reference_images as Record<string, unknown>[]).map((item) => item.prompt_alias)).toEqual(['@图片1', '@视频1']);
    expect(running).toHaveLength(0);
  });

  it('fails before sending when a reference video has no length', async () => {
    const store = fakeAssetStore();
    const cloud = fakeClient();
    const { env, notices } = fakeEnv(store, cloud.client);
    const outcome = await generateSupplementVideo(env, group, request({ references: [ref('assets/bad.mp4')] }));
    const message = `Invalid reference video duration: ${PROJECT}/assets/bad.mp4`;
    expect(outcome).toMatchObject({ status: 'failed', error: message });
    expect(cloud.calls.submits).toHaveLength(0);
    expect(recordsIn(store).task_00000001).toMatchObject({ status: 'failed', status_text: message, error: message });
    expect(notices).toContain(`error:补镜头生成失败：${message}`);
  });

  it('is a job of its own in the registry: a project cancellation stops it, a later generation does not take that back', async () => {
    const store = fakeAssetStore();
    const cloud = fakeClient();
    const { env, registry } = fakeEnv(store, cloud.client);
    // The first generation's first upload waits until the test lets it go.
    const held: { release?: () => void } = {};
    const upload = cloud.client.upload_file;
    cloud.client.upload_file = async (path) => {
      if (path.endsWith('a.png')) await new Promise<void>((resolve) => (held.release = resolve));
      return upload(path);
    };
    const first = generateSupplementVideo(env, group, request({ references: [ref('assets/a.png'), ref('assets/b.png')] }));
    await vi.waitFor(() => expect(held.release).toBeDefined());
    const job = () => registry.getByAction('p-1', 'premium-pipeline-supplement', supplementGenerationAction(`${KEY}::task::task_00000001`));
    await vi.waitFor(() => expect(isWorkspaceTaskActive(job())).toBe(true));

    requestProjectCancellation('p-1', '项目窗口已关闭', registry);
    // A generation started after the cancellation runs: it is not the cancelled one.
    const second = generateSupplementVideo(env, group, request({ references: [ref('assets/c.png')], selectedSceneIds: ['EP01_SC01'] }));
    await vi.waitFor(() => expect(cloud.calls.submits).toHaveLength(1));
    held.release?.();

    expect(await first).toMatchObject({ status: 'failed', error: '任务已取消' });
    expect(cloud.calls.uploads).toEqual([`${PROJECT}/assets/c.png`, `${PROJECT}/assets/a.png`]);
    expect(cloud.calls.submits).toHaveLength(1);
    expect(recordsIn(store).task_00000001.status).toBe('failed');
    expect(job()?.status).toBe('cancelled');
    cloud.finish(0, { taskNo: 'T1', status: 'SUCCESS', resultData: { videoUrl: 'https://cdn.example/2.mp4' } });
    expect(await second).toMatchObject({ status: 'success' });
  });

  // Which write of the task record fails (the disk is full then), and what the user is left with.
  const runningNoTask = (content: string) => content.includes('"status": "running"') && content.includes('"task_no": ""');
  const runningWithTask = (content: string) => content.includes('"status": "running"') && content.includes('"task_no": "T1"');
  it.each([
    {
      write: 'the running record before anything is sent',
      fails: runningNoTask,
      outcome: { status: 'failed' },
      submits: 0,
      notices: [`error:补镜头生成失败：任务记录未能写入：${TASKS_PATH}（磁盘已满）`],
    },
    {
      write: 'a progress mark once the task is sent',
      fails: runningWithTask,
      outcome: { status: 'success', error: '' },
      submits: 1,
      notices: [`warning:任务记录未能写入：${TASKS_PATH}（磁盘已满）`, 'success:补镜头视频生成完成'],
    },
    {
      write: 'the success record after the download',
      fails: (content: string) => content.includes('"status": "success"'),
      outcome: { status: 'success', error: '磁盘已满' },
      submits: 1,
      notices: [`warning:已生成，但记录未能写入：${TASKS_PATH}`],
    },
  ])('a failed write of $write is told naming the file; a paid clip is kept and never recorded as failed', async (c) => {
    const store = fakeAssetStore();
    const write = store.writeProjectTextFile;
    store.writeProjectTextFile = async (id, path, content) => {
      if (path === TASKS_PATH && c.fails(content)) throw new Error('磁盘已满');
      return write(id, path, content);
    };
    const cloud = fakeClient();
    const { env, notices, cards, downloads } = fakeEnv(store, cloud.client);
    const run = generateSupplementVideo(env, group, request());
    if (c.submits > 0) {
      await vi.waitFor(() => expect(cloud.calls.submits).toHaveLength(1));
      cloud.finish(0, { taskNo: 'T1', status: 'SUCCESS', resultData: { videoUrl: 'https://cdn.example/v.mp4' } });
    }
    expect(await run).toMatchObject(c.outcome);
    expect(cloud.calls.submits).toHaveLength(c.submits);
    expect(notices).toEqual(c.notices);
    if (c.submits === 0) return;
    expect(downloads.map(([path]) => path)).toHaveLength(1);
    expect(cards.at(-1)).toMatchObject({ status: 'success' });
    expect(recordsIn(store).task_00000001.status).not.toBe('failed');
  });

  it.each([
    [TASKS_PATH, '{"EP01::EP01_SC09": {"status": "success"} "EP01::EP01_SC10": {"status": "failed"}}'],
    [REQUESTS_PATH, '[{"task_record_id": "task_x"} {"task_record_id": "task_y"}]'],
  ])('a damaged %s fails the generation before anything is sent and stays as it is', async (path, text) => {
    const store = fakeAssetStore({ [path]: text });
    const cloud = fakeClient();
    const { env, notices, running } = fakeEnv(store, cloud.client);
    expect(await generateSupplementVideo(env, group, request())).toMatchObject({ status: 'failed' });
    expect(cloud.calls.uploads).toHaveLength(0);
    expect(cloud.calls.submits).toHaveLength(0);
    expect(store.files[path]).toBe(text);
    expect(notices).toHaveLength(1);
    expect(notices[0]).toMatch(new RegExp(`^error:补镜头生成失败：项目文件 ${path} 无法读取`));
    expect(running).toHaveLength(0);
  });

  it('a model with whitelisting off sends no whitelist paths and turns automatic whitelisting off', async () => {
    const cloud = fakeClient();
    const references = [ref('assets/a.png', { requires_asset: true }), ref('assets/b.mp4', { requires_asset: true }), ref('assets/c.mp3')];
    for (const [model, auto, whitelist] of [
      [WAN_OFF, false, []],
      [{ ...WAN_OFF, assetEnabled: undefined, assetTaskCode: 'volc_asset' }, true, [`${PROJECT}/assets/a.png`, `${PROJECT}/assets/b.mp4`]],
    ] as const) {
      const { env } = fakeEnv(fakeAssetStore(), cloud.client);
      await generateSupplementVideo(env, group, request({ model, references, durationSeconds: 2 }));
      expect(cloud.calls.references.at(-1)).toMatchObject({
        mode: 'reference_image',
        image_paths: [`${PROJECT}/assets/a.png`],
        video_paths: [`${PROJECT}/assets/b.mp4`],
        audio_paths: [`${PROJECT}/assets/c.mp3`],
        auto_asset_whitelist: auto,
        asset_whitelist_paths: whitelist,
        duration_seconds: 4,
        generate_audio: true,
      });
    }
    expect(cloud.calls.references[0].whitelist_config).toBeNull();
    expect(cloud.calls.references[1].whitelist_config).toEqual({ asset_task_code: 'volc_asset' });
  });

  it('a second generation of the group keeps the card running when the first finishes', async () => {
    const store = fakeAssetStore();
    const cloud = fakeClient();
    const { env, cards, running } = fakeEnv(store, cloud.client);
    const first = generateSupplementVideo(env, group, request());
    await tick();
    const second = generateSupplementVideo(env, group, request({ selectedSceneIds: ['EP01_SC01'] }));
    await tick();
    expect(running).toHaveLength(2);
    cloud.finish(0, { taskNo: 'T1', status: 'SUCCESS', resultData: { videoUrl: 'https://cdn.example/1.mp4' } });
    await first;
    expect(cards.at(-1)).toEqual({ status: 'running', statusText: '正在补镜头生成视频' });
    cloud.finish(1, { taskNo: 'T2', status: 'SUCCESS', resultData: {} });
    await second;
    expect(cards.at(-1)).toEqual({ status: 'failed', statusText: '视频生成任务成功但未返回视频URL' });
    expect(recordsIn(store).task_00000001.status).toBe('success');
    expect(recordsIn(store).task_00000002).toMatchObject({ status: 'failed', error: '视频生成任务成功但未返回视频URL' });
  });

  it('starts nothing at ten running', async () => {
    const store = fakeAssetStore();
    const cloud = fakeClient();
    const { env, running, notices } = fakeEnv(store, cloud.client);
    running.push(...Array.from({ length: 10 }, (_, i) => ({ id: `x${i}`, groupKey: `k${i}` }) as RunningEntry));
    expect(await generateSupplementVideo(env, group, request())).toBeNull();
    expect(notices).toEqual(['warning:当前已有 10 个补镜头任务正在运行，请等待部分任务完成后再继续。']);
    expect(store.files[TASKS_PATH]).toBeUndefined();
    expect(running).toHaveLength(10);
  });
});

describe('removing subtitles', () => {
  const revision = (path: string, isCurrentOutput: boolean, sceneIds = ['EP01_SC02']): SupplementRevision => ({
    id: path,
    path,
    title: 'SC02',
    sceneIds,
    isCurrentOutput,
    status: 'success',
    fileReady: true,
  });
  // The revisions on disk: a removal lists their folder before it sends anything.
  const clips = {
    'output/videos/reference_video_clips/EP01/supplement/old_SC02.mp4': '',
    'output/videos/reference_video_clips/EP01/supplement/cur.mp4': '',
    'output/a_SC02.mp4': '',
  };
  const tasks = JSON.stringify({
    [KEY]: {
      status: 'success',
      output_path: 'output/videos/reference_video_clips/EP01/supplement/cur.mp4',
      tasks: {
        task_a: {
          status: 'success',
          output_path: 'output/videos/reference_video_clips/EP01/supplement/cur.mp4',
          updated_at: '2025-01-01 00:00:00',
        },
      },
    },
  });

  it('a revision that is not the current output is replaced but leaves the task records unchanged', async () => {
    const store = fakeAssetStore({ [TASKS_PATH]: tasks, ...clips });
    const cloud = fakeClient();
    const { env, downloads, notices } = fakeEnv(store, cloud.client);
    const path = 'output/videos/reference_video_clips/EP01/supplement/old_SC02.mp4';
    expect(await removeSupplementSubtitles(env, group, revision(path, false))).toBe(true);
    expect(cloud.calls.erases[0]).toMatchObject({
      video_path: `${PROJECT}/${path}`,
      duration_seconds: 3,
      task_code: 'ai_smart_erase',
      project_code: 'P1',
    });
    expect(downloads).toEqual([[path, 'https://cdn.example/erased.mp4']]);
    expect(store.files[TASKS_PATH]).toBe(tasks);
    expect(notices).toEqual(['success:SC02 去字幕完成']);
  });

  it('the current output marks its record and the confirmation names it', async () => {
    const store = fakeAssetStore({ [TASKS_PATH]: tasks, ...clips });
    const cloud = fakeClient();
    const { env } = fakeEnv(store, cloud.client);
    const asked: string[] = [];
    env.confirm = (message) => (asked.push(message), true);
    await removeSupplementSubtitles(
      env,
      group,
      revision(`${PROJECT}/output/videos/reference_video_clips/EP01/supplement/cur.mp4`, true, []),
    );
    expect(asked).toEqual(['确认对 SC02 · 当前结果 执行去字幕吗？\n处理完成后将直接覆盖原视频文件。\n生成时间预计 5-10 分钟。']);
    expect(cloud.calls.erases[0]).toMatchObject({ duration_seconds: 4 });
    expect(recordsIn(store).task_a).toMatchObject({ status: 'success', status_text: '已去字幕：cur.mp4' });
  });

  it.each([
    ['a path outside the project', '/etc/passwd', 'info:当前补镜头视频路径无效。'],
    ['an address', 'https://cdn.example/x.mp4', 'info:当前补镜头视频路径无效。'],
  ])('%s is refused before asking', async (_name, path, notice) => {
    const cloud = fakeClient();
    const { env, notices } = fakeEnv(fakeAssetStore(clips), cloud.client);
    expect(await removeSupplementSubtitles(env, group, revision(path, false))).toBe(false);
    expect(notices).toEqual([notice]);
    expect(cloud.calls.erases).toHaveLength(0);
  });

  it.each([
    [
      'cannot be listed',
      (store: FakeAssetStore) => void store.failing.add('output/videos/reference_video_clips/EP01/supplement'),
      'output/videos/reference_video_clips/EP01/supplement',
    ],
    [
      'no longer holds it',
      (store: FakeAssetStore) => void delete store.files['output/videos/reference_video_clips/EP01/supplement/old_SC02.mp4'],
      '补镜头视频已不在：output/videos/reference_video_clips/EP01/supplement/old_SC02.mp4',
    ],
  ])('when the revision folder %s at the run, nothing is sent or written and the notice names it', async (_case, spoil, named) => {
    const store = fakeAssetStore({ [TASKS_PATH]: tasks, ...clips });
    spoil(store);
    const cloud = fakeClient();
    const { env, downloads, notices } = fakeEnv(store, cloud.client);
    const path = 'output/videos/reference_video_clips/EP01/supplement/old_SC02.mp4';
    expect(await removeSupplementSubtitles(env, group, revision(path, false))).toBe(false);
    expect(cloud.calls.erases).toHaveLength(0);
    expect(downloads).toEqual([]);
    expect(store.files[TASKS_PATH]).toBe(tasks);
    expect(notices).toHaveLength(1);
    expect(notices[0]).toContain(named);
  });

  it('a declined confirmation sends nothing; a failed download reports and leaves the file to the native side', async () => {
    const cloud = fakeClient();
    const { env, notices } = fakeEnv(fakeAssetStore(clips), cloud.client);
    const erasing: boolean[] = [];
    env.onErasing = (_path, on) => erasing.push(on);
    env.confirm = async () => false;
    expect(await removeSupplementSubtitles(env, group, revision('output/a_SC02.mp4', false))).toBe(false);
    expect(cloud.calls.erases).toHaveLength(0);
    env.confirm = () => true;
    env.store.downloadFile = async () => {
      throw new Error('下载文件失败: HTTP 500');
    };
    expect(await removeSupplementSubtitles(env, group, revision('output/a_SC02.mp4', false))).toBe(false);
    expect(notices).toEqual(['error:去字幕失败：下载文件失败: HTTP 500']);
    expect(erasing).toEqual([true, false]);
  });

  it('marks the record it started for when a newer generation of the group became current meanwhile', async () => {
    const store = fakeAssetStore({ [TASKS_PATH]: tasks, ...clips });
    const cloud = fakeClient();
    let release: (url: string) => void = () => undefined;
    cloud.client.smart_erase_video = (options) => {
      cloud.calls.erases.push(options);
      return new Promise<string>((resolve) => (release = resolve));
    };
    const { env } = fakeEnv(store, cloud.client);
    const removal = removeSupplementSubtitles(
      env,
      group,
      revision('output/videos/reference_video_clips/EP01/supplement/cur.mp4', true, []),
    );
    await vi.waitFor(() => expect(cloud.calls.erases).toHaveLength(1));

    // A generation started while the cloud erases, and finished: its record is now the current one.
    const generation = generateSupplementVideo({ ...env, now: () => new Date(2099, 0, 1) }, group, request());
    await vi.waitFor(() => expect(cloud.calls.submits).toHaveLength(1));
    cloud.finish(0, { taskNo: 'T1', status: 'SUCCESS', resultData: { videoUrl: 'https://cdn.example/new.mp4' } });
    await generation;
    release('https://cdn.example/erased.mp4');
    expect(await removal).toBe(true);

    const records = recordsIn(store);
    expect(records.task_a).toMatchObject({ status: 'success', status_text: '已去字幕：cur.mp4', updated_at: '2025-01-01 00:00:00' });
    expect(records.task_00000001.status_text).toMatch(/^已完成：EP01_SC01_SC02_/);
    // The newer clip stays the group's current output: the removal, written last, does not take it back.
    expect(currentRecord(Object.values(records))?.task_record_id).toBe('task_00000001');
    expect(parseTasksFile(store.files[TASKS_PATH])[KEY]).toMatchObject({ output_path: records.task_00000001.output_path });
  });

  it('one removal per revision in the window: a second is refused, a project cancellation stops the running one', async () => {
    const store = fakeAssetStore({ [TASKS_PATH]: tasks, ...clips });
    const cloud = fakeClient();
    const held: { stop?: (error: Error) => void } = {};
    const checks: (() => unknown)[] = [];
    cloud.client.smart_erase_video = (options) => {
      cloud.calls.erases.push(options);
      checks.push(options.check_cancelled_callback ?? (() => false));
      return new Promise<string>((_resolve, reject) => (held.stop = reject));
    };
    const { env, notices, registry } = fakeEnv(store, cloud.client);
    const path = 'output/videos/reference_video_clips/EP01/supplement/old_SC02.mp4';
    const erasing: string[] = [];
    env.onErasing = (at, on) => erasing.push(`${on ? '+' : '-'}${at}`);
    const first = removeSupplementSubtitles(env, group, revision(path, false));
    await vi.waitFor(() => expect(cloud.calls.erases).toHaveLength(1));
    const job = registry.getByAction('p-1', 'premium-pipeline-supplement', supplementEraseAction(path));
    expect(isWorkspaceTaskActive(job)).toBe(true);

    // The same revision asked again (a dialog opened anew, its absolute path): refused before the confirmation.
    env.confirm = () => {
      throw new Error('asked again');
    };
    expect(await removeSupplementSubtitles(env, group, revision(`${PROJECT}/${path}`, false))).toBe(false);
    expect(notices).toEqual(['info:SC02 正在去字幕，请等待完成后再试。']);
    expect(cloud.calls.erases).toHaveLength(1);

    expect(checks[0]()).toBe(false);
    requestProjectCancellation('p-1', '项目窗口已关闭', registry);
    expect(checks[0]()).toBe(true);
    held.stop?.(new Error('任务已取消'));
    expect(await first).toBe(false);
    expect(erasing).toEqual([`+${path}`, `-${path}`]);
    expect(registry.getByAction('p-1', 'premium-pipeline-supplement', supplementEraseAction(path))?.status).toBe('cancelled');
    expect(store.files[TASKS_PATH]).toBe(tasks);
  });
});
