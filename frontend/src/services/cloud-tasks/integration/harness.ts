/// <reference types="node" />
// What the integration tests of the task client run against: the real qv_fake_cloud program
// over loopback HTTP (its path in QUORVEL_FAKE_CLOUD), a page interface whose local-file
// addresses are served by a small loopback file server (as the shell serves them to a page),
// and ffprobe to look at the media the cloud answered with.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { createReadStream, mkdtempSync, realpathSync, rmSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, sep } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { installFakeShell, type FakeShell } from '../../../shell/testing';

export interface LoggedPart {
  name: string;
  fileName: string;
  contentType: string;
  size: number;
  md5: string;
  value?: string;
}

export interface LoggedRequest {
  seq: number;
  atMs: number;
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  json?: Record<string, unknown>;
  userMessage?: string;
  parts?: LoggedPart[];
}

export interface FakeTask {
  taskNo: string;
  statusReads: number;
  lastStatusReadAtMs: number | null;
  inputParams: Record<string, unknown>;
}

export interface FakeCloud {
  baseUrl: string;
  token: string;
  control(route: string, body?: unknown): Promise<unknown>;
  requests(path: string): Promise<LoggedRequest[]>;
  task(taskNo: string): Promise<FakeTask>;
  stop(): Promise<void>;
}

async function controlCall(baseUrl: string, method: string, route: string, body?: unknown): Promise<unknown> {
  const response = await fetch(`${baseUrl}/__fake/${route}`, {
    method,
    headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`control ${method} ${route}: ${response.status} ${text}`);
  return JSON.parse(text);
}

// Starts the program; it serves until its standard input closes.
export async function startFakeCloud(): Promise<FakeCloud> {
  const program = process.env.QUORVEL_FAKE_CLOUD;
  if (!program) throw new Error('QUORVEL_FAKE_CLOUD must name the qv_fake_cloud program (ctest sets it)');
  const child: ChildProcess = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise<number | null>((resolve) => child.once('exit', (code) => resolve(code)));
  const line = await Promise.race([
    new Promise<string>((resolve) => createInterface({ input: child.stdout! }).once('line', resolve)),
    exited.then((code) => Promise.reject(new Error(`qv_fake_cloud exited with ${code} before listening`))),
    new Promise<string>((_, reject) => setTimeout(() => reject(new Error('qv_fake_cloud did not start')), 10000)),
  ]);
  const baseUrl = line.replace(/^listening /, '').trim();
  const { token } = (await controlCall(baseUrl, 'GET', 'token')) as { token: string };
  return {
    baseUrl,
    token,
    control: (route, body = {}) => controlCall(baseUrl, 'POST', route, body),
    requests: async (path) => (await controlCall(baseUrl, 'GET', `requests?path=${encodeURIComponent(path)}`)) as LoggedRequest[],
    task: async (taskNo) => (await controlCall(baseUrl, 'GET', `tasks/${encodeURIComponent(taskNo)}`)) as FakeTask,
    async stop() {
      child.stdin?.end();
      const ended = await Promise.race([exited, new Promise((r) => setTimeout(() => r('late'), 5000))]);
      if (ended === 'late') child.kill('SIGTERM');
    },
  };
}

const CONTENT_TYPES: Record<string, string> = {
  '.png': 'image/png',
  '.mp4': 'video/mp4',
  '.wav': 'audio/wav',
  '.zip': 'application/zip',
  '.txt': 'text/plain',
};

export interface PageShell {
  shell: FakeShell;
  /** A fresh directory whose files the page may read. */
  dir: string;
  close(): Promise<void>;
}

// The page interface with local files served over loopback HTTP, only from `dir`.
export async function installPageShell(): Promise<PageShell> {
  const dir = realpathSync(mkdtempSync(join(tmpdir(), 'quorvel-task-int-')));
  const server: Server = createServer((req, res) => {
    let path = '';
    try {
      path = realpathSync(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname.slice(1)));
    } catch {
      path = '';
    }
    if (!path.startsWith(dir + sep) || !statSync(path).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': CONTENT_TYPES[extname(path)] ?? 'application/octet-stream' });
    createReadStream(path).pipe(res);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  const shell = installFakeShell().answer('app_log', true);
  shell.internals.convertFileSrc = (path: string) => `http://127.0.0.1:${port}/${encodeURIComponent(path)}`;
  return {
    shell,
    dir,
    async close() {
      shell.uninstall();
      await new Promise((resolve) => server.close(resolve));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export interface Probe {
  streams: { codec_type: string; codec_name: string; width?: number; height?: number; sample_rate?: string; channels?: number }[];
  format: { duration?: string; format_name: string };
}

export function ffprobe(path: string): Promise<Probe> {
  const program = process.env.QUORVEL_FFPROBE || 'ffprobe';
  const args = [
    '-v',
    'error',
    '-show_entries',
    'stream=codec_type,codec_name,width,height,sample_rate,channels:format=duration,format_name',
    '-of',
    'json',
    path,
  ];
  return new Promise((resolve, reject) =>
    execFile(program, args, (error, stdout, stderr) =>
      error ? reject(new Error(`${error.message} ${stderr}`)) : resolve(JSON.parse(stdout)),
    ),
  );
}

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The hooks every integration file needs: one fake cloud for the file, reset before each test,
// and a fresh page shell per test. Read `cloud` and `page` inside tests, after the hooks ran.
export function withFakeCloudAndPage(): { readonly cloud: FakeCloud; readonly page: PageShell } {
  const env = {} as { cloud: FakeCloud; page: PageShell };
  beforeAll(async () => {
    env.cloud = await startFakeCloud();
  });
  afterAll(async () => {
    await env.cloud?.stop();
  });
  beforeEach(async () => {
    await env.cloud.control('reset');
    env.page = await installPageShell();
  });
  afterEach(async () => {
    await env.page.close();
  });
  return env;
}
