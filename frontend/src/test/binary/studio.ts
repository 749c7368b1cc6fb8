/// <reference types="node" />
// The real studio program under the page's own modules, without a browser: the program (its path
// in QUORVEL_STUDIO) is started in the loopback bridge in a temporary home, and the page
// interface the page modules call is installed on the global object with an `invoke` that posts
// each command to the bridge's IPC route with the run's token and the bridge's origin. So a
// page module's native commands run for real: project files, FFmpeg, the file system.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll } from 'vitest';
import type { ShellInternals } from '../../shell/internals';
import { projectStore, type Project, type ProjectInput } from '../../services/projects';

export interface InvokeCall {
  command: string;
  args: Record<string, unknown>;
}

export interface Studio {
  /** The page address the program printed: origin, window key and token. */
  url: URL;
  origin: string;
  windowKey: string;
  token: string;
  /** The program's temporary home (also its test home: projects are made under it). */
  home: string;
  /** A native command through the bridge; rejects with the failure text as the page would see it. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  stop(): Promise<void>;
}

// The environment that points the program at its temporary home and away from any network.
function homeEnvironment(home: string): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    LANG: 'C.UTF-8',
    QUORVEL_API_BASE_URL: 'http://127.0.0.1:9',
    QUORVEL_UPDATER_ENDPOINT: 'http://127.0.0.1:9/version.json',
    QUORVEL_TEST_HOME: home,
  };
  mkdirSync(join(home, '.config'), { recursive: true });
  return env;
}

function firstLine(child: ChildProcess, timeoutMs: number): Promise<string> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the studio printed no address')), timeoutMs);
    createInterface({ input: child.stdout! }).once('line', (line) => {
      clearTimeout(timer);
      resolve(line);
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`the studio exited before printing its address (${code ?? signal})`));
    });
  });
}

/** One POST to the bridge on a connection of its own (the bridge closes idle ones). */
function post(url: URL, origin: string, body: string): Promise<{ status: number; text: string }> {
  return new Promise((resolve, reject) => {
    const req = request(
      url,
      {
        method: 'POST',
        agent: false,
        headers: {
          Origin: origin,
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(body),
        },
      },
      (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (chunk: Buffer) => chunks.push(chunk));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, text: Buffer.concat(chunks).toString('utf8') }));
        res.on('error', reject);
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

/** Starts the program named by QUORVEL_STUDIO in the bridge, in a fresh temporary home. */
export async function startStudio(program = process.env.QUORVEL_STUDIO): Promise<Studio> {
  if (!program) throw new Error('QUORVEL_STUDIO must name the studio program (ctest sets it)');
  const home = mkdtempSync(join(tmpdir(), 'quorvel-binary-'));
  const child = spawn(program, ['--bridge'], { env: homeEnvironment(home), stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  let url: URL;
  try {
    url = new URL((await firstLine(child, 30000)).trim());
  } catch (error) {
    if (child.exitCode === null) child.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
    throw error;
  }
  const token = url.searchParams.get('token') ?? '';
  const windowKey = /^\/w\/([^/]+)\//.exec(url.pathname)?.[1] ?? '';
  if (!token || !windowKey) throw new Error(`unexpected studio address: ${url.href}`);
  const origin = url.origin;

  async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const target = new URL(`/w/${windowKey}/ipc/${encodeURIComponent(command)}`, origin);
    target.searchParams.set('token', token);
    const { status, text } = await post(target, origin, JSON.stringify(args));
    if (status === 200) return JSON.parse(text) as T;
    let failure: unknown = text;
    try {
      failure = JSON.parse(text);
    } catch {
      // not JSON: the text itself
    }
    if (status === 400 && typeof failure === 'string') throw failure;
    throw new Error(`${command}: HTTP ${status} ${text}`);
  }

  return {
    url,
    origin,
    windowKey,
    token,
    home,
    invoke,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const ended = await Promise.race([exited.then(() => true), new Promise<boolean>((r) => setTimeout(() => r(false), 10000))]);
        if (!ended) child.kill('SIGKILL');
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export interface StudioPage {
  /** Every command the page modules sent, in order. */
  readonly calls: InvokeCall[];
  callsOf(command: string): Record<string, unknown>[];
  uninstall(): void;
}

/** Installs the page interface on the global object, its invokes going to the studio. */
export function installStudioShell(studio: Studio): StudioPage {
  const calls: InvokeCall[] = [];
  const internals: ShellInternals = {
    invoke: (command, args = {}) => {
      calls.push({ command, args });
      return studio.invoke(command, args);
    },
    convertFileSrc: (path) => `${studio.origin}/asset/${encodeURIComponent(path)}`,
    metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main', windowLabel: 'main' } },
  };
  const global = globalThis as unknown as { window?: Record<string, unknown> };
  const hadWindow = global.window !== undefined;
  const page = (global.window ??= {});
  page.__QUORVEL_INTERNALS__ = internals;
  return {
    calls,
    callsOf: (command) => calls.filter((call) => call.command === command).map((call) => call.args),
    uninstall() {
      delete page.__QUORVEL_INTERNALS__;
      if (!hadWindow) delete global.window;
    },
  };
}

/** The project form's usual choices. */
export const PROJECT_INPUT: ProjectInput = {
  projectName: 'binary',
  projectType: '精品流程--流水线模式',
  projectMode: '剧情模式',
  videoResolution: { name: '1280_720', width: 1280, height: 720, aspectRatio: '16:9', description: '横屏16:9' },
  style: { name: 'Ink', description: '', imgUrl: null, bgColor: null, imgPath: null },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
};

export interface StudioRun {
  studio: Studio;
  page: StudioPage;
  /** A new project made through the project store. */
  createProject(name: string): Promise<Project>;
}

/**
 * One studio for the test file: started before its tests with the page interface installed,
 * stopped after them. Its fields are there once `beforeAll` has run.
 */
export function withStudio(): StudioRun {
  const run = {} as StudioRun;
  beforeAll(async () => {
    run.studio = await startStudio();
    run.page = installStudioShell(run.studio);
    run.createProject = (name) => projectStore.create({ ...PROJECT_INPUT, projectName: name });
  });
  afterAll(async () => {
    run.page?.uninstall();
    await run.studio?.stop();
  });
  return run;
}
