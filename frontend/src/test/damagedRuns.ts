import { describe, expect, it } from 'vitest';
import type { Project } from '../services/projects';
import { projectFileNotThere } from '../services/projects/notThere';
import type { FakeShell } from '../shell/testing';

// Test support: the damaged-input table. Every run (a press that writes, deletes or moves project
// files or sends a cloud task) gets rows; a row names the files and folders the run decides from,
// and the table damages each in turn before the page loads:
//   not-json    the file is there and does not parse;
//   unreadable  the file is there and reading it fails as a link loop does;
//   unlisted    the folder is there and listing it fails;
// then the run must send no task, write, delete or move nothing, and name the file or folder in
// what it tells the user. A fourth case changes the input on disk after the page loaded
// (`changed`), and the run must act on what is on disk then.

export type Damage = 'not-json' | 'unreadable' | 'unlisted' | 'changed';

export interface ProjectCall {
  name: string;
  args: unknown[];
}

/** Store calls that change the project's files. */
const CHANGING = new Set(['writeProjectTextFile', 'deleteProjectFiles', 'moveProjectFile', 'copyLocalFileToProject', 'downloadFile']);

export const PROJECT_DIR = '/p/demo';

/** A project's files in memory behind every file function of the project store, with damage on demand. */
export interface DamageableProject {
  project: Project;
  files: Record<string, string>;
  /** Paths whose read fails as a link loop does. */
  unreadable: Set<string>;
  /** Folders whose listing fails. */
  unlisted: Set<string>;
  calls: ProjectCall[];
  /** The calls that changed files since `from` (an index into `calls`). */
  changes(from?: number): ProjectCall[];
  get(projectId: string): Promise<Project | null>;
  listProjectFiles(projectId: string, relativeDir: string, extension?: string): Promise<string[]>;
  listProjectTextFiles(projectId: string, relativeDir: string): Promise<string[]>;
  listProjectDirectories(projectId: string, relativeDir: string): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string, options?: { replaceDamaged?: boolean }): Promise<boolean>;
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<number>;
  moveProjectFile(projectId: string, sourceRelativePath: string, targetRelativePath: string): Promise<boolean>;
  copyLocalFileToProject(projectId: string, sourceFilePath: string, relativePath: string): Promise<string>;
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
  buildAbsoluteProjectPath(projectPath: string, relativePath: string): string;
}

const trimDir = (dir: string) => dir.replace(/\/+$/, '');

function entriesIn(files: Record<string, string>, dir: string): { files: string[]; dirs: string[] } {
  const prefix = trimDir(dir) === '' ? '' : `${trimDir(dir)}/`;
  const names = new Set<string>();
  const dirs = new Set<string>();
  for (const path of Object.keys(files)) {
    if (!path.startsWith(prefix)) continue;
    const rest = path.slice(prefix.length);
    const slash = rest.indexOf('/');
    if (slash < 0) names.add(rest);
    else dirs.add(rest.slice(0, slash));
  }
  const sorted = (set: Set<string>) => [...set].sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase()));
  return { files: sorted(names), dirs: sorted(dirs) };
}

export const linkLoopError = (relativePath: string) =>
  new Error(`读取项目文件失败: ${PROJECT_DIR}/${relativePath}: Too many levels of symbolic links (os error 40)`);
export const unlistedError = (relativeDir: string) =>
  new Error(`列出项目目录失败: ${PROJECT_DIR}/${trimDir(relativeDir)}: Permission denied (os error 13)`);

export function damageableProject(initial: Record<string, string> = {}, project: Partial<Project> = {}): DamageableProject {
  const files: Record<string, string> = { ...initial };
  const calls: ProjectCall[] = [];
  const unreadable = new Set<string>();
  const unlisted = new Set<string>();
  const record = (name: string, args: unknown[]) => calls.push({ name, args });
  const full = {
    id: 'p',
    projectName: 'demo',
    projectPath: PROJECT_DIR,
    videoResolution: { width: 1280, height: 720, aspectRatio: '16:9' },
    ...project,
  } as Project;
  const checkListing = (dir: string) => {
    if (unlisted.has(trimDir(dir))) throw unlistedError(dir);
  };
  return {
    project: full,
    files,
    unreadable,
    unlisted,
    calls,
    changes: (from = 0) => calls.slice(from).filter((call) => CHANGING.has(call.name)),
    async get() {
      return full;
    },
    async listProjectFiles(projectId, relativeDir, extension) {
      record('listProjectFiles', [projectId, relativeDir, extension]);
      checkListing(relativeDir);
      const names = entriesIn(files, relativeDir).files;
      return extension ? names.filter((n) => n.toLowerCase().endsWith(`.${extension.replace(/^\./, '').toLowerCase()}`)) : names;
    },
    async listProjectTextFiles(projectId, relativeDir) {
      record('listProjectTextFiles', [projectId, relativeDir]);
      checkListing(relativeDir);
      return entriesIn(files, relativeDir).files.filter((n) => n.toLowerCase().endsWith('.txt'));
    },
    async listProjectDirectories(projectId, relativeDir) {
      record('listProjectDirectories', [projectId, relativeDir]);
      checkListing(relativeDir);
      return entriesIn(files, relativeDir).dirs;
    },
    async readProjectTextFile(projectId, relativePath) {
      record('readProjectTextFile', [projectId, relativePath]);
      if (unreadable.has(relativePath)) throw linkLoopError(relativePath);
      const text = files[relativePath];
      if (text === undefined) throw projectFileNotThere(relativePath);
      return text;
    },
    async writeProjectTextFile(projectId, relativePath, content, options) {
      record('writeProjectTextFile', options ? [projectId, relativePath, content, options] : [projectId, relativePath, content]);
      files[relativePath] = content;
      unreadable.delete(relativePath);
      return true;
    },
    async deleteProjectFiles(projectId, relativePaths) {
      record('deleteProjectFiles', [projectId, relativePaths]);
      let count = 0;
      for (const path of relativePaths) {
        if (path in files) {
          delete files[path];
          count += 1;
        }
      }
      return count;
    },
    async moveProjectFile(projectId, sourceRelativePath, targetRelativePath) {
      record('moveProjectFile', [projectId, sourceRelativePath, targetRelativePath]);
      if (!(sourceRelativePath in files)) throw projectFileNotThere(sourceRelativePath);
      files[targetRelativePath] = files[sourceRelativePath];
      delete files[sourceRelativePath];
      return true;
    },
    async copyLocalFileToProject(projectId, sourceFilePath, relativePath) {
      record('copyLocalFileToProject', [projectId, sourceFilePath, relativePath]);
      files[relativePath] = `copy of ${sourceFilePath}`;
      return `${PROJECT_DIR}/${relativePath}`;
    },
    async downloadFile(projectId, relativePath, url) {
      record('downloadFile', [projectId, relativePath, url]);
      files[relativePath] = `downloaded ${url}`;
      return `${PROJECT_DIR}/${relativePath}`;
    },
    buildAbsoluteProjectPath: (projectPath, relativePath) => `${trimDir(projectPath)}/${relativePath.replace(/^\/+/, '')}`,
  };
}

/**
 * Answers the project store's commands on a fake shell from `project`, for runs that reach the
 * store through the shell rather than a store handed to them.
 */
export function serveProject(shell: FakeShell, project: DamageableProject): FakeShell {
  const id = (args: Record<string, unknown>) => String(args.projectId ?? project.project.id);
  const text = (value: unknown) => String(value ?? '');
  return shell
    .answer('get_project', () => project.project)
    .answer('list_project_files', (a) => project.listProjectFiles(id(a), text(a.relativeDir), a.extension as string | undefined))
    .answer('list_project_text_files', (a) => project.listProjectTextFiles(id(a), text(a.relativeDir)))
    .answer('list_project_directories', (a) => project.listProjectDirectories(id(a), text(a.relativeDir)))
    .answer('read_project_text_file', (a) => project.readProjectTextFile(id(a), text(a.relativePath)))
    .answer('write_project_text_file', (a) =>
      project.writeProjectTextFile(id(a), text(a.relativePath), text(a.content), a.replaceDamaged ? { replaceDamaged: true } : undefined),
    )
    .answer('delete_project_files', (a) => project.deleteProjectFiles(id(a), (a.relativePaths as string[]) ?? []))
    .answer('move_project_file', (a) => project.moveProjectFile(id(a), text(a.sourceRelativePath), text(a.targetRelativePath)))
    .answer('copy_local_file_to_project', (a) => project.copyLocalFileToProject(id(a), text(a.sourceFilePath), text(a.relativePath)))
    .answer('download_project_file', (a) => project.downloadFile(id(a), text(a.relativePath), text(a.url)));
}

/** A file or folder a run decides from. */
export interface DecidedInput<Env> {
  path: string;
  /** A folder the run lists (damaged as `unlisted`); else a file (`not-json` when it ends in .json, `unreadable`). */
  folder?: boolean;
  /**
   * The change made on disk after the page loaded, and the check that the run acted on it (what
   * it sent or wrote shows the new content, not the page's). Required unless `skip.changed` says why.
   */
  changed?: { apply(project: DamageableProject): void; used(env: Env, project: DamageableProject): void | Promise<void> };
  /** Damage kinds that do not apply to this input, each with the reason. */
  skip?: Partial<Record<Damage, string>>;
}

export interface DamagedRunRow<Env = never> {
  /** The catalogued run (an action id, or the id of a run that does not enter the registry). */
  run: string;
  /** What the row presses, as a test name. */
  name: string;
  /** The project's files before the page loads. */
  files: Record<string, string>;
  decidesFrom: DecidedInput<Env>[];
  /** The run's world on the project: the fake shell, the fake task service, the hook or flow. */
  setup(project: DamageableProject): Env | Promise<Env>;
  /** What the page loads before the button is pressed. */
  load?(env: Env): void | Promise<void>;
  /** Presses the button: the entry the button calls. Resolves when the run has ended. */
  press(env: Env): void | Promise<void>;
  /** Everything the run told the user (toasts, status lines, error texts), as one text. */
  told(env: Env): string | Promise<string>;
  /** Cloud tasks the run sent. */
  sent(env: Env): number;
  teardown?(env: Env): void | Promise<void>;
}

/** A row of any run's world, as a family's table lists them. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- each row has its own world; the table only passes it back
export type AnyDamagedRunRow = DamagedRunRow<any>;

export const NOT_JSON = '{"damaged": [1, 2';

const baseName = (path: string) => path.slice(path.lastIndexOf('/', path.length - 2) + 1).replace(/\/$/, '');

function damagesOf<Env>(input: DecidedInput<Env>): Damage[] {
  const kinds: Damage[] = input.folder
    ? ['unlisted', 'changed']
    : input.path.toLowerCase().endsWith('.json')
      ? ['not-json', 'unreadable', 'changed']
      : ['unreadable', 'changed'];
  return kinds.filter((kind) => !input.skip?.[kind]);
}

function damage(project: DamageableProject, input: DecidedInput<unknown>, kind: Damage) {
  if (kind === 'not-json') project.files[input.path] = NOT_JSON;
  if (kind === 'unreadable') {
    project.files[input.path] ??= '{}';
    project.unreadable.add(input.path);
  }
  if (kind === 'unlisted') project.unlisted.add(trimDir(input.path));
}

/** Runs one row under one damage of one input; exported for the table's own test. */
export async function driveDamaged<Env>(row: DamagedRunRow<Env>, input: DecidedInput<Env>, kind: Damage): Promise<void> {
  const project = damageableProject(row.files);
  if (kind !== 'changed') damage(project, input, kind);
  const env = await row.setup(project);
  try {
    await row.load?.(env);
    const from = project.calls.length;
    if (kind === 'changed') {
      if (!input.changed) throw new Error(`${row.name}: ${input.path} has no change on disk to make`);
      input.changed.apply(project);
      await row.press(env);
      await input.changed.used(env, project);
      return;
    }
    await row.press(env);
    const told = await row.told(env);
    expect(row.sent(env), `${row.name}: cloud tasks sent with ${input.path} ${kind}`).toBe(0);
    expect(
      project.changes(from).map((call) => `${call.name} ${JSON.stringify(call.args[1])}`),
      `${row.name}: files changed with ${input.path} ${kind}`,
    ).toEqual([]);
    const named = told.includes(trimDir(input.path)) || told.includes(baseName(input.path));
    expect(named, `${row.name}: the run names ${input.path} (${kind}); it told: ${told || '(nothing)'}`).toBe(true);
  } finally {
    await row.teardown?.(env);
  }
}

/** The table of one family: each row × each input it decides from × each damage that applies. */
export function describeDamagedRuns(family: string, rows: readonly AnyDamagedRunRow[]): void {
  describe(`${family}: runs against damaged inputs`, () => {
    for (const row of rows) {
      const cases = row.decidesFrom.flatMap((input) => damagesOf(input).map((kind) => [input, kind] as const));
      it.each(cases.map(([input, kind]) => ({ input, kind, label: `${input.path} ${kind}` })))(
        `${row.name} — $label`,
        ({ input, kind }) => driveDamaged(row, input, kind),
        30_000,
      );
    }
  });
}
