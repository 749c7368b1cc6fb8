// The task client when the real fake cloud misbehaves: server errors, an answer slower than the
// request limit, malformed bodies, an expired or missing token, a task that never ends and is
// cancelled, results on another host (no token sent there), and the throttled client's spacing.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { listActiveRemoteTasks, TaskHttpError, TaskService, ThrottledTaskService, type TaskServiceOptions } from '..';
import { sleep, withFakeCloudAndPage } from './harness';

const env = withFakeCloudAndPage();

const options = (extra: TaskServiceOptions = {}): TaskServiceOptions => ({
  baseUrl: env.cloud.baseUrl,
  authToken: env.cloud.token,
  timeout: 10,
  ...extra,
});
const client = (extra: TaskServiceOptions = {}) => new TaskService(options(extra));
const quick = { project_code: 'P1', poll_interval: 0.1, sleep_after_submit: 0 };
const submitTask = (service: TaskService, extra: Record<string, unknown> = {}) =>
  service.submit_task_auto({ ...quick, task_code: 'plain', input_params: { type: 'other' }, ...extra });

describe('failing answers', () => {
  it('reports a server error with its status and body, then works once the fault is spent', async () => {
    await env.cloud.control('faults', { method: 'POST', path: '/member/task/submit', status: 502, times: 1 });
    const failure = await submitTask(client()).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(TaskHttpError);
    expect((failure as TaskHttpError).status).toBe(502);
    expect((failure as Error).message).toBe(
      '请求失败: POST /member/task/submit (502) {"code":502,"msg":"fake cloud fault 502","data":null}',
    );
    await expect(submitTask(client())).resolves.toMatchObject({ status: 'SUCCESS' });
  });

  it('gives up on an answer slower than the request limit', async () => {
    await env.cloud.control('faults', { path: '/member/task/status/*', delayMs: 3000, times: 1 });
    const started = Date.now();
    const error = await submitTask(client({ timeout: 0.5 })).catch((e: unknown) => e);
    expect((error as Error).name).toBe('TimeoutError');
    // It gave up before the slow answer came.
    expect(Date.now() - started).toBeLessThan(3000);
    // The slow read was the only one; the task itself is fine.
    const [submit] = await env.cloud.requests('/member/task/submit');
    expect(submit).toBeDefined();
    expect(await env.cloud.requests('/member/task/status/*')).toHaveLength(1);
  });

  it.each([
    ['not_json', '/member/task/submit', '任务提交失败'],
    ['data_null', '/member/task/submit', 'ok'],
    ['no_task_no', '/member/task/submit', '响应中未找到 taskNo'],
  ])('rejects a malformed submit answer (%s)', async (malformed, path, message) => {
    await env.cloud.control('faults', { path, malformed });
    await expect(submitTask(client())).rejects.toThrow(new RegExp(`^${message}$`));
  });

  it('rejects an upload answer without an address and a status answer without data', async () => {
    const file = join(env.page.dir, 'a.png');
    writeFileSync(file, 'png');
    await env.cloud.control('faults', [
      { path: '/member/task/upload', malformed: 'no_url' },
      { path: '/member/task/status/*', malformed: 'data_null' },
    ]);
    await expect(client().upload_file(file)).rejects.toThrow(`上传结果缺少 url: ${file}`);
    await expect(client().get_task_status('T1')).rejects.toThrow(/^ok$/);
  });

  it('fails with the cloud text on an expired token and without a token', async () => {
    await env.cloud.control('faults', { path: '/member/task/submit', status: 401 });
    await expect(submitTask(client())).rejects.toThrow('(401) {"code":401,"msg":"expired token","data":null}');
    await expect(submitTask(client({ authToken: null }))).rejects.toThrow('(401)');
    await expect(submitTask(client({ authToken: 'not-from-this-cloud' }))).rejects.toThrow('(401)');
  });

  it('reports a failed task with its own text', async () => {
    await env.cloud.control('rules', {
      type: 'bailian_video',
      reads: 0,
      status: 'FAILED',
      errorMessage: 'The input image contains real person',
    });
    await expect(
      client().wan_video_generate_video({ ...quick, prompt: 'p', image_path: 'https://example.com/a.png', duration_seconds: 1 }),
    ).rejects.toThrow('The input image contains real person');
  });
});

describe('waiting', () => {
  it('stops reading the status of a never-ending task once cancelled', async () => {
    await env.cloud.control('rules', { taskCode: 'forever', never: true, progress: 10 });
    let cancelled = false;
    let taskNo = '';
    const progress: number[] = [];
    const waiting = client().submit_task_auto({
      ...quick,
      task_code: 'forever',
      on_submitted: (data) => {
        taskNo = String(data.taskNo);
      },
      on_progress: (record) => void progress.push(Number(record.progress)),
      check_cancelled_callback: () => cancelled,
    });
    // However busy the machine, the client is polling before it is cancelled.
    await vi.waitFor(async () => expect((await env.cloud.task(taskNo)).statusReads).toBeGreaterThan(2), {
      timeout: 20000,
      interval: 100,
    });
    expect(listActiveRemoteTasks().map((t) => t.taskNo)).toContain(taskNo);
    cancelled = true;
    await expect(waiting).resolves.toEqual({ taskNo, status: 'cancelled', errorMessage: '任务已被用户取消' });
    const reads = (await env.cloud.task(taskNo)).statusReads;
    expect(reads).toBeGreaterThan(2);
    expect(progress.every((p) => p === 10)).toBe(true);
    await sleep(500);
    expect((await env.cloud.task(taskNo)).statusReads).toBe(reads);
  });

  it('sends no token to results on another host', async () => {
    await env.cloud.control('rules', { type: 'nano_image', otherHost: true, times: 1 });
    const service = client();
    const url = await service.image_auto_generate({ ...quick, service_name: 'nano_image', prompt: 'p', width: 32, height: 32 });
    const other = env.cloud.baseUrl.replace('127.0.0.1', 'localhost');
    expect(url.startsWith(`${other}/files/`)).toBe(true);
    expect(await service.download_file(url)).toBeInstanceOf(Uint8Array);
    const own = await service.image_auto_generate({ ...quick, service_name: 'nano_image', prompt: 'q', width: 32, height: 32 });
    await service.download_file(own);
    const fetched = await env.cloud.requests('/files/*');
    expect(fetched.map((r) => r.headers.authorization ?? null)).toEqual([null, `Bearer ${env.cloud.token}`]);
  });

  it('answers every throttled caller once, on the real transport', async () => {
    await env.cloud.control('rules', { type: 'chat', sync: true, result: { text: '好的' } });
    // The spacing and the order of the slots are proven on a fake clock beside the client; here
    // the slots must hold up on real requests: every caller answered, each submit sent once. The
    // order the server reads them in is not the client's to keep: on a busy machine a request
    // sent first can reach it second.
    const throttled = new ThrottledTaskService({ ...options(), min_request_interval: 0.05 });
    const replies = await Promise.all(
      ['a', 'b', 'c'].map((content) => throttled.generate_assets_characters({ project_code: 'P1', content })),
    );
    expect(replies).toEqual(['好的', '好的', '好的']);
    const submits = await env.cloud.requests('/member/task/submit');
    expect(submits.map((r) => r.userMessage).sort()).toEqual(['a', 'b', 'c']);
  });
});
