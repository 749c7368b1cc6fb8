// A fake of the cloud's task API for tests, in place of the page's fetch: it records every
// request (with the receiver fetch was called on and the time it was made) and answers from
// routes a test sets. Local files are served at the fake shell's local-file addresses.

export interface FakeRequest {
  method: string;
  url: string;
  /** Path and query below the API base, or the whole address for other hosts. */
  path: string;
  headers: Headers;
  /** JSON bodies parsed; form bodies as FormData; else the raw body. */
  body: unknown;
  receiver: unknown;
  at: number;
  signal?: AbortSignal | null;
}

export type FakeAnswer = Response | { status?: number; body?: unknown; headers?: Record<string, string> };
export type Responder = (request: FakeRequest, count: number) => FakeAnswer | Promise<FakeAnswer>;

interface Route {
  method: string;
  pattern: RegExp | string;
  responder: Responder;
  count: number;
}

export const LOCAL_FILE_PREFIX = 'http://asset.localhost/';

export function answer(body: unknown, status = 200, headers: Record<string, string> = {}): Response {
  const text = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
  return new Response(status === 204 ? null : text, { status, headers });
}

export function createFakeTaskApi(baseUrl = 'https://api.test') {
  const routes: Route[] = [];
  const requests: FakeRequest[] = [];
  const files = new Map<string, { bytes: Uint8Array; type: string }>();
  let uploads = 0;

  function route(method: string, pattern: RegExp | string, responder: Responder | FakeAnswer) {
    const fn: Responder = typeof responder === 'function' ? responder : () => responder;
    routes.unshift({ method, pattern, responder: fn, count: 0 });
    return api;
  }

  function toResponse(value: FakeAnswer): Response {
    if (value instanceof Response) return value;
    return answer(value.body, value.status ?? 200, value.headers ?? {});
  }

  async function fetchImpl(this: unknown, input: string, init: RequestInit = {}): Promise<Response> {
    const url = String(input);
    const method = (init.method ?? 'GET').toUpperCase();
    let body: unknown = init.body ?? null;
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body);
      } catch {
        // keep the text
      }
    }
    const request: FakeRequest = {
      method,
      url,
      path: url.startsWith(baseUrl) ? url.slice(baseUrl.length) : url,
      headers: new Headers(init.headers),
      body,
      receiver: this,
      at: Date.now(),
      signal: init.signal,
    };
    requests.push(request);
    if (init.signal?.aborted) throw init.signal.reason;
    if (url.startsWith(LOCAL_FILE_PREFIX)) {
      const file = files.get(decodeURIComponent(url.slice(LOCAL_FILE_PREFIX.length)));
      if (!file) return answer('not found', 404);
      return new Response(file.bytes as Uint8Array<ArrayBuffer>, { status: 200, headers: { 'content-type': file.type } });
    }
    for (const candidate of routes) {
      if (candidate.method !== method) continue;
      const matches = typeof candidate.pattern === 'string' ? candidate.pattern === request.path : candidate.pattern.test(request.path);
      if (!matches) continue;
      candidate.count += 1;
      return toResponse(await candidate.responder(request, candidate.count));
    }
    if (method === 'POST' && request.path.startsWith('/member/task/upload')) {
      const file = [...(body as FormData).values()].find((value): value is File => typeof value !== 'string');
      uploads += 1;
      return answer({ code: 200, data: { url: `https://files.test/${uploads}/${file?.name ?? 'file'}` } });
    }
    return answer({ code: 404, msg: `no route for ${method} ${request.path}` }, 404);
  }

  const api = {
    baseUrl,
    fetch: fetchImpl,
    requests,
    files,
    route,
    /** Serves a local file at its local-file address. */
    file(path: string, content: string | Uint8Array, type = 'application/octet-stream') {
      files.set(path, { bytes: typeof content === 'string' ? new TextEncoder().encode(content) : content, type });
      return api;
    },
    /** Submissions answer with this task record. */
    submit(record: Record<string, unknown> | Responder) {
      return route('POST', '/member/task/submit', typeof record === 'function' ? record : { body: { code: 200, data: record } });
    },
    /** Status reads answer with these records in turn (the last one repeats). */
    statuses(...records: Record<string, unknown>[]) {
      return route('GET', /^\/member\/task\/status\//, (_request, count) => ({
        body: { code: 200, data: records[Math.min(count, records.length) - 1] },
      }));
    },
    requestsTo(pattern: RegExp) {
      return requests.filter((request) => pattern.test(request.path));
    },
    submissions() {
      return requests.filter((request) => request.path === '/member/task/submit').map((request) => request.body as Record<string, unknown>);
    },
  };
  return api;
}

export type FakeTaskApi = ReturnType<typeof createFakeTaskApi>;
