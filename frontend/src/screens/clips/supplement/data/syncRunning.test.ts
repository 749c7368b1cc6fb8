import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TaskHttpError, type TaskRecord } from '../../../../services/cloud-tasks';
import { fakeAssetStore } from '../../../../test/assetStore';
import { TASKS_PATH } from '../model/files';
import type { SupplementGroup } from '../model/groups';
import {
  mergeTaskRecord,
  parseTasksFile,
  recordsOfGroupValue,
  runningEntriesOf,
  tasksFileText,
  type RunningEntry,
} from '../model/taskRecords';
import {
  createSupplementSyncFlight,
  startSupplementSync,
  syncSupplementTasks,
  type SupplementSyncEnv,
  type SupplementSyncFlight,
} from './syncRunning';

const PROJECT = '/home/u/projects/p1';
const KEY = 'EP01::EP01_SC01|EP01_SC02';
const OUT = 'output/videos/reference_video_clips/EP01/supplement/EP01_SC01_m_20250101_100000_abcd1234.mp4';
const URL = 'https://cdn.example.test/clip.mp4';

const group = {
  id: 'EP01-1',
  order: 1,
  title: '第一组',
  partNum: 1,
  sceneIds: ['EP01_SC01', 'EP01_SC02'],
} as SupplementGroup;

/** A tasks file holding one running record of the group. */
function tasksWith(fields: Record<string, unknown>): string {
  const file = mergeTaskRecord(
    {},
    { groupKey: KEY, title: '第一组', sceneIds: group.sceneIds },
    {
      status: 'running',
      status_text: '正在补镜头生成视频',
      output_path: OUT,
      task_no: 'T00000001',
      selected_scene_ids: ['EP01_SC01'],
      ...fields,
    },
    'task_a',
    '2025-01-01 10:00:00',
  );
  return tasksFileText(file);
}

interface Harness {
  env: SupplementSyncEnv;
  store: ReturnType<typeof fakeAssetStore> & { downloads: [string, string][]; downloadFails?: boolean };
  asked: string[];
  success: string[][];
  warning: string[][];
  entries(): RunningEntry[];
  record(): Record<string, unknown>;
}

function harness(
  tasksText: string,
  answer: (taskNo: string) => TaskRecord | Promise<TaskRecord>,
  inFlight?: SupplementSyncFlight,
): Harness {
  const base = fakeAssetStore({ [TASKS_PATH]: tasksText });
  const store = Object.assign(base, {
    downloads: [] as [string, string][],
    downloadFails: false,
    async downloadFile(_projectId: string, path: string, url: string) {
      if (store.downloadFails) throw new Error('下载文件失败: HTTP 403');
      store.downloads.push([path, url]);
      base.files[path] = 'mp4';
      return `${PROJECT}/${path}`;
    },
  });
  const asked: string[] = [];
  const success: string[][] = [];
  const warning: string[][] = [];
  const env: SupplementSyncEnv = {
    projectId: 'p1',
    projectPath: PROJECT,
    language: 'zh',
    store,
    client: async () => ({
      get_task_status: async (taskNo: string) => {
        asked.push(taskNo);
        return answer(taskNo);
      },
    }),
    status: { success: (...args) => success.push(args.map(String)), warning: (...args) => warning.push(args.map(String)) },
    ownEntries: [],
    inFlight: inFlight ?? createSupplementSyncFlight(),
    now: () => '2025-01-01 11:00:00',
  };
  const file = () => parseTasksFile(store.files[TASKS_PATH]);
  return {
    env,
    store,
    asked,
    success,
    warning,
    entries: () => runningEntriesOf(parseTasksFile(tasksText)),
    record: () => recordsOfGroupValue(file()[KEY]).task_a,
  };
}

describe('syncing running clip revisions', () => {
  it('downloads a finished clip from resultData.videos[0] over the output and ends the record in success', async () => {
    const h = harness(tasksWith({}), () => ({ status: 'SUCCESS', resultData: { videos: [{ url: URL }] } }));
    await expect(syncSupplementTasks(h.env, h.entries(), [group])).resolves.toBe(true);
    expect(h.store.downloads).toEqual([[OUT, URL]]);
    expect(h.record()).toMatchObject({
      status: 'success',
      status_text: `已完成：${OUT.split('/').pop()}`,
      task_no: 'T00000001',
      output_path: OUT,
      error: '',
      updated_at: '2025-01-01 11:00:00',
    });
    expect(h.success).toEqual([['补镜头任务已同步完成', 'T00000001']]);
    expect(h.warning).toEqual([]);
  });

  it.each<[string, Record<string, unknown>, TaskRecord | Error, string, string]>([
    ['success without a URL', {}, { status: 'success', resultData: {} }, 'failed', '远端任务已完成，但未返回视频 URL'],
    [
      'success without an output path',
      { output_path: '' },
      { status: 'success', videoUrl: URL },
      'failed',
      '远端任务已完成，但本地缺少输出路径',
    ],
    ['a failed task with its message', {}, { status: 'FAILED', errorMessage: '内容审核未通过' }, 'failed', '内容审核未通过'],
    ['a cancelled task', {}, { status: 'cancelled' }, 'cancelled', '远端任务已结束：cancelled'],
    ['a timed-out task', {}, { status: 'timeout' }, 'failed', '远端任务已结束：timeout'],
    [
      'a task the cloud no longer knows (404)',
      {},
      new TaskHttpError('请求失败: GET /member/task/status/T00000001 (404) task not found', 404, null),
      'failed',
      '请求失败: GET /member/task/status/T00000001 (404) task not found',
    ],
    ['no task number', { task_no: '' }, { status: 'success', videoUrl: URL }, 'cancelled', '已停止：缺少任务编号，无法恢复查询'],
  ])('%s ends the record', async (_name, fields, answer, status, text) => {
    const h = harness(tasksWith(fields), () => {
      if (answer instanceof Error) throw answer;
      return answer;
    });
    await expect(syncSupplementTasks(h.env, h.entries(), [group])).resolves.toBe(true);
    expect(h.record()).toMatchObject({ status, status_text: text });
    expect(h.store.downloads).toEqual([]);
    expect(h.success).toEqual([]);
    expect(h.warning).toEqual([]);
    if (!fields.task_no && 'task_no' in fields) expect(h.asked).toEqual([]);
  });

  it.each<[string, () => TaskRecord, boolean, string]>([
    ['a task still running', () => ({ status: 'RUNNING', progress: 40 }), false, ''],
    [
      'a failed status read',
      () => {
        throw new TaskHttpError('请求失败: GET /member/task/status/T00000001 (500) busy', 500, null);
      },
      true,
      'T00000001: 请求失败: GET /member/task/status/T00000001 (500) busy',
    ],
  ])('%s leaves the entry running', async (_name, answer, warns, detail) => {
    const before = tasksWith({});
    const h = harness(before, answer);
    await expect(syncSupplementTasks(h.env, h.entries(), [group])).resolves.toBe(false);
    expect(h.store.files[TASKS_PATH]).toBe(before);
    expect(h.warning).toEqual(warns ? [['同步补镜头任务状态失败', detail]] : []);
  });

  it('warns and keeps the record running when the download fails', async () => {
    const before = tasksWith({});
    const h = harness(before, () => ({ status: 'success', videoUrl: URL }));
    h.store.downloadFails = true;
    await expect(syncSupplementTasks(h.env, h.entries(), [group])).resolves.toBe(false);
    expect(h.store.files[TASKS_PATH]).toBe(before);
    expect(h.warning).toEqual([['同步补镜头任务状态失败', 'T00000001: 下载文件失败: HTTP 403']]);
  });

  it('leaves alone entries of this window, of unknown groups and those being asked about', async () => {
    const h = harness(tasksWith({}), () => ({ status: 'success', videoUrl: URL }));
    const [entry] = h.entries();
    const stranger = { ...entry, id: 'EP09::EP09_SC01::task::x', groupKey: 'EP09::EP09_SC01' };

    await expect(syncSupplementTasks({ ...h.env, ownEntries: [entry] }, [entry, stranger], [group])).resolves.toBe(false);
    h.env.inFlight.add(entry.id);
    await expect(syncSupplementTasks(h.env, [entry], [group])).resolves.toBe(false);
    expect(h.asked).toEqual([]);

    h.env.inFlight.delete(entry.id);
    await expect(syncSupplementTasks(h.env, [entry], [group])).resolves.toBe(true);
    expect(h.asked).toEqual(['T00000001']);
    expect(h.env.inFlight.size).toBe(0);
  });

  it('asks once about an entry when two rounds overlap', async () => {
    let release!: (answer: TaskRecord) => void;
    const h = harness(tasksWith({}), () => new Promise<TaskRecord>((resolve) => (release = resolve)));
    const first = syncSupplementTasks(h.env, h.entries(), [group]);
    await vi.waitFor(() => expect(h.asked).toHaveLength(1));
    await expect(syncSupplementTasks(h.env, h.entries(), [group])).resolves.toBe(false);
    release({ status: 'failed' });
    await expect(first).resolves.toBe(true);
    expect(h.asked).toHaveLength(1);
  });
});

describe('the sync timer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs a round every interval while entries run, never two at once, until stopped', async () => {
    let active = true;
    let running = 0;
    let most = 0;
    let rounds = 0;
    const stop = startSupplementSync({
      interval: 10_000,
      active: () => active,
      tick: async () => {
        rounds += 1;
        running += 1;
        most = Math.max(most, running);
        await new Promise((resolve) => setTimeout(resolve, 25_000));
        running -= 1;
      },
    });
    await vi.advanceTimersByTimeAsync(9_999);
    expect(rounds).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(rounds).toBe(1);
    // A round longer than the interval delays the next one.
    await vi.advanceTimersByTimeAsync(30_000);
    expect(rounds).toBe(1);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(rounds).toBe(2);
    expect(most).toBe(1);

    active = false;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(rounds).toBe(2);
    active = true;
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(rounds).toBe(2);
  });
});
