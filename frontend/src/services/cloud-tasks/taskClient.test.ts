import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import {
  createTaskService,
  createThrottledTaskService,
  listActiveRemoteTasks,
  PROJECT_CANCELLATION_EVENT,
  registerActiveRemoteTask,
  removeActiveRemoteTask,
  TaskHttpError,
  TaskService,
  ThrottledTaskService,
  type TaskServiceOptions,
} from '.';
import { answer, createFakeTaskApi, type FakeTaskApi } from './testing/fakeTaskApi';

let shell: FakeShell;
let api: FakeTaskApi;

beforeEach(() => {
  shell = installFakeShell().answer('app_log', true);
  api = createFakeTaskApi();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  for (const task of listActiveRemoteTasks()) removeActiveRemoteTask(task.taskNo);
});

const client = (options: TaskServiceOptions = {}) =>
  new TaskService({ baseUrl: `${api.baseUrl}/`, authToken: 'tok-1', fetchImpl: api.fetch, ...options });

const logText = () =>
  shell
    .callsOf('app_log')
    .map((args) => String(args.message))
    .join('\n');

// Collects a promise's outcome so a test can look at it while fake time stands still.
function settle<T>(promise: Promise<T>) {
  const state: { value?: T; error?: unknown; done: boolean } = { done: false };
  promise.then(
    (value) => Object.assign(state, { value, done: true }),
    (error) => Object.assign(state, { error, done: true }),
  );
  return state;
}

const cancelProject = (projectId: string, projectCode: string) =>
  window.dispatchEvent(new CustomEvent(PROJECT_CANCELLATION_EVENT, { detail: { projectId, projectCode } }));

describe('requests', () => {
  it('sends the client headers and calls the transport on the global object', async () => {
    api.route('GET', '/ping', { body: { ok: 1 } });
    await expect(client().requestJson('GET', '/ping')).resolves.toEqual({ ok: 1 });
    const [request] = api.requests;
    expect(request.url).toBe('https://api.test/ping');
    expect(request.receiver).toBe(globalThis);
    expect(Object.fromEntries(request.headers)).toEqual({
      accept: '*/*',
      'content-type': 'application/json',
      'quorvel-client-version': '2.1.0.3',
      authorization: 'Bearer tok-1',
    });
  });

  it("uses the page's fetch, on the global object, when no transport is given", async () => {
    const receivers: unknown[] = [];
    vi.stubGlobal('fetch', function (this: unknown) {
      receivers.push(this);
      return Promise.resolve(answer({ data: 1 }));
    });
    await new TaskService({ baseUrl: 'https://api.test', authToken: null }).requestJson('GET', '/x');
    expect(receivers).toEqual([globalThis]);
  });

  it('keeps headers the caller set and sends no token without a session', () => {
    const headers = client({ authToken: null }).buildHeaders({ Accept: 'application/json', 'X-Extra': '1' });
    expect(headers.get('accept')).toBe('application/json');
    expect(headers.get('x-extra')).toBe('1');
    expect(headers.has('authorization')).toBe(false);
  });

  it.each([
    ['an empty body', '', null],
    ['a JSON body', '{"data":[1]}', { data: [1] }],
    ['a text body', 'plain words', 'plain words'],
  ])('reads %s', async (_name, body, expected) => {
    api.route('GET', '/b', answer(body));
    await expect(client().requestJson('GET', '/b')).resolves.toEqual(expected);
  });

  it('an HTTP 500 fails with status and body even when the body says code 200', async () => {
    api.route('POST', '/member/task/submit', { status: 500, body: { code: 200, msg: 'ok' } });
    const failure = client().submit_task_auto({ project_code: 'P1' });
    await expect(failure).rejects.toThrow('请求失败: POST /member/task/submit (500) {"code":200,"msg":"ok"}');
    await expect(failure).rejects.toBeInstanceOf(TaskHttpError);
  });

  it('aborts a request that outlasts the client timeout, and the abort reaches the caller unchanged', async () => {
    vi.useFakeTimers();
    api.route(
      'GET',
      '/slow',
      (request) => new Promise((_resolve, reject) => request.signal?.addEventListener('abort', () => reject(request.signal?.reason))),
    );
    const outcome = settle(client({ timeout: 3 }).requestJson('GET', '/slow'));
    await vi.advanceTimersByTimeAsync(2999);
    expect(outcome.done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((outcome.error as DOMException).name).toBe('TimeoutError');
  });

  it('logs bodies as parsed JSON: credential keys, the session token and address queries stay out', async () => {
    api.submit(() => ({
      body: {
        code: 200,
        token: 'answer-secret',
        data: {
          taskNo: 'T1',
          status: 'SUCCESS',
          executionMode: 'SYNC',
          resultUrl: 'https://cdn.test/a.png?X-Amz-Signature=SIGNATURE',
        },
      },
    }));
    await client().submit_task_auto({
      project_code: 'P1',
      input_params: { apiToken: 'input-secret', password: 'pw-secret', prompt: 'a cat' },
    });
    const logs = logText();
    expect(logs).toContain('[TaskService] HTTP request start');
    expect(logs).toContain('"prompt":"a cat"');
    expect(logs).toContain('https://cdn.test/a.png');
    expect(logs).toContain('"taskNo":"T1"');
    expect(logs).not.toMatch(/input-secret|pw-secret|answer-secret|SIGNATURE|tok-1/);
  });
});

describe('submit and wait', () => {
  it('submits the task body and waits until a terminal status, reporting every poll', async () => {
    vi.useFakeTimers();
    api.submit({ taskNo: 'T1', status: 'PENDING', projectCode: 'P1', taskCode: 'x', memberId: 7 });
    api.statuses({ status: 'RUNNING', progress: 40 }, { status: 'Succeeded', resultData: { text: 'ok' } });
    const progress: unknown[] = [];
    const submitted: unknown[] = [];
    const outcome = settle(
      client().submit_task_auto({
        project_code: 'P1',
        task_code: 'x',
        input_params: { a: 1 },
        files: ['https://f/1'],
        on_progress: (record) => void progress.push(record.status),
        on_submitted: (data) => void submitted.push(data.taskNo),
      }),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(listActiveRemoteTasks()).toEqual([{ taskNo: 'T1', projectCode: 'P1', taskCode: 'x', memberId: '7', submittedAt: Date.now() }]);
    await vi.runAllTimersAsync();
    expect(outcome.value).toMatchObject({ status: 'Succeeded' });
    expect(api.submissions()).toEqual([{ projectCode: 'P1', taskCode: 'x', files: ['https://f/1'], inputParams: { a: 1 } }]);
    expect(submitted).toEqual(['T1']);
    expect(progress).toEqual(['RUNNING', 'Succeeded']);
    expect(listActiveRemoteTasks()).toEqual([]);
  });

  it('a submit answer that is already successful is not registered as running', async () => {
    vi.useFakeTimers();
    api.submit({ taskNo: 'T1', status: 'SUCCESS' }).statuses({ status: 'SUCCESS' });
    const seen: unknown[] = [];
    const outcome = settle(client().submit_task_auto({ project_code: 'P1', on_submitted: () => void seen.push(listActiveRemoteTasks()) }));
    await vi.runAllTimersAsync();
    expect(seen).toEqual([[]]);
    expect(outcome.value).toMatchObject({ status: 'SUCCESS' });
  });

  it('a synchronous task (any case) is answered by the submission itself, without polling', async () => {
    api.submit({ taskNo: 'T1', status: 'RUNNING', executionMode: 'sync', resultData: 'r' });
    await expect(client().submit_task_auto({ project_code: 'P1' })).resolves.toMatchObject({ resultData: 'r' });
    expect(api.requestsTo(/status/)).toHaveLength(0);
    expect(api.submissions()[0]).toEqual({ projectCode: 'P1', taskCode: 'script', files: null, inputParams: {} });
  });

  it.each([
    ['an empty project code', { project_code: ' ' }, null, 'project_code 不能为空'],
    ['an answer without data, with its msg', { project_code: 'P' }, { code: 500, msg: '余额不足' }, '余额不足'],
    ['an answer without data or msg', { project_code: 'P' }, { code: 500 }, '任务提交失败'],
    ['an answer without taskNo', { project_code: 'P' }, { code: 200, data: { status: 'PENDING' } }, '响应中未找到 taskNo'],
  ])('fails on %s', async (_name, options, body, message) => {
    api.route('POST', '/member/task/submit', { body });
    await expect(client().submit_task_auto(options)).rejects.toThrow(message);
  });

  it("cancelling the project during the post-submit sleep answers 'cancelled' within 200 ms; other projects do not count", async () => {
    vi.useFakeTimers();
    api.submit({ taskNo: 'T2', status: 'RUNNING' }).statuses({ status: 'RUNNING' });
    const outcome = settle(client().submit_task_auto({ project_code: 'AB12CD', sleep_after_submit: 10 }));
    await vi.advanceTimersByTimeAsync(1000);
    cancelProject('other-project', 'OTHERPROJECT');
    await vi.advanceTimersByTimeAsync(400);
    expect(outcome.done).toBe(false);
    cancelProject('ab12-cd', 'AB12CD');
    await vi.advanceTimersByTimeAsync(200);
    expect(outcome.value).toEqual({
      projectCode: 'AB12CD',
      taskCode: 'script',
      taskNo: 'T2',
      status: 'cancelled',
      errorMessage: '任务已被用户取消',
    });
    expect(api.requestsTo(/status/)).toHaveLength(0);
  });

  it("the caller's cancellation check stops polling before the next status read", async () => {
    vi.useFakeTimers();
    api.submit({ taskNo: 'T3', status: 'RUNNING' }).statuses({ status: 'RUNNING' });
    let stop = false;
    const outcome = settle(
      client().submit_task_auto({ project_code: 'P', sleep_after_submit: 0, poll_interval: 2, check_cancelled_callback: async () => stop }),
    );
    await vi.advanceTimersByTimeAsync(1000);
    stop = true;
    await vi.advanceTimersByTimeAsync(1000);
    expect(outcome.value).toEqual({ taskNo: 'T3', status: 'cancelled', errorMessage: '任务已被用户取消' });
    expect(api.requestsTo(/status/)).toHaveLength(1);
  });

  it('a poll interval of 0 polls every 100 ms', async () => {
    vi.useFakeTimers();
    api.submit({ taskNo: 'T4', status: 'RUNNING' }).statuses({ status: 'RUNNING' }, { status: 'RUNNING' }, { status: 'done' });
    const outcome = settle(client().submit_task_auto({ project_code: 'P', poll_interval: 0, sleep_after_submit: 0 }));
    await vi.runAllTimersAsync();
    expect(outcome.value).toMatchObject({ status: 'done' });
    const times = api.requestsTo(/status/).map((request) => request.at);
    expect(times.slice(1).map((time, index) => time - times[index])).toEqual([100, 100]);
  });

  it("a positive timeout ends the wait as 'timeout' at its limit; the task stays registered as running remotely", async () => {
    vi.useFakeTimers();
    api.submit({ taskNo: 'T5', status: 'RUNNING' }).statuses({ status: 'RUNNING' });
    const start = Date.now();
    const outcome = settle(client().submit_task_auto({ project_code: 'P', task_code: 'c', timeout: 5 }));
    await vi.advanceTimersByTimeAsync(4999);
    expect(outcome.done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome.value).toEqual({ projectCode: 'P', taskCode: 'c', taskNo: 'T5', status: 'timeout', errorMessage: '任务超时' });
    expect(api.requestsTo(/status/).map((request) => request.at - start)).toEqual([2000, 4000]);
    expect(listActiveRemoteTasks().map((task) => task.taskNo)).toEqual(['T5']);
  });

  it('with prefer_backend_timeout the local limit is not applied', async () => {
    vi.useFakeTimers();
    api.submit({ taskNo: 'T6', status: 'RUNNING' }).statuses({ status: 'RUNNING' });
    const outcome = settle(client().submit_task_auto({ project_code: 'P', timeout: 5, prefer_backend_timeout: true }));
    await vi.advanceTimersByTimeAsync(20_000);
    expect(outcome.done).toBe(false);
    expect(api.requestsTo(/status/).length).toBeGreaterThan(5);
  });
});

describe('status reads and the running-task registry', () => {
  it('reads a status by its encoded number; terminal statuses leave the registry, running ones stay', async () => {
    registerActiveRemoteTask({ taskNo: 'A/1', submittedAt: 1 });
    api.statuses({ status: 'RUNNING' }, { status: ' FAILED ', errorMessage: 'boom' });
    const service = client();
    await service.get_task_status('A/1');
    expect(api.requests[0].path).toBe('/member/task/status/A%2F1');
    expect(listActiveRemoteTasks()).toHaveLength(1);
    await expect(service.get_task_status('A/1')).resolves.toMatchObject({ errorMessage: 'boom' });
    expect(listActiveRemoteTasks()).toEqual([]);
  });

  it('a status read answered 404 drops the entry and still fails; a 500 keeps it', async () => {
    registerActiveRemoteTask({ taskNo: 'GONE', submittedAt: 1 });
    registerActiveRemoteTask({ taskNo: 'BUSY', submittedAt: 2 });
    api.route('GET', '/member/task/status/GONE', { status: 404, body: { msg: 'not found' } });
    api.route('GET', '/member/task/status/BUSY', { status: 500, body: 'down' });
    const service = client();
    await expect(service.get_task_status('GONE')).rejects.toThrow('请求失败: GET /member/task/status/GONE (404) {"msg":"not found"}');
    await expect(service.get_task_status('BUSY')).rejects.toMatchObject({ status: 500 });
    expect(listActiveRemoteTasks().map((task) => task.taskNo)).toEqual(['BUSY']);
  });

  it.each([
    ['an empty number', '', null, 'task_id 不能为空'],
    ['an answer without data, with its msg', 'T', { code: 401, msg: '登录已过期' }, '登录已过期'],
    ['an answer without data or msg', 'T', { code: 200 }, '响应数据为空'],
  ])('fails on %s', async (_name, taskNo, body, message) => {
    api.route('GET', /^\/member\/task\/status\//, { body });
    await expect(client().get_task_status(taskNo)).rejects.toThrow(message);
  });

  it('keeps entries in memory and in local storage; storage wins and odd values still count', () => {
    registerActiveRemoteTask({ taskNo: 'T/1', projectCode: 'P', taskCode: 'c', submittedAt: 30 });
    registerActiveRemoteTask({ taskNo: 'MEM', submittedAt: 20 });
    const key = 'QuorVel Studio.active-remote-task.T%2F1';
    expect(JSON.parse(localStorage.getItem(key) ?? 'null')).toEqual({ taskNo: 'T/1', projectCode: 'P', taskCode: 'c', submittedAt: 30 });
    // Another window changed or wrote entries; one window's memory only has its own.
    localStorage.setItem(key, JSON.stringify({ taskNo: 'T/1', projectCode: 'FROM-STORAGE', submittedAt: 5 }));
    localStorage.removeItem('QuorVel Studio.active-remote-task.MEM');
    localStorage.setItem('QuorVel Studio.active-remote-task.BROKEN', 'not json');
    localStorage.setItem('QuorVel Studio.active-remote-task.LIST', '[1,2]');
    localStorage.setItem('unrelated.key', '{}');
    expect(listActiveRemoteTasks()).toEqual([
      { taskNo: 'BROKEN', submittedAt: 0 },
      { taskNo: 'LIST', submittedAt: 0 },
      { taskNo: 'T/1', projectCode: 'FROM-STORAGE', submittedAt: 5 },
      { taskNo: 'MEM', submittedAt: 20 },
    ]);
    removeActiveRemoteTask('T/1');
    expect(localStorage.getItem(key)).toBeNull();
    expect(listActiveRemoteTasks().map((task) => task.taskNo)).toEqual(['BROKEN', 'LIST', 'MEM']);
  });
});

describe('uploads', () => {
  it('reads the file through its local address and posts it as a multipart form with overwrite', async () => {
    api.file('/home/u/pic one.png', 'PNGDATA', 'image/png');
    const url = await client().upload_file(' /home/u/pic one.png ', 'image', 'refs/a b');
    expect(url).toBe('https://files.test/1/pic one.png');
    const [read, upload] = api.requests;
    expect(read.url).toBe('http://asset.localhost/%2Fhome%2Fu%2Fpic%20one.png');
    expect(upload.path).toBe('/member/task/upload?path=refs%2Fa%20b');
    expect(upload.headers.has('content-type')).toBe(false);
    expect(upload.headers.get('authorization')).toBe('Bearer tok-1');
    const form = upload.body as FormData;
    const file = form.get('image') as File;
    expect([file.name, file.type, file.size]).toEqual(['pic one.png', 'image/png', 7]);
    expect(form.get('overwrite')).toBe('true');
  });

  it('names a Windows path after its last component and types an untyped file as ZIP', async () => {
    api.file('C:\\logs\\bundle.bin', 'x', '');
    api.route('POST', /^\/member\/task\/upload/, { body: { data: { url: ' https://f/b ' } } });
    await expect(client().upload_file('C:\\logs\\bundle.bin')).resolves.toBe('https://f/b');
    const file = (api.requests[1].body as FormData).get('file') as File;
    expect([file.name, file.type]).toEqual(['bundle.bin', 'application/zip']);
    expect(api.requests[1].path).toBe('/member/task/upload?path=');
  });

  it.each([
    ['an empty path', '', undefined, 'file_path 不能为空'],
    ['a missing local file', '/nope.png', undefined, '读取本地文件失败: /nope.png'],
    ['an upload answer without url', '/a.png', { body: { code: 200, data: {} } }, '上传结果缺少 url: /a.png'],
    ['a failed upload', '/a.png', { status: 413, body: 'too large' }, '上传文件失败: /a.png (413) too large'],
  ])('fails on %s', async (_name, path, uploadAnswer, message) => {
    api.file('/a.png', 'a', 'image/png');
    if (uploadAnswer) api.route('POST', /^\/member\/task\/upload/, uploadAnswer);
    await expect(client().upload_file(path)).rejects.toThrow(message);
  });

  it.each([
    ['a relative path', 'refs/a.png'],
    ['a path climbing out with ".."', '/proj/../home/u/.ssh/id_rsa'],
    ['a drive path climbing out', 'C:\\proj\\..\\secret.txt'],
    ['a path with a control character', '/proj/a\u0001.png'],
  ])('reads no local file at %s: it fails as unreadable before any request', async (_name, path) => {
    api.file(path, 'secret').file(`${path}.zip`, 'secret');
    await expect(client().upload_file(path)).rejects.toThrow(`读取本地文件失败: ${path}`);
    await expect(client().upload_error_log('坏了', `${path}.zip`)).rejects.toThrow(`读取日志文件失败: ${path}.zip`);
    // Neither the local file nor the cloud was asked.
    expect(api.requests).toHaveLength(0);
  });

  it('names the path and the reason when the transport fails', async () => {
    const failing = new TaskService({ baseUrl: 'https://api.test', fetchImpl: () => Promise.reject(new TypeError('network down')) });
    await expect(failing.upload_file('/a.png')).rejects.toThrow('读取本地文件请求失败: /a.png：network down');
    const service = client({
      fetchImpl: (url, init) => (url.includes('/upload') ? Promise.reject(new TypeError('reset')) : api.fetch(url, init)),
    });
    api.file('/a.png', 'a');
    await expect(service.upload_file('/a.png')).rejects.toThrow('上传文件请求失败: /a.png：reset');
  });
});

describe('downloads', () => {
  it('makes retries + 1 attempts one second apart and answers null when all fail', async () => {
    vi.useFakeTimers();
    api.route('GET', 'https://cdn.test/v.mp4', { status: 503, body: '' });
    const outcome = settle(client().download_file('https://cdn.test/v.mp4', null, 3));
    await vi.runAllTimersAsync();
    expect(outcome.value).toBeNull();
    const times = api.requests.map((request) => request.at);
    expect(times.slice(1).map((time, index) => time - times[index])).toEqual([1000, 1000, 1000]);
    expect(logText()).toContain('[TaskService] download_file failed');
  });

  it('answers the bytes, or the address itself when given a save path (the native side saves it)', async () => {
    api.route('GET', 'https://cdn.test/a.bin', () => answer('abc'));
    const service = client();
    const bytes = await service.download_file('https://cdn.test/a.bin');
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(new TextDecoder().decode(bytes as Uint8Array)).toBe('abc');
    await expect(service.download_file(' https://cdn.test/a.bin ', 'assets/a.bin')).resolves.toBe('https://cdn.test/a.bin');
    await expect(service.download_file('  ')).rejects.toThrow('file_url 不能为空');
    await expect(service.download_file_by_id('id/7', 'x', 0)).resolves.toBeNull();
    expect(api.requests.at(-1)?.path).toBe('/member/task/download/id%2F7');
  });

  it.each([
    ['the API itself', 'https://api.test/v1/member/task/download/7', true],
    ['the base path itself', 'https://api.test/v1', true],
    ['another path on the API host', 'https://api.test/v10/file', false],
    ['outside the base path', 'https://api.test/other/file', false],
    ['a look-alike host', 'https://api.test.evil.example/v1/file', false],
    ['user information naming the API', 'https://api.test@evil.example/v1/file', false],
    ['another scheme', 'http://api.test/v1/file', false],
    ['another port', 'https://api.test:8443/v1/file', false],
    ['a storage host', 'https://cdn.test/v1/file', false],
  ])('the token goes only to the API (base https://api.test/v1): %s', async (_name, url, withToken) => {
    api.route('GET', /.*/, () => answer('x'));
    await client({ baseUrl: 'https://api.test/v1/' }).download_file(url, null, 0);
    expect(api.requests[0].headers.has('authorization')).toBe(withToken);
    expect(api.requests[0].headers.has('content-type')).toBe(false);
  });
});

describe('configuration values', () => {
  it.each([
    ['a JSON list text', '[1,2]', [1, 2]],
    ['a plain text', 'abc', 'abc'],
    ['an object', { a: 1 }, { a: 1 }],
    ['zero', 0, 0],
  ])('answers %s', async (_name, configValue, expected) => {
    api.route('GET', '/client/config/video%20models', { body: { code: 200, data: { configValue } } });
    await expect(client().get_config(' video models ')).resolves.toEqual(expected);
  });

  it.each([
    ['null', { code: 200, data: { configValue: null } }, '配置获取失败'],
    ['absent, with a msg', { code: 404, msg: '配置不存在' }, '配置不存在'],
  ])('fails when the value is %s', async (_name, body, message) => {
    api.route('GET', /^\/client\/config\//, { body });
    await expect(client()._get_config('k')).rejects.toThrow(message);
  });
});

describe('error-log upload', () => {
  it('posts the description and the archive; code 200 as number or text is success', async () => {
    api.file('/logs/QuorVel-error-log-20240101-101010.ZIP', 'PK', 'application/zip');
    api.route('POST', '/member/task/errorLog', (_request, count) => ({ body: { code: count === 1 ? 200 : '200' } }));
    const service = client();
    await expect(service.upload_error_log('导出失败', '/logs/QuorVel-error-log-20240101-101010.ZIP')).resolves.toBe(true);
    await expect(service.upload_error_log('again', '/logs/QuorVel-error-log-20240101-101010.ZIP')).resolves.toBe(true);
    const upload = api.requestsTo(/errorLog/)[0];
    const form = upload.body as FormData;
    expect(form.get('detail')).toBe('导出失败');
    expect((form.get('file') as File).name).toBe('QuorVel-error-log-20240101-101010.ZIP');
    expect(upload.headers.has('content-type')).toBe(false);
  });

  it.each([
    ['an empty description', ' ', '/l.zip', null, '错误描述不能为空'],
    ['an empty path', 'd', '', null, '日志文件路径不能为空'],
    ['a path that is no ZIP', 'd', '/l.tar.gz', null, '日志文件必须是ZIP格式'],
    ['an unreadable archive', 'd', '/missing.zip', null, '读取日志文件失败: /missing.zip'],
    ['an HTTP failure', 'd', '/l.zip', { status: 502, body: 'bad gateway' }, '上传错误日志失败: /l.zip (502) bad gateway'],
    ['another code, with its msg', 'd', '/l.zip', { body: { code: 500, msg: '文件过大' } }, '文件过大'],
    ['another code, without msg', 'd', '/l.zip', { body: { code: 500 } }, '上传失败，未知错误'],
  ])('fails on %s', async (_name, description, path, reply, message) => {
    api.file('/l.zip', 'PK');
    if (reply) api.route('POST', '/member/task/errorLog', reply);
    await expect(client().upload_error_log(description, path)).rejects.toThrow(message);
  });
});

describe('throttled client', () => {
  it('hands out request slots in arrival order, spaced by the minimum interval', async () => {
    vi.useFakeTimers();
    const throttled = new ThrottledTaskService({ baseUrl: api.baseUrl, fetchImpl: api.fetch });
    expect(throttled.min_request_interval).toBe(0.35);
    const start = Date.now();
    const granted: [number, number][] = [];
    const slots = [0, 1, 2].map((index) => throttled.wait_for_request_slot().then(() => void granted.push([index, Date.now() - start])));
    await vi.runAllTimersAsync();
    await Promise.all(slots);
    expect(granted).toEqual([
      [0, 0],
      [1, 350],
      [2, 700],
    ]);
  });

  it('a negative interval counts as none', async () => {
    expect(new ThrottledTaskService({ min_request_interval: -1 }).min_request_interval).toBe(0);
  });

  it('a cancelled caller fails with the cancellation text before any request', async () => {
    const throttled = new ThrottledTaskService({ baseUrl: api.baseUrl, fetchImpl: api.fetch, taskService: client() });
    await expect(
      throttled.submit_reference_chat_task({ project_code: 'P', content: 'x', task_type: 't', check_cancelled_callback: () => true }),
    ).rejects.toThrow('任务已被用户取消');
    expect(api.requests).toHaveLength(0);
  });

  it('a project cancelled while the caller waits for its slot fails once the slot is held', async () => {
    vi.useFakeTimers();
    const throttled = new ThrottledTaskService({
      baseUrl: api.baseUrl,
      fetchImpl: api.fetch,
      taskService: client(),
      min_request_interval: 5,
    });
    await throttled.wait_for_request_slot();
    const outcome = settle(throttled.image_auto_generate({ project_code: 'AB12', service_name: 'seedream', prompt: 'p' }));
    await vi.advanceTimersByTimeAsync(1000);
    cancelProject('ab-12', 'AB12');
    await vi.advanceTimersByTimeAsync(4000);
    expect((outcome.error as Error).message).toBe('任务已被用户取消');
    expect(api.requests).toHaveLength(0);
  });

  it('the chat shortcuts send their content as reference chat tasks under their own default codes', async () => {
    vi.useFakeTimers();
    api.submit({ taskNo: 'T', status: 'RUNNING' }).statuses({ status: 'SUCCESS', resultData: { content: '道具' } });
    const throttled = new ThrottledTaskService({ baseUrl: api.baseUrl, fetchImpl: api.fetch, taskService: client() });
    const outcome = settle(throttled.generate_assets_props({ project_code: 'P', content: '剧本', prefer_backend_timeout: true }));
    const chosen = settle(throttled.add_set({ project_code: 'P', content: '剧本', task_code: 'llm_add_set_en' }));
    await vi.runAllTimersAsync();
    expect(outcome.value).toBe('道具');
    expect(chosen.value).toBe('道具');
    expect(api.submissions().map((body) => body.taskCode)).toEqual(['prop_design', 'llm_add_set_en']);
  });
});

describe('factories', () => {
  beforeEach(() => {
    shell
      .answer('quorvel_auth_get_state', { token: 'session-token', userInfo: null })
      .answer('quorvel_get_base_url', 'https://cloud.test//')
      .answer('read_project_text_file', '{}');
  });

  it('fill the address, the session token and the project files from the native side; a new client each time', async () => {
    const first = await createTaskService();
    const second = await createTaskService();
    expect(first).not.toBe(second);
    expect([first.baseUrl, first.authToken]).toEqual(['https://cloud.test', 'session-token']);
    await first.projectFileStore?.readProjectTextFile('p1', 'asset_group.json');
    expect(shell.callsOf('read_project_text_file')).toEqual([{ projectId: 'p1', relativePath: 'asset_group.json' }]);
  });

  it('keep what the caller gave, an explicit null token included', async () => {
    const service = await createTaskService({ baseUrl: 'https://given.test', authToken: null });
    expect([service.baseUrl, service.authToken]).toEqual(['https://given.test', null]);
  });

  it('make a throttled client over a task client of the same options', async () => {
    const throttled = await createThrottledTaskService({ min_request_interval: 1 });
    expect(throttled.min_request_interval).toBe(1);
    expect(throttled.taskService).toBeInstanceOf(TaskService);
    expect([throttled.taskService.baseUrl, throttled.taskService.authToken]).toEqual(['https://cloud.test', 'session-token']);
  });
});
