import { urlForLog } from '../../lib/urlForLog';

// Small pieces of the task client's HTTP handling: timeouts, answer bodies and what of them
// reaches the log.

export const LOG_TARGET = 'frontend.task-service';

export type Fields = Record<string, unknown>;

export const isFields = (value: unknown): value is Fields => value !== null && typeof value === 'object' && !Array.isArray(value);

export const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, Math.max(0, ms)));

// An HTTP answer outside 2xx, with its status for callers that tell one failure from another.
export class TaskHttpError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly body: unknown,
  ) {
    super(message);
    this.name = 'TaskHttpError';
  }
}

// An abort signal that fires after the given seconds; none when the limit is not a finite
// positive number. The timer is cleared once the exchange is over.
export function timeoutSignal(seconds: unknown): { signal?: AbortSignal; clear(): void } {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return { clear: () => undefined };
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new DOMException('The operation timed out.', 'TimeoutError')), seconds * 1000);
  return { signal: controller.signal, clear: () => clearTimeout(timer) };
}

// An answer body: nothing for an empty one, JSON when it parses, else the text itself.
export function parseBody(text: string): unknown {
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function bodyText(body: unknown): string {
  if (body === null || body === undefined) return '';
  return typeof body === 'string' ? body : JSON.stringify(body);
}

export function messageOf(body: unknown): string {
  const msg = isFields(body) ? body.msg : undefined;
  return typeof msg === 'string' ? msg.trim() : '';
}

const ADDRESS = /^(?:[a-z][a-z0-9+.-]*:\/\/|data:|blob:)/i;

// A body as it may be logged: parsed when it is JSON text (so the log's redaction sees the
// credential keys), and every address in it cut to scheme, host and path, since result and
// upload addresses are often pre-signed.
export function bodyForLog(body: unknown): unknown {
  if (typeof body === 'string') {
    const parsed = parseBody(body);
    if (typeof parsed !== 'string') return bodyForLog(parsed);
    return ADDRESS.test(body.trim()) ? urlForLog(body) : body;
  }
  if (Array.isArray(body)) return body.map(bodyForLog);
  if (isFields(body)) return Object.fromEntries(Object.entries(body).map(([key, value]) => [key, bodyForLog(value)]));
  return body;
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '';
}

function firstPresent(source: Fields, keys: readonly string[]): unknown {
  for (const key of keys) if (present(source[key])) return source[key];
  return undefined;
}

// What a log reader looks for in an answer: the task it is about and how far it got.
export function responseSummary(path: string, body: unknown): Fields {
  const source = isFields(body) && isFields(body.data) ? body.data : isFields(body) ? body : {};
  let taskNo = firstPresent(source, ['taskNo', 'task_no', 'taskId', 'task_id']);
  if (!present(taskNo)) {
    const match = /\/member\/task\/status\/([^/?#]+)/.exec(path);
    if (match) {
      try {
        taskNo = decodeURIComponent(match[1]);
      } catch {
        taskNo = match[1];
      }
    }
  }
  const summary: Fields = {
    taskNo,
    taskId: source.id,
    taskCode: firstPresent(source, ['taskCode', 'task_code']),
    taskName: firstPresent(source, ['taskName', 'task_name']),
    taskStatus: source.status,
    taskProgress: source.progress,
  };
  return Object.fromEntries(Object.entries(summary).filter(([, value]) => present(value)));
}

// The last component of a local path, either separator.
export function lastPathComponent(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}
