// Leaving a workspace window stops the project's cloud work: a task of the real fake cloud that
// never ends is waited for through the task client; going back to the project list ends the wait
// at its next check, no status read reaches the cloud after that, and the job is "cancelled".
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TaskService, type TaskRecord } from '../../../services/cloud-tasks';
import { sleep, withFakeCloudAndPage } from '../../../services/cloud-tasks/integration/harness';
import {
  PROJECT_CANCELLATION_EVENT,
  projectCodeOf,
  WORKSPACE_STATUS_EVENT,
  workspaceTaskRegistry,
  type ProjectCancellationDetail,
  type WorkspaceStatusDetail,
} from '../../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { createWorkspaceStop } from '../shell/stop';

const env = withFakeCloudAndPage();

const PROJECT_ID = '7f3c-41aa-9d2e';
const LABEL = `project-workspace-${PROJECT_ID}`;
const REASON = '项目窗口已关闭，已请求停止当前项目任务';

// This page is the project's workspace window; the project list window is open beside it.
let shell: FakeShell | null = null;
function workspaceWindow(): FakeShell {
  shell = installFakeShell({ label: LABEL })
    .answer('app_log', true)
    .answer('plugin:window|unminimize', null)
    .answer('plugin:window|show', null)
    .answer('plugin:window|set_focus', null);
  shell.openWindow('main');
  return shell;
}

function collect<T>(event: string) {
  const seen: T[] = [];
  const listener = (e: Event) => void seen.push((e as CustomEvent<T>).detail);
  window.addEventListener(event, listener);
  return { seen, stop: () => window.removeEventListener(event, listener) };
}

afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe('back to the project list', () => {
  it('stops a never-ending cloud task of the project and closes the window', async () => {
    await env.cloud.control('rules', { taskCode: 'forever', never: true, progress: 40 });
    const page = workspaceWindow();
    const cancellations = collect<ProjectCancellationDetail>(PROJECT_CANCELLATION_EVENT);
    const statuses = collect<WorkspaceStatusDetail>(WORKSPACE_STATUS_EVENT);

    // A section's job, waiting for its cloud task the way every job does.
    const job = workspaceTaskRegistry.start({
      projectId: PROJECT_ID,
      sectionId: 'premium-pipeline-video-clips',
      actionId: 'video-clip-generation',
      label: '视频片段生成',
      startMessage: '视频片段生成开始',
    });
    let taskNo = '';
    let outcome: TaskRecord | null = null;
    const waiting = new TaskService({ baseUrl: env.cloud.baseUrl, authToken: env.cloud.token, timeout: 10 })
      .submit_task_auto({
        project_code: projectCodeOf(PROJECT_ID),
        task_code: 'forever',
        input_params: { type: 'other' },
        poll_interval: 0.1,
        sleep_after_submit: 0,
        on_submitted: (data) => {
          taskNo = String(data.taskNo);
          job.setBackendTaskNo(taskNo);
        },
      })
      .then((record) => (outcome = record));

    // However busy the machine, the task is being polled and still runs.
    await vi.waitFor(async () => expect(taskNo && (await env.cloud.task(taskNo)).statusReads).toBeGreaterThan(2), {
      timeout: 20000,
      interval: 100,
    });
    expect(outcome).toBeNull();
    expect(workspaceTaskRegistry.get(job.key)?.status).toBe('running');

    await createWorkspaceStop({ projectId: PROJECT_ID, reason: () => REASON }).backToList();

    await expect(waiting).resolves.toEqual({ taskNo, status: 'cancelled', errorMessage: '任务已被用户取消' });
    const reads = (await env.cloud.task(taskNo)).statusReads;
    await sleep(600);
    expect((await env.cloud.task(taskNo)).statusReads).toBe(reads);

    expect(workspaceTaskRegistry.get(job.key)).toMatchObject({ status: 'cancelled', cancelRequested: true });
    expect(cancellations.seen).toEqual([expect.objectContaining({ projectId: PROJECT_ID, projectCode: '7F3C41AA9D2E', reason: REASON })]);
    // The status bar is told the job is idle again.
    expect(statuses.seen.at(-1)).toMatchObject({ projectId: PROJECT_ID, taskKey: job.key, state: 'idle' });
    // The list came forward first, then this window closed.
    const steps = page.calls.map((c) => c.command).filter((c) => /unminimize|show|set_focus|close/.test(c));
    expect(steps).toEqual(['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus', 'plugin:window|close']);
    expect(page.callsOf('plugin:window|set_focus')).toEqual([{ label: 'main' }]);
    expect(page.window(LABEL)).toBeUndefined();

    cancellations.stop();
    statuses.stop();
  });
});
