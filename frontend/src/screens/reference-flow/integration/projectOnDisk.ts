/// <reference types="node" />
// The reference-image sections against the real fake cloud: one project whose folder is the page
// shell's directory, behind the native project commands the sections call (read, write, list,
// download, delete), a session that points the task client at the fake cloud, and the voice
// library command fetched from the fake cloud as the native side does.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { TaskService } from '../../../services/cloud-tasks';
import type { FakeCloud, PageShell } from '../../../services/cloud-tasks/integration/harness';
import { projectFileNotThere, type Project } from '../../../services/projects';

export const PROJECT_ID = 'ab12-cd34';

/** A project path inside the folder; a path that leaves it is refused, as the native side does. */
function inside(root: string, relativePath: unknown): string {
  const path = join(root, String(relativePath));
  if (relative(root, path).startsWith('..') || !path.startsWith(root + sep)) throw new Error(`路径越界: ${String(relativePath)}`);
  return path;
}

export interface DiskProject {
  project: Project;
  root: string;
  write(relativePath: string, content: string | Uint8Array): void;
  read(relativePath: string): string;
  exists(relativePath: string): boolean;
  list(relativeDir: string): string[];
  /** A task client on the fake cloud, polling quickly. */
  client(): TaskService;
}

export function diskProject(cloud: FakeCloud, page: PageShell, fields: Partial<Project> = {}): DiskProject {
  const root = page.dir;
  const project = {
    id: PROJECT_ID,
    projectName: '演示',
    projectType: 'reference-image',
    projectMode: '剧情模式',
    scriptLanguage: 'zh',
    videoResolution: { width: 1280, height: 720, aspectRatio: '16:9' },
    projectPath: root,
    ...fields,
  } as Project;
  const list = (relativeDir: unknown, extension?: unknown) => {
    const dir = inside(root, relativeDir);
    if (!existsSync(dir)) return [];
    const ext = typeof extension === 'string' && extension ? `.${extension.replace(/^\.+/, '').toLowerCase()}` : '';
    return readdirSync(dir)
      .filter((name) => statSync(join(dir, name)).isFile() && (!ext || name.toLowerCase().endsWith(ext)))
      .sort();
  };
  const write = (relativePath: string, content: string | Uint8Array) => {
    const path = inside(root, relativePath);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, content);
  };
  page.shell
    .answer('quorvel_get_base_url', cloud.baseUrl)
    .answer('quorvel_auth_get_state', { token: cloud.token, userInfo: null })
    .answer('get_project', () => project)
    .answer('list_project_files', (args) => list(args.relativeDir, args.extension))
    .answer('list_project_text_files', (args) => list(args.relativeDir, 'txt'))
    .answer('read_project_text_file', (args) => {
      const path = inside(root, args.relativePath);
      if (!existsSync(path)) throw projectFileNotThere(String(args.relativePath));
      return readFileSync(path, 'utf8');
    })
    .answer('write_project_text_file', (args) => {
      write(String(args.relativePath), String(args.content));
      return true;
    })
    .answer('copy_local_file_to_project', (args) => {
      write(String(args.relativePath), readFileSync(String(args.sourceFilePath)));
      return inside(root, args.relativePath);
    })
    .answer('delete_project_files', (args) => {
      let removed = 0;
      for (const path of args.relativePaths as string[]) {
        const absolute = inside(root, path);
        if (existsSync(absolute)) {
          rmSync(absolute);
          removed += 1;
        }
      }
      return removed;
    })
    // A download lands whole or not at all.
    .answer('download_project_file', async (args) => {
      const response = await fetch(String(args.url));
      if (!response.ok) throw new Error(`下载文件失败: HTTP ${response.status}`);
      const path = inside(root, args.relativePath);
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(`${path}.part`, new Uint8Array(await response.arrayBuffer()));
      renameSync(`${path}.part`, path);
      return path;
    })
    .answer('quorvel_member_get_voices', async (args) => {
      const response = await fetch(`${cloud.baseUrl}/member/voice/list?languageCode=${encodeURIComponent(String(args.languageCode))}`, {
        headers: { Authorization: `Bearer ${cloud.token}` },
      });
      const body = (await response.json().catch(() => null)) as { code?: number; msg?: string; data?: unknown } | null;
      if (!response.ok || body?.code !== 200) throw new Error(body?.msg || `HTTP ${response.status}`);
      return Array.isArray(body.data) ? body.data : [];
    });
  return {
    project,
    root,
    write,
    read: (relativePath) => readFileSync(inside(root, relativePath), 'utf8'),
    exists: (relativePath) => existsSync(inside(root, relativePath)),
    list: (relativeDir) => list(relativeDir),
    client: () => new TaskService({ baseUrl: `${cloud.baseUrl}/`, authToken: cloud.token, timeout: 20, pollInterval: 0.1 }),
  };
}

const ffmpegProgram = () => (process.env.QUORVEL_FFMPEG_DIR ? join(process.env.QUORVEL_FFMPEG_DIR, 'ffmpeg') : 'ffmpeg');

/** Runs FFmpeg with these arguments, writing `output` (its folder made first). */
export function ffmpeg(output: string, ...args: string[]): Promise<void> {
  mkdirSync(dirname(output), { recursive: true });
  return new Promise((resolve, reject) =>
    execFile(ffmpegProgram(), ['-hide_banner', '-loglevel', 'error', '-y', ...args, output], (error, _out, stderr) =>
      error ? reject(new Error(`${error.message} ${stderr}`)) : resolve(),
    ),
  );
}

/** A small still picture. */
export const makePicture = (path: string) => ffmpeg(path, '-f', 'lavfi', '-i', 'testsrc=s=64x48', '-frames:v', '1');

/** A one-second clip with sound. */
export const makeClip = (path: string) =>
  ffmpeg(
    path,
    '-f',
    'lavfi',
    '-i',
    'testsrc=s=64x48:d=1:r=10',
    '-f',
    'lavfi',
    '-i',
    'sine=frequency=440:duration=1',
    '-shortest',
    '-c:v',
    'libx264',
    '-pix_fmt',
    'yuv420p',
    '-c:a',
    'aac',
  );

/** The first frame of a clip as a picture, as the native media function extracts it. */
export const extractFirstFrame = async (video: string, output?: string | null) => {
  const target = output ?? video.replace(/\.[^.]+$/, '.jpg');
  await ffmpeg(target, '-i', video, '-frames:v', '1');
  return target;
};

/** Waits until `check` holds, asking the fake cloud again and again (never a fixed time). */
export async function until<T>(read: () => Promise<T>, check: (value: T) => boolean): Promise<T> {
  for (;;) {
    const value = await read();
    if (check(value)) return value;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}
