import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../shell/testing';
import { removeActiveRemoteTask, TaskService } from '../cloud-tasks';
import { createFakeTaskApi } from '../cloud-tasks/testing/fakeTaskApi';
import {
  createProjectCancellationWatcher,
  createWorkspaceTaskRegistry,
  dispatchWorkspaceStatus,
  isWorkspaceActionBusy,
  isWorkspaceTaskActive,
  onProjectCancellation,
  onWorkspaceStatus,
  PROJECT_CANCELLATION_EVENT,
  requestProjectCancellation,
  translateStatusText,
  useWorkspaceTaskByAction,
  workspaceTaskRegistry,
  type WorkspaceStatusDetail,
  type WorkspaceStatusInput,
  type WorkspaceTask,
} from '.';

afterEach(() => {
  document.documentElement.lang = '';
  vi.useRealTimers();
});

// A registry whose status events are collected instead of dispatched.
function recordingRegistry() {
  const events: WorkspaceStatusInput[] = [];
  let clock = 1000;
  const registry = createWorkspaceTaskRegistry({ now: () => (clock += 1), dispatch: (status) => events.push(status), anyKind: true });
  return { registry, events };
}

const job = {
  projectId: 'p-1',
  sectionId: 'assets',
  actionId: 'identify-character',
  label: '角色形象生成',
  startMessage: '角色形象生成开始',
};

describe('registry', () => {
  it('starts a job once: a second start while it runs returns its handle and logs nothing', () => {
    const { registry, events } = recordingRegistry();
    const first = registry.start(job);
    const again = registry.start({ ...job, label: 'other' });
    expect(again.key).toBe('p-1:assets:identify-character');
    const task = registry.get(first.key)!;
    expect(task).toMatchObject({
      status: 'running',
      label: '角色形象生成',
      cancelRequested: false,
      progress: { percent: 0, completed: 0, total: 100 },
    });
    expect(task.logs.map((log) => log.message)).toEqual(['角色形象生成开始']);
    expect(events).toHaveLength(1);
    expect(events[0]).toMatchObject({ taskKey: first.key, state: 'running', source: '角色形象生成', message: '角色形象生成开始' });
    again.progress(10, '进行中');
    expect(registry.get(first.key)!.progress.completed).toBe(10);
  });

  it('clamps progress to 0…99 and rounds the completed count; success is 100', () => {
    const { registry, events } = recordingRegistry();
    const handle = registry.start(job);
    const seen: number[][] = [];
    for (const percent of [150, -3, 42.6, Number.NaN]) {
      handle.progress(percent, '进度');
      const { progress } = registry.get(handle.key)!;
      seen.push([progress.percent, progress.completed]);
    }
    expect(seen).toEqual([
      [99, 99],
      [0, 0],
      [42.6, 43],
      [42.6, 43],
    ]);
    handle.success('完成', '3 个角色');
    expect(registry.get(handle.key)).toMatchObject({ status: 'success', progress: { percent: 100, completed: 100 } });
    expect(events.at(-1)).toMatchObject({
      state: 'success',
      message: '完成',
      detail: '3 个角色',
      progress: { completed: 100, total: 100 },
    });
  });

  it('maps statuses to event states: cancelled is "idle", error carries the error text', () => {
    const { registry, events } = recordingRegistry();
    const cancelledJob = registry.start(job);
    cancelledJob.cancelled('已停止');
    const failing = registry.start({ ...job, actionId: 'group' });
    failing.error('失败', new Error('上传文件失败: a.png (500)'));
    const rejected = registry.start({ ...job, actionId: 'native' });
    rejected.error('失败', { message: '原生错误' });
    expect(events.filter((event) => event.message !== job.startMessage).map((event) => [event.state, event.detail])).toEqual([
      ['idle', ''],
      ['error', '上传文件失败: a.png (500)'],
      ['error', '原生错误'],
    ]);
    expect(registry.get(failing.key)).toMatchObject({ status: 'error', errorMessage: '上传文件失败: a.png (500)' });
    expect(registry.get(cancelledJob.key)).toMatchObject({ status: 'cancelled', cancelRequested: true });
  });

  it('logs the first cloud task number, a change as a warning, and repeats or blanks not at all, without events', () => {
    const { registry, events } = recordingRegistry();
    const handle = registry.start({ ...job, backendTaskNoUpdatedMessage: '编号变了' });
    for (const number of [' T1 ', 'T1', '', 'T2']) handle.setBackendTaskNo(number);
    const task = registry.get(handle.key)!;
    expect(task.backendTaskNo).toBe('T2');
    expect(task.logs.slice(1).map((log) => [log.level, log.message, log.detail])).toEqual([
      ['info', '后端任务已创建', 'TaskNo: T1'],
      ['warning', '编号变了', 'TaskNo: T1 -> T2'],
    ]);
    expect(events).toHaveLength(1);
  });

  it('cancel asks a running job to stop (progress then reports "cancelling"); a finished job stays as it was', () => {
    const { registry } = recordingRegistry();
    const handle = registry.start(job);
    registry.cancel(handle.key);
    expect(handle.isCancelRequested()).toBe(true);
    handle.progress(50, '收尾');
    expect(registry.get(handle.key)).toMatchObject({ status: 'cancelling', cancelRequested: true });
    expect(registry.get(handle.key)!.logs[1].message).toBe('已请求停止本地任务');
    const done = registry.start({ ...job, actionId: 'done' });
    done.success('好了');
    registry.cancel(done.key);
    registry.cancel('no:such:key');
    expect(registry.get(done.key)!.status).toBe('success');
  });

  it('starts with the job’s own start text, and a job done with less than asked ends as a warning, not a success', () => {
    const { registry, events } = recordingRegistry();
    const handle = registry.start({ ...job, startMessage: '开始识别角色' });
    handle.warning('部分完成', 'EP01：GROUP02.mp4');
    const task = registry.get(handle.key)!;
    expect(task).toMatchObject({ status: 'warning', progress: { percent: 100 } });
    expect(isWorkspaceTaskActive(task)).toBe(false);
    expect(task.logs.map((log) => [log.level, log.message])).toEqual([
      ['info', '开始识别角色'],
      ['warning', '部分完成'],
    ]);
    expect(events.map((event) => [event.state, event.message, event.detail])).toEqual([
      ['running', '开始识别角色', ''],
      ['warning', '部分完成', 'EP01：GROUP02.mp4'],
    ]);
  });

  it('a restart replaces a finished job; the old handle changes nothing any more', () => {
    const { registry } = recordingRegistry();
    const old = registry.start(job);
    old.success('完成');
    const fresh = registry.start(job);
    old.error('迟到的失败', 'x');
    expect(old.isCancelRequested()).toBe(true);
    expect(fresh.isCancelRequested()).toBe(false);
    expect(registry.get(job.projectId + ':assets:identify-character')).toMatchObject({
      status: 'running',
      logs: [{ message: '角色形象生成开始' }],
    });
  });

  it('gives subscribers a new frozen snapshot on every change and the same one between changes', () => {
    const { registry } = recordingRegistry();
    const snapshots: (readonly WorkspaceTask[])[] = [];
    const unsubscribe = registry.subscribe(() => snapshots.push(registry.getAll()));
    const handle = registry.start(job);
    handle.progress(5, 'a');
    unsubscribe();
    handle.progress(6, 'b');
    expect(snapshots).toHaveLength(2);
    expect(snapshots[0]).not.toBe(snapshots[1]);
    expect(snapshots[0][0].progress.percent).toBe(0);
    expect(registry.getAll()).toBe(registry.getAll());
    expect(Object.isFrozen(registry.getAll()[0])).toBe(true);
    expect(Object.isFrozen(registry.getAll()[0].logs)).toBe(true);
  });

  it('the hook re-renders on changes and yields the task of its action', () => {
    const { registry } = recordingRegistry();
    const { result } = renderHook(() => useWorkspaceTaskByAction('p-1', 'assets', 'identify-character', registry));
    expect(result.current).toBeUndefined();
    act(() => void registry.start(job).progress(30, '进行中'));
    expect(result.current?.progress.completed).toBe(30);
  });
});

describe('busy rule', () => {
  const task = (actionId: string, status: WorkspaceTask['status'] = 'running') => ({ actionId, status }) as WorkspaceTask;
  it.each([
    ['nothing runs', 'identify-scene', [], false],
    ['only finished jobs', 'identify-scene', [task('identify-scene', 'success'), task('identify-all', 'error')], false],
    ['its own job runs', 'identify-scene', [task('identify-scene')], true],
    ['its own job is stopping', 'identify-scene', [task('identify-scene', 'cancelling')], true],
    ['another action runs', 'identify-scene', [task('group-shots')], false],
    ['identify-all waits for any identify- action', 'identify-all', [task('identify-prop')], true],
    ['identify-all ignores other actions', 'identify-all', [task('group-shots')], false],
    ['identify-all blocks every action', 'group-shots', [task('identify-all')], true],
  ])('%s', (_name, actionId, tasks, busy) => {
    expect(isWorkspaceActionBusy(actionId, tasks)).toBe(busy);
    expect(isWorkspaceActionBusy(actionId, new Map(tasks.map((t, i) => [String(i), t])))).toBe(busy);
  });
});

describe('status events', () => {
  const status: WorkspaceStatusInput = {
    projectId: 'p',
    sectionId: 's',
    taskKey: 'p:s:a',
    state: 'running',
    source: '场景道具生成',
    message: '角色 3',
    detail: '分镜图片生成 · 任务超时',
    progress: { completed: 2, total: 100 },
  };

  it('are window events, passed through unchanged unless the interface is English', () => {
    const seen: WorkspaceStatusDetail[] = [];
    const stop = onWorkspaceStatus((detail) => seen.push(detail));
    document.documentElement.lang = 'zh-CN';
    dispatchWorkspaceStatus({ ...status, timestamp: 5 });
    document.documentElement.lang = 'en-US';
    dispatchWorkspaceStatus(status);
    stop();
    dispatchWorkspaceStatus(status);
    expect(seen).toHaveLength(2);
    expect(seen[0]).toEqual({ ...status, timestamp: 5 });
    expect(seen[1]).toMatchObject({ source: 'Scene Prop Generation', message: '3 characters', detail: '分镜图片生成 · Task timed out' });
    expect(seen[1].timestamp).toBeGreaterThan(0);
  });

  it('the window registry reports its jobs through them', () => {
    const seen: WorkspaceStatusDetail[] = [];
    const stop = onWorkspaceStatus((detail) => seen.push(detail));
    workspaceTaskRegistry.start({ ...job, projectId: 'events-project' }).progress(20, '等待任务完成', '视频 2');
    stop();
    expect(seen.map((detail) => [detail.state, detail.message, detail.detail, detail.progress?.completed])).toEqual([
      ['running', '角色形象生成开始', '', 0],
      ['running', '等待任务完成', '视频 2', 20],
    ]);
  });
});

describe('English status texts', () => {
  it.each([
    // dictionary, exact and loosely
    ['场景道具生成', 'Scene Prop Generation'],
    ['正在调用 voice_match 任务', 'Calling voice_match task'],
    ['“任务已被用户取消”。', 'Task cancelled by user'],
    ['V2 资产 - 生成', 'V2 Asset Generation'],
    // timeouts: the prefix stays as written
    ['分镜图片生成 · 任务超时', '分镜图片生成 · Task timed out'],
    ['EP01_SC02 — 任务超时：T123', 'EP01_SC02 - Task timed out'],
    ['角色A：任务超时', '角色A: Task timed out'],
    ['任务超时', 'Task timed out'],
    ['任务超时: T9，请重试', 'Task timed out'],
    ['EP01 任务超时，请稍后', 'EP01 Task timed out, 请稍后'],
    // counters
    ['角色 3', '3 characters'],
    ['角色1', '1 character'],
    ['完成 2/5', 'completed 2/5'],
    ['可生成 4 / 已生成 1', 'ready 4 / generated 1'],
    ['5 集已合成，1 集', '5 episodes merged, 1 episode'],
    ['3 个成功｜1 个失败', '3 succeeded | 1 failed'],
    ['待生成 2 个', '2 items pending'],
    ['共 1 个分片', '1 part total'],
    ['已写入 2 个 wardrobe_part 文件', 'wrote 2 wardrobe_part files'],
    ['换装分片 2，换装 1', '2 wardrobe parts, 1 wardrobe'],
    ['跳过 1 个已存在文件', 'skipped 1 existing file'],
    ['已处理 7 张', 'processed 7 images'],
    ['已提交 3 个音色生成任务', 'submitted 3 voice generation tasks'],
    ['生成中 1/3', 'generating 1/3'],
    ['当前已有 10 个任务正在运行。', '10 tasks already running.'],
    ['6 个任务', '6 tasks'],
    ['1 个任务', '1 task'],
    ['5 秒视频 · 预计约 5 分钟', '5 s video · about 5 min'],
    ['去字幕失败：网络错误', 'Subtitle removal failed: 网络错误'],
    ['2 个分镜需要重新生成分镜图：EP01_SC02、EP01_SC03', '2 shots need new storyboard images: EP01_SC02、EP01_SC03'],
    ['成功 2｜警告 1', 'Succeeded 2 | Warnings 1'],
    ['更新 1 个分镜文件', 'updated 1 storyboard file'],
    [
      '分镜脚本更新 2 个文件；换装条目更新 1 条；分镜参考图同步 2 个场景',
      'storyboard scripts: 2 files updated; wardrobe entries updated: 1; shot references: 2 shots synced',
    ],
    // phrases and whole texts
    ['正在设计 EP03 服装', 'Designing wardrobe for EP03'],
    ['正在生成 小红 服装图', 'Generating wardrobe image for 小红'],
    ['正在生成 EP01_SC01', 'Generating EP01_SC01'],
    ['EP01_SC01 缺少音频文件，无法生成视频', 'EP01_SC01 is missing an audio file and cannot generate video'],
    ['读取失败：AI 返回内容不是有效 JSON', '读取失败: AI returned invalid JSON'],
    // the names of the workspace jobs that record their labels in Chinese
    ['补镜头视频生成', 'Clip Revision Generation'],
    ['去字幕 G03', 'Subtitle removal G03'],
    ['去字幕完成', 'Subtitles removed'],
    ['视频合成', 'Video Composition'],
    ['视频片段合成', 'Video Composition'],
    ['视频片段合成开始', 'Video Composition started'],
    ['', ''],
  ])('%s → %s', (chinese, english) => {
    expect(translateStatusText(chinese)).toBe(english);
  });
});

describe('project cancellation', () => {
  it('an empty id does nothing', () => {
    expect(requestProjectCancellation('  ')).toBeNull();
  });

  it('raises the version, stops the project’s jobs only, and announces it to listeners of that project', () => {
    const { registry, events } = recordingRegistry();
    const mine = registry.start({ ...job, projectId: 'ab-12' });
    const stopping = registry.start({ ...job, projectId: 'ab-12', actionId: 'group' });
    registry.cancel(stopping.key);
    const finished = registry.start({ ...job, projectId: 'ab-12', actionId: 'done' });
    finished.success('ok');
    const other = registry.start({ ...job, projectId: 'cd-34' });
    const heard: unknown[] = [];
    const stop = onProjectCancellation(' ab-12 ', (detail) => heard.push(detail));
    const stopOther = onProjectCancellation('cd-34', (detail) => heard.push(detail));
    const first = requestProjectCancellation(' ab-12 ', undefined, registry);
    const second = requestProjectCancellation('ab-12', '返回项目列表', registry);
    stop();
    stopOther();
    expect(first).toMatchObject({ projectId: 'ab-12', projectCode: 'AB12', reason: '项目窗口已关闭，已请求停止当前项目任务' });
    expect(second!.version).toBe(first!.version + 1);
    expect(heard).toEqual([first, second]);
    expect([mine, stopping, finished, other].map((h) => registry.get(h.key)!.status)).toEqual([
      'cancelled',
      'cancelled',
      'success',
      'running',
    ]);
    expect(registry.get(mine.key)!.logs.at(-1)!.message).toBe('项目窗口已关闭，已请求停止当前项目任务');
    expect(events.filter((event) => event.state === 'idle')).toHaveLength(2);
  });

  it('a watcher fires for cancellations after it was made, by id or by code', () => {
    const before = createProjectCancellationWatcher('wx-1');
    const byCode = createProjectCancellationWatcher('WX1');
    const elsewhere = createProjectCancellationWatcher('wx-2');
    requestProjectCancellation('wx-1');
    const after = createProjectCancellationWatcher('wx-1');
    expect([before(), byCode(), elsewhere(), after()]).toEqual([true, true, false, false]);
    requestProjectCancellation('wx-1');
    expect(after()).toBe(true);
    expect(createProjectCancellationWatcher('')()).toBe(false);
  });

  it('counts a cancellation event another part of the page dispatched itself', () => {
    const watcher = createProjectCancellationWatcher('ev-9');
    window.dispatchEvent(new CustomEvent(PROJECT_CANCELLATION_EVENT, { detail: { projectId: 'ev-9' } }));
    expect(watcher()).toBe(true);
  });

  it('ends a cloud wait of the project in this window at its next check', async () => {
    vi.useFakeTimers();
    installFakeShell().answer('app_log', true);
    const api = createFakeTaskApi();
    api.submit({ taskNo: 'T1', status: 'RUNNING' }).statuses({ status: 'RUNNING' });
    const service = new TaskService({ baseUrl: api.baseUrl, fetchImpl: api.fetch });
    let outcome: unknown;
    void service.submit_task_auto({ project_code: 'CL7', sleep_after_submit: 0, poll_interval: 2 }).then((record) => (outcome = record));
    await vi.advanceTimersByTimeAsync(3000);
    expect(outcome).toBeUndefined();
    requestProjectCancellation('cl-7');
    await vi.advanceTimersByTimeAsync(2000);
    expect(outcome).toMatchObject({ taskNo: 'T1', status: 'cancelled', errorMessage: '任务已被用户取消' });
    removeActiveRemoteTask('T1');
  });
});
