import { isReadableLocalPath } from '../../lib/localFilePath';
import { thrownText } from '../../lib/thrownText';
import { urlForLog } from '../../lib/urlForLog';
import { convertFileSrc, pageHoldsStill } from '../../shell';
import { frontendLog } from '../native';
import { interfaceText } from '../../lib/interfaceLanguage';
import { registerActiveRemoteTask, removeActiveRemoteTask } from './activeTasks';
import { combinedCancelCheck, watchProjectCancellation, type CancelCheck } from './cancellation';
import {
  bodyForLog,
  bodyText,
  delay,
  isFields,
  lastPathComponent,
  LOG_TARGET,
  messageOf,
  parseBody,
  responseSummary,
  TaskHttpError,
  timeoutSignal,
} from './http';
import { taskServiceDefaults, type CancellationWatcher, type FetchLike, type ProjectFileStore, type TaskServiceOptions } from './options';
import { CANCELLED_MESSAGE, isTerminalStatus, TIMED_OUT_MESSAGE, type TaskRecord } from './status';

// The client of the cloud's task API: requests with the session's token, task submission and
// waiting, uploads of local files, downloads of results, client configuration values. It talks
// to the API straight from the page; nothing here goes through native commands except reading
// local files through the shell's local-file addresses.

export interface RequestOptions {
  body?: string | null;
  headers?: HeadersInit;
  /** Seconds; the client's limit when absent. */
  timeout?: number | null;
}

export type ProgressCallback = (record: TaskRecord) => unknown;

export interface WaitOptions {
  poll_interval?: number | null;
  on_progress?: ProgressCallback | null;
  check_cancelled_callback?: CancelCheck | null;
  /** Seconds the whole wait may take; no limit unless positive. */
  timeout?: number | null;
}

export interface SubmitTaskOptions extends WaitOptions {
  project_code: string;
  task_code?: string | null;
  input_params?: Record<string, unknown> | null;
  files?: string[] | null;
  sleep_after_submit?: number | null;
  /** The cloud's own limits govern: a `timeout` given beside it is not applied here. */
  prefer_backend_timeout?: boolean | null;
  on_submitted?: ((data: TaskRecord) => unknown) | null;
}

export interface LocalFileBytes {
  bytes: Uint8Array;
  contentType: string;
}

export interface UploadBytesOptions {
  file_path: string;
  file_bytes: Uint8Array;
  content_type?: string | null;
  field_name?: string | null;
  prefix?: string | null;
}

type Deadline = number | null;
type PauseOutcome = 'done' | 'cancelled' | 'timeout';

const log = {
  info: (message: string, payload?: unknown) => void frontendLog.info(message, payload, LOG_TARGET),
  warn: (message: string, payload?: unknown) => void frontendLog.warn(message, payload, LOG_TARGET),
  error: (message: string, payload?: unknown) => void frontendLog.error(message, payload, LOG_TARGET),
};

const textOf = (value: unknown): string => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');

const isPositive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

export class TaskServiceBase {
  readonly baseUrl: string;
  readonly authToken: string | null;
  readonly timeout: number;
  readonly pollInterval: number;
  readonly clientVersion: string;
  readonly projectFileStore: ProjectFileStore | null;
  readonly mediaDurationResolver: (path: string) => Promise<number>;
  protected readonly fetchImpl: FetchLike | undefined;
  protected readonly projectCancellationWatcher: (projectCode: string) => CancellationWatcher;

  constructor(options: TaskServiceOptions = {}) {
    const resolved = taskServiceDefaults(options);
    this.baseUrl = resolved.baseUrl;
    this.authToken = resolved.authToken;
    this.timeout = resolved.timeout;
    this.pollInterval = resolved.pollInterval;
    this.clientVersion = resolved.clientVersion;
    this.projectFileStore = resolved.projectFileStore;
    this.mediaDurationResolver = resolved.mediaDurationResolver;
    this.fetchImpl = resolved.fetchImpl;
    this.projectCancellationWatcher = options.projectCancellationWatcher ?? watchProjectCancellation;
  }

  // The options this client was made with, for a sibling client over the same session.
  get options(): TaskServiceOptions {
    return {
      baseUrl: this.baseUrl,
      authToken: this.authToken,
      timeout: this.timeout,
      pollInterval: this.pollInterval,
      clientVersion: this.clientVersion,
      projectFileStore: this.projectFileStore,
      mediaDurationResolver: this.mediaDurationResolver,
      fetchImpl: this.fetchImpl,
      projectCancellationWatcher: this.projectCancellationWatcher,
    };
  }

  // The page's fetch is looked up per call, so a transport installed later is used; it is
  // always called on the global object, as the browser requires of its own fetch. A page that
  // another tab took over holds still: it asks the cloud nothing more either.
  protected fetch(url: string, init: RequestInit): Promise<Response> {
    if (pageHoldsStill()) return new Promise<Response>(() => undefined);
    const impl = this.fetchImpl ?? globalThis.fetch;
    return impl.call(globalThis, url, init);
  }

  // Project cancellation seen by this window, or the caller's own check.
  projectCancelCheck(projectCode: string, callback?: CancelCheck | null) {
    const watcher = this.projectCancellationWatcher(projectCode);
    return { check: combinedCancelCheck(watcher, callback), dispose: () => watcher.dispose() };
  }

  buildHeaders(headers?: HeadersInit): Headers {
    const built = new Headers(headers);
    if (!built.has('Accept')) built.set('Accept', '*/*');
    if (!built.has('Content-Type')) built.set('Content-Type', 'application/json');
    built.set('Quorvel-Client-Version', this.clientVersion);
    if (this.authToken) built.set('Authorization', `Bearer ${this.authToken}`);
    return built;
  }

  // Headers of a multipart upload or a download: the body type is the transport's to set.
  protected headersWithoutContentType(): Headers {
    const headers = this.buildHeaders();
    headers.delete('Content-Type');
    return headers;
  }

  // Whether an address belongs to the task API itself: same origin as the base address and a
  // path inside the base path (at a "/" boundary). Results stored elsewhere never see the token.
  protected isApiAddress(url: string): boolean {
    try {
      const base = new URL(this.baseUrl);
      const target = new URL(url);
      if (!/^https?:$/.test(base.protocol) || target.origin !== base.origin) return false;
      const basePath = base.pathname.replace(/\/+$/, '');
      return basePath === '' || target.pathname === basePath || target.pathname.startsWith(`${basePath}/`);
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: an address that does not parse is not the task API's, so the token is not sent to it
      return false;
    }
  }

  async requestJson(method: string, path: string, options: RequestOptions = {}): Promise<unknown> {
    const url = this.baseUrl + path;
    const timeout = options.timeout ?? this.timeout;
    const endpoint = urlForLog(path);
    log.info('[TaskService] HTTP request start', {
      method,
      endpoint,
      url: urlForLog(url),
      body: bodyForLog(options.body ?? null),
      timeout,
    });
    const started = Date.now();
    const limit = timeoutSignal(timeout);
    let response: Response;
    let body: unknown;
    try {
      response = await this.fetch(url, {
        method,
        headers: this.buildHeaders(options.headers),
        body: options.body ?? undefined,
        signal: limit.signal,
      });
      body = parseBody(await response.text());
    } finally {
      limit.clear();
    }
    log.info('[TaskService] HTTP response received', {
      method,
      endpoint,
      url: urlForLog(url),
      ok: response.ok,
      status: response.status,
      statusText: response.statusText,
      elapsedMs: Date.now() - started,
      body: bodyForLog(body),
      ...responseSummary(path, body),
    });
    if (!response.ok) {
      throw new TaskHttpError(
        interfaceText(
          `请求失败: ${method} ${path} (${response.status}) ${bodyText(body)}`,
          `Request failed: ${method} ${path} (${response.status}) ${bodyText(body)}`,
        ).trim(),
        response.status,
        body,
      );
    }
    return body;
  }

  // ---- tasks ----

  async get_task_status(taskNo: string, options: { timeout?: number | null } = {}): Promise<TaskRecord> {
    const number = textOf(taskNo);
    if (!number) throw new Error('task_id 不能为空');
    let body: unknown;
    try {
      body = await this.requestJson('GET', `/member/task/status/${encodeURIComponent(number)}`, {
        timeout: options.timeout,
      });
    } catch (error) {
      // The cloud no longer knows the task: it runs nowhere, so it must not keep blocking
      // anything that waits for running tasks.
      if (error instanceof TaskHttpError && error.status === 404) removeActiveRemoteTask(number);
      throw error;
    }
    const data = isFields(body) ? body.data : undefined;
    if (!isFields(data)) throw new Error(messageOf(body) || interfaceText('响应数据为空', 'The response carries no data'));
    if (isTerminalStatus(data.status)) removeActiveRemoteTask(number);
    return data;
  }

  // Sleeps, looking at the cancellation check (and the deadline) at least every 200 ms.
  private async pauseWatching(ms: number, cancelled: CancelCheck, deadline: Deadline): Promise<PauseOutcome> {
    const end = Date.now() + ms;
    for (;;) {
      if (await cancelled()) return 'cancelled';
      const now = Date.now();
      if (deadline !== null && now >= deadline) return 'timeout';
      if (now >= end) return 'done';
      await delay(Math.min(200, end - now, deadline === null ? Infinity : deadline - now));
    }
  }

  private async waitUntilDone(
    taskNo: string,
    options: WaitOptions,
    cancelled: CancelCheck,
    deadline: Deadline,
    identity: Partial<TaskRecord>,
  ): Promise<TaskRecord> {
    const interval = options.poll_interval ?? this.pollInterval;
    const pauseMs = Math.max(Number.isFinite(interval) ? interval : this.pollInterval, 0.1) * 1000;
    for (;;) {
      if (await cancelled()) return { taskNo, status: 'cancelled', errorMessage: CANCELLED_MESSAGE };
      if (deadline !== null && Date.now() >= deadline) {
        return { ...identity, taskNo, status: 'timeout', errorMessage: TIMED_OUT_MESSAGE };
      }
      const record = await this.get_task_status(taskNo);
      await options.on_progress?.(record);
      if (isTerminalStatus(record.status)) return record;
      await delay(deadline === null ? pauseMs : Math.min(pauseMs, Math.max(0, deadline - Date.now())));
    }
  }

  // Polls until the task ends. Cancellation is an answer, not an error: a record with status
  // "cancelled". Without a positive `timeout` the wait has no limit of its own.
  wait_for_completion(taskNo: string, options: WaitOptions = {}): Promise<TaskRecord> {
    const cancelled: CancelCheck = async () => Boolean(await options.check_cancelled_callback?.());
    const deadline = isPositive(options.timeout) ? Date.now() + options.timeout * 1000 : null;
    return this.waitUntilDone(textOf(taskNo), options, cancelled, deadline, {});
  }

  async submit_task_auto(options: SubmitTaskOptions): Promise<TaskRecord> {
    const projectCode = textOf(options.project_code) ? String(options.project_code) : '';
    if (!projectCode) throw new Error('project_code 不能为空');
    const taskCode = options.task_code ?? 'script';
    const deadline = !options.prefer_backend_timeout && isPositive(options.timeout) ? Date.now() + options.timeout * 1000 : null;
    const cancellation = this.projectCancelCheck(projectCode, options.check_cancelled_callback);
    try {
      const body = await this.requestJson('POST', '/member/task/submit', {
        body: JSON.stringify({
          projectCode,
          taskCode,
          files: options.files ?? null,
          inputParams: options.input_params ?? {},
        }),
      });
      const data = isFields(body) ? body.data : undefined;
      if (!isFields(data)) throw new Error(messageOf(body) || interfaceText('任务提交失败', 'The task could not be submitted'));
      const record = data as TaskRecord;
      const taskNo = textOf(record.taskNo);
      if (!taskNo) throw new Error(interfaceText('响应中未找到 taskNo', 'The response carries no taskNo'));
      const identity = {
        projectCode: textOf(record.projectCode) || projectCode,
        taskCode: textOf(record.taskCode) || taskCode,
      };
      if (!isTerminalStatus(record.status)) {
        const memberId = record.memberId;
        registerActiveRemoteTask({
          taskNo,
          ...identity,
          ...(memberId !== undefined && memberId !== null && memberId !== '' ? { memberId: String(memberId) } : {}),
          submittedAt: Date.now(),
        });
      }
      await options.on_submitted?.(record);
      if (textOf(record.executionMode).toUpperCase() === 'SYNC') return record;

      const sleepSeconds = options.sleep_after_submit ?? 2;
      if (sleepSeconds > 0) {
        const outcome = await this.pauseWatching(sleepSeconds * 1000, cancellation.check, deadline);
        if (outcome === 'cancelled') return { ...identity, taskNo, status: 'cancelled', errorMessage: CANCELLED_MESSAGE };
        if (outcome === 'timeout') return { ...identity, taskNo, status: 'timeout', errorMessage: TIMED_OUT_MESSAGE };
      }
      return await this.waitUntilDone(taskNo, options, cancellation.check, deadline, identity);
    } finally {
      cancellation.dispose();
    }
  }

  // ---- files ----

  async upload_file(filePath: string, fieldName = 'file', prefix = ''): Promise<string> {
    const path = textOf(filePath);
    if (!path) throw new Error('file_path 不能为空');
    const { bytes, contentType } = await this.readLocalFileBytes(path);
    return this.uploadLocalFileBytes({
      file_path: path,
      file_bytes: bytes,
      content_type: contentType,
      field_name: fieldName,
      prefix,
    });
  }

  // A local file's bytes, read through the address at which the shell serves it to the page.
  // Paths come from project files and AI replies: only an absolute one without ".." is read,
  // anything else fails as an unreadable file before any request.
  async readLocalFileBytes(filePath: string): Promise<LocalFileBytes> {
    const path = textOf(filePath);
    if (!path) throw new Error('file_path 不能为空');
    if (!isReadableLocalPath(path)) throw new Error(interfaceText(`读取本地文件失败: ${path}`, `Could not read the local file: ${path}`));
    const limit = timeoutSignal(this.timeout);
    try {
      let response: Response;
      try {
        const url = convertFileSrc(path);
        log.info('[TaskService] upload local file read start', { filePath: path, url: urlForLog(url), timeout: this.timeout });
        response = await this.fetch(url, { method: 'GET', signal: limit.signal });
      } catch (error) {
        throw new Error(
          interfaceText(
            `读取本地文件请求失败: ${path}：${thrownText(error)}`,
            `The local file could not be requested: ${path}: ${thrownText(error)}`,
          ),
        );
      }
      const contentType = response.headers.get('content-type') ?? '';
      log.info('[TaskService] upload local file read response', {
        filePath: path,
        ok: response.ok,
        status: response.status,
        statusText: response.statusText,
        contentType,
      });
      if (!response.ok) throw new Error(interfaceText(`读取本地文件失败: ${path}`, `Could not read the local file: ${path}`));
      try {
        return { bytes: new Uint8Array(await response.arrayBuffer()), contentType };
      } catch (error) {
        throw new Error(
          interfaceText(
            `读取本地文件内容失败: ${path}：${thrownText(error)}`,
            `The local file's content could not be read: ${path}: ${thrownText(error)}`,
          ),
        );
      }
    } finally {
      limit.clear();
    }
  }

  async uploadLocalFileBytes(options: UploadBytesOptions): Promise<string> {
    const path = options.file_path;
    const field = options.field_name || 'file';
    const prefix = options.prefix ?? '';
    const fileName = lastPathComponent(path) || 'file';
    const form = new FormData();
    form.append(
      field,
      new Blob([options.file_bytes as Uint8Array<ArrayBuffer>], { type: options.content_type || 'application/zip' }),
      fileName,
    );
    form.append('overwrite', 'true');
    const url = `${this.baseUrl}/member/task/upload?path=${encodeURIComponent(prefix)}`;
    log.info('[TaskService] upload request start', {
      url: urlForLog(url),
      filePath: path,
      fileName,
      size: options.file_bytes.byteLength,
      field,
      prefix,
    });
    const started = Date.now();
    const limit = timeoutSignal(this.timeout);
    let response: Response;
    let body: unknown;
    try {
      try {
        response = await this.fetch(url, {
          method: 'POST',
          headers: this.headersWithoutContentType(),
          body: form,
          signal: limit.signal,
        });
      } catch (error) {
        throw new Error(
          interfaceText(`上传文件请求失败: ${path}：${thrownText(error)}`, `The upload request failed: ${path}: ${thrownText(error)}`),
        );
      }
      try {
        body = parseBody(await response.text());
      } catch (error) {
        throw new Error(
          interfaceText(
            `读取上传响应失败: ${path}：${thrownText(error)}`,
            `The upload response could not be read: ${path}: ${thrownText(error)}`,
          ),
        );
      }
    } finally {
      limit.clear();
    }
    log.info('[TaskService] upload response received', {
      url: urlForLog(url),
      filePath: path,
      ok: response.ok,
      status: response.status,
      statusText: response.statusText,
      elapsedMs: Date.now() - started,
      body: bodyForLog(body),
    });
    if (!response.ok)
      throw new Error(
        interfaceText(
          `上传文件失败: ${path} (${response.status}) ${bodyText(body)}`,
          `Upload failed: ${path} (${response.status}) ${bodyText(body)}`,
        ).trim(),
      );
    const data = isFields(body) ? body.data : undefined;
    const uploaded = isFields(data) && typeof data.url === 'string' ? data.url.trim() : '';
    if (!uploaded) throw new Error(interfaceText(`上传结果缺少 url: ${path}`, `The upload answer carries no url: ${path}`));
    return uploaded;
  }

  // Fetches a result. With a save path nothing is written here: the caller saves the returned
  // address into the project through the native download. Every failure is retried after 1 s;
  // null once all attempts failed.
  async download_file(fileUrl: string, savePath: string | null = null, retries = 3): Promise<Uint8Array | string | null> {
    const url = textOf(fileUrl);
    if (!url) throw new Error('file_url 不能为空');
    const attempts = Math.max(0, Math.floor(Number.isFinite(retries) ? retries : 3)) + 1;
    let failure = '';
    for (let attempt = 1; attempt <= attempts; attempt += 1) {
      const headers = this.headersWithoutContentType();
      if (!this.isApiAddress(url)) headers.delete('Authorization');
      const limit = timeoutSignal(this.timeout);
      try {
        const response = await this.fetch(url, { method: 'GET', headers, signal: limit.signal });
        if (!response.ok)
          throw new Error(
            interfaceText(
              `下载文件失败: ${urlForLog(url)} (${response.status})`,
              `Download failed: ${urlForLog(url)} (${response.status})`,
            ),
          );
        if (savePath) {
          await response.body?.cancel().catch(() => undefined);
          log.info('[TaskService] download_file returns the remote URL instead of writing the file', {
            url: urlForLog(url),
            savePath,
          });
          return url;
        }
        return new Uint8Array(await response.arrayBuffer());
      } catch (error) {
        failure = thrownText(error);
      } finally {
        limit.clear();
      }
      if (attempt < attempts) await delay(1000);
    }
    log.error('[TaskService] download_file failed', { url: urlForLog(url), attempts, error: failure });
    // eslint-disable-next-line quorvel/no-failure-as-value -- passed on: null is this call's answer once every attempt failed (logged with the last failure); its caller stops on it
    return null;
  }

  download_file_by_id(fileId: string, savePath: string | null = null, retries = 3) {
    return this.download_file(`${this.baseUrl}/member/task/download/${encodeURIComponent(textOf(fileId))}`, savePath, retries);
  }

  // ---- configuration ----

  async get_config(configKey: string): Promise<unknown> {
    const body = await this.requestJson('GET', `/client/config/${encodeURIComponent(textOf(configKey))}`);
    const data = isFields(body) ? body.data : undefined;
    const value = isFields(data) ? data.configValue : undefined;
    if (value === undefined || value === null)
      throw new Error(messageOf(body) || interfaceText('配置获取失败', 'The configuration could not be fetched'));
    if (typeof value !== 'string') return value;
    try {
      return JSON.parse(value);
    } catch {
      return value;
    }
  }

  _get_config(configKey: string): Promise<unknown> {
    return this.get_config(configKey);
  }

  // ---- multipart posts beyond uploads ----

  protected async postForm(path: string, form: FormData, timeout: number): Promise<{ response: Response; body: unknown }> {
    const limit = timeoutSignal(timeout);
    try {
      const response = await this.fetch(this.baseUrl + path, {
        method: 'POST',
        headers: this.headersWithoutContentType(),
        body: form,
        signal: limit.signal,
      });
      return { response, body: parseBody(await response.text()) };
    } finally {
      limit.clear();
    }
  }

  protected logWarning(message: string, payload?: unknown): void {
    log.warn(message, payload);
  }
}
