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
// (`changed`), and the run must act on what is on disk then. A run that reads a file, does its long
// work (a cloud task, a download) and writes the file again gets a fifth (`between-read-and-write`):
// the file is changed elsewhere after the run's read, and the run must read it again at write time
// and leave it as it is naming it, or write on top of it (the `changed` case adds this on its own
// where it sees the run read, work on and write). A run that decides
// from no file proves it: pressed with every file and folder of the project damaged, it reads none
// and changes none that was there, and still does its work.

export type Damage = 'not-json' | 'unreadable' | 'unlisted' | 'changed' | 'between-read-and-write';

export interface ProjectCall {
  name: string;
  args: unknown[];
}

/** Store calls that change the project's files. */
const CHANGING = new Set(['writeProjectTextFile', 'deleteProjectFiles', 'moveProjectFile', 'copyLocalFileToProject', 'downloadFile']);
/** Store calls that read the project's files or folders. */
const READING = new Set(['readProjectTextFile', 'listProjectFiles', 'listProjectTextFiles', 'listProjectDirectories']);
/** Store calls that bring in a file made elsewhere: the long work a run waits for. */
const FETCHING = new Set(['copyLocalFileToProject', 'downloadFile']);

/** The project paths a store call touches. */
function pathsOf(call: ProjectCall): string[] {
  if (call.name === 'deleteProjectFiles') return (call.args[1] as string[]) ?? [];
  if (call.name === 'moveProjectFile') return [String(call.args[1]), String(call.args[2])];
  if (call.name === 'copyLocalFileToProject') return [String(call.args[2])];
  return [String(call.args[1] ?? '')];
}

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

export const unwritableError = (relativePath: string) =>
  new Error(`写入项目文本文件失败: ${PROJECT_DIR}/${relativePath}: Too many levels of symbolic links (os error 40)`);
export const damagedJsonRefusal = (relativePath: string) => new Error(`项目文件 ${relativePath} 已存在但不是有效的 JSON，未被覆盖`);

function holdsJsonOrNothing(text: string): boolean {
  if (text.trim() === '') return true;
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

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
    // As the native store does: a `.json` file that is there and does not parse is not written
    // over, unless asked to replace it, and then its bytes are kept beside it first.
    async writeProjectTextFile(projectId, relativePath, content, options) {
      record('writeProjectTextFile', options ? [projectId, relativePath, content, options] : [projectId, relativePath, content]);
      if (unreadable.has(relativePath)) throw unwritableError(relativePath);
      const before = files[relativePath];
      let kept: string | null = null;
      if (relativePath.toLowerCase().endsWith('.json') && before !== undefined && !holdsJsonOrNothing(before)) {
        if (!options?.replaceDamaged) throw damagedJsonRefusal(relativePath);
        kept = `${relativePath}.damaged`;
        files[kept] = before;
      }
      files[relativePath] = content;
      // The answer is the kept copy's path then, as the store's own type says; the stores that only write read it as true.
      return (kept ?? true) as boolean;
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
  /**
   * The run reads this file, does its long work (sends a cloud task, downloads or copies a file in)
   * and then writes the file again: it gets the `between-read-and-write` case of its own. Without
   * it, the `changed` case runs that damage too when it sees the run read, work on and write the
   * file; an input whose change is skipped says it here.
   */
  readThenWrite?: boolean;
  /** Damage kinds that do not apply to this input, each with the reason. */
  skip?: Partial<Record<Damage, string>>;
}

/**
 * What a run that decides from no file of the project does all the same, and why it reads none.
 * `did` checks the work (the task it sent with what the user gave, the new file it stored); it
 * must fail when nothing was pressed, or it proves nothing.
 */
export interface ReadsNone<Env> {
  why: string;
  did(env: Env, project: DamageableProject): void | Promise<void>;
}

export interface DamagedRunRow<Env = never> {
  /** The catalogued run (an action id, or the id of a run that does not enter the registry). */
  run: string;
  /** What the row presses, as a test name. */
  name: string;
  /** The project's files before the page loads. */
  files: Record<string, string>;
  decidesFrom: DecidedInput<Env>[];
  /** For a run that decides from no file of the project; its row is pressed with all of them damaged. */
  readsNone?: ReadsNone<Env>;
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

const isJson = (path: string) => path.toLowerCase().endsWith('.json');

function damagesOf<Env>(input: DecidedInput<Env>): Damage[] {
  const kinds: Damage[] = input.folder
    ? ['unlisted', 'changed']
    : isJson(input.path)
      ? ['not-json', 'unreadable', 'changed']
      : ['unreadable', 'changed'];
  if (!input.folder && input.readThenWrite) kinds.push('between-read-and-write');
  return kinds.filter((kind) => !input.skip?.[kind]);
}

/** The cases of one row: each input it decides from × each damage that applies. */
export function casesOf<Env>(row: DamagedRunRow<Env>): { input: DecidedInput<Env>; kind: Damage }[] {
  return row.decidesFrom.flatMap((input) => damagesOf(input).map((kind) => ({ input, kind })));
}

/** A row without a press, or whose press does nothing (`() => {}`): it proves nothing of its run. */
export function isPlaceholder(row: AnyDamagedRunRow): boolean {
  if (typeof row.press !== 'function') return true;
  const body = row.press.toString().replace(/\s+/g, '');
  return /^(async)?(\(\w*\)|\w+)=>(\{\}|undefined|void0|\{return;?\})$/.test(body) || /^(async)?press\(\w*\)\{\}$/.test(body);
}

function damage(project: DamageableProject, input: DecidedInput<unknown>, kind: Damage) {
  if (kind === 'not-json') project.files[input.path] = NOT_JSON;
  if (kind === 'unreadable') {
    project.files[input.path] ??= '{}';
    project.unreadable.add(input.path);
  }
  if (kind === 'unlisted') project.unlisted.add(trimDir(input.path));
}

/** The line a file that is not JSON gains when changed elsewhere while the run ran. */
export const CHANGED_ELSEWHERE = 'changed elsewhere while the run ran';

/** The file as another program leaves it between the run's read and its write: JSON no longer parses, other text gains a line. */
const changedElsewhere = (path: string, before: string) => (isJson(path) ? NOT_JSON : `${before}\n${CHANGED_ELSEWHERE}`);

interface BetweenReadAndWrite {
  /** The run wrote, deleted or moved the file after long work that followed its read. */
  readonly written: boolean;
  /** What the file held once changed between the run's read and its write. */
  readonly changed: string | null;
  /** The calls that changed the file after that. */
  readonly after: ProjectCall[];
}

/**
 * Watches one file of the project from each read of it: once the run has done long work since (a
 * cloud task sent, a file downloaded or copied in), the next read or change of the file finds it
 * changed elsewhere when `changeIt` is set. A write that follows its read at once, with nothing
 * in between, is a read at write time.
 */
function watchBetweenReadAndWrite(project: DamageableProject, path: string, sent: () => number, changeIt: boolean): BetweenReadAndWrite {
  const state = { written: false, changed: null as string | null, after: [] as ProjectCall[] };
  let read: { sent: number; fetched: boolean } | null = null;
  let long = false;
  const longSinceRead = () => read !== null && (read.fetched || sent() > read.sent);
  const beforeTouch = () => {
    if (!longSinceRead()) return;
    long = true;
    if (!changeIt || state.changed !== null) return;
    state.changed = changedElsewhere(path, project.files[path] ?? '');
    project.files[path] = state.changed;
    project.unreadable.delete(path);
  };
  const wrap = <K extends keyof DamageableProject>(name: K, after: (args: unknown[]) => void) => {
    const original = project[name] as (...args: unknown[]) => Promise<unknown>;
    (project as unknown as Record<string, unknown>)[name] = async (...args: unknown[]) => {
      const call = { name, args };
      const touches = pathsOf(call).includes(path);
      if (touches) {
        beforeTouch();
        if (CHANGING.has(name) && state.changed !== null) state.after.push(call);
      } else if (read && FETCHING.has(name)) read.fetched = true;
      const result = await original(...args);
      after(args);
      if (touches && CHANGING.has(name)) {
        if (long) state.written = true;
        read = null;
        long = false;
      }
      return result;
    };
  };
  wrap('readProjectTextFile', (args) => {
    if (String(args[1]) === path && read === null) read = { sent: sent(), fetched: false };
  });
  for (const name of CHANGING) wrap(name as keyof DamageableProject, () => {});
  return state;
}

/** Runs one row under one damage of one input; exported for the table's own test. */
export async function driveDamaged<Env>(
  row: DamagedRunRow<Env>,
  input: DecidedInput<Env>,
  kind: Damage,
  /** The change on disk made before the press as well (the run the `changed` case saw). */
  alsoChanged = false,
): Promise<void> {
  const project = damageableProject(row.files);
  if (kind !== 'changed' && kind !== 'between-read-and-write') damage(project, input, kind);
  // The watch is set before the world is made, which may keep the store's functions; the world's
  // count of tasks is read once there is one.
  const made: { env?: Env } = {};
  const sent = () => (made.env === undefined ? 0 : row.sent(made.env));
  const watched = input.folder ? null : watchBetweenReadAndWrite(project, input.path, sent, kind === 'between-read-and-write');
  const env = (made.env = await row.setup(project));
  let between = false;
  try {
    await row.load?.(env);
    const from = project.calls.length;
    if (kind === 'changed') {
      if (!input.changed) throw new Error(`${row.name}: ${input.path} has no change on disk to make`);
      input.changed.apply(project);
      await row.press(env);
      await input.changed.used(env, project);
      // A run seen reading the file, working on and writing it again has the file changed between
      // the two as well, unless the input has a case of its own for it.
      between = Boolean(watched?.written && !input.readThenWrite && !input.skip?.['between-read-and-write']);
      return;
    }
    if (kind === 'between-read-and-write') {
      if (alsoChanged) input.changed?.apply(project);
      await row.press(env);
      const changed = watched?.changed ?? null;
      if (changed === null) throw new Error(`${row.name}: the run did no long work between reading ${input.path} and writing it`);
      // Read again at write time, a file that no longer parses is not written (unless the user
      // asked to replace it, which keeps its bytes), and a changed text is written on top of.
      const over = (watched?.after ?? []).filter(
        (call) =>
          !(call.name === 'writeProjectTextFile' && (call.args[3] as { replaceDamaged?: boolean } | undefined)?.replaceDamaged) &&
          !(call.name === 'writeProjectTextFile' && !isJson(input.path) && String(call.args[2]).includes(CHANGED_ELSEWHERE)),
      );
      expect(
        over.map((call) => call.name),
        `${row.name}: ${input.path}, changed while the run ran, was written over without being read again`,
      ).toEqual([]);
      if (project.files[input.path] === changed) {
        const told = await row.told(env);
        const named = told.includes(input.path) || told.includes(baseName(input.path));
        expect(named, `${row.name}: the run left ${input.path} as it found it and names it; it told: ${told || '(nothing)'}`).toBe(true);
      }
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
    // In a world of its own, once this one is gone (a page on screen is pressed by what it shows).
    if (between) await driveDamaged(row, input, 'between-read-and-write', true);
  }
}

/** Every folder that holds a file of the project, the project's own folder ("") included. */
function foldersOf(files: Record<string, string>): string[] {
  const folders = new Set<string>(['']);
  for (const path of Object.keys(files)) {
    const parts = path.split('/');
    for (let i = 1; i < parts.length; i += 1) folders.add(parts.slice(0, i).join('/'));
  }
  return [...folders];
}

/** The project of a row with every file and folder damaged: JSON files do not parse, other files cannot be read, no folder lists. */
function everythingDamaged(files: Record<string, string>): DamageableProject {
  const project = damageableProject(files);
  for (const path of Object.keys(files)) {
    if (isJson(path)) project.files[path] = NOT_JSON;
    else project.unreadable.add(path);
  }
  for (const folder of foldersOf(files)) project.unlisted.add(folder);
  return project;
}

/**
 * Presses a row that reads no file of the project with every file and folder damaged: it reads
 * and lists none of them, changes none that was there (its own new files are its work), and `did`
 * holds. The same `did` on the world left unpressed must fail. Exported for the table's own test.
 */
export async function driveReadsNone<Env>(row: DamagedRunRow<Env>): Promise<void> {
  const proof = row.readsNone;
  if (!proof) throw new Error(`${row.name}: the row says of no file that the run decides from it, nor that it reads none`);
  expect(Object.keys(row.files).length, `${row.name}: the project the run is pressed on holds no file`).toBeGreaterThan(0);
  const there = new Set([...Object.keys(row.files), ...foldersOf(row.files)]);
  const unpressed = everythingDamaged(row.files);
  const idle = await row.setup(unpressed);
  try {
    await row.load?.(idle);
    let holds = true;
    try {
      await proof.did(idle, unpressed);
    } catch {
      holds = false;
    }
    expect(holds, `${row.name}: what the run did holds with nothing pressed; it shows no work of the run`).toBe(false);
  } finally {
    await row.teardown?.(idle);
  }
  const project = everythingDamaged(row.files);
  const env = await row.setup(project);
  try {
    await row.load?.(env);
    const from = project.calls.length;
    await row.press(env);
    const touched = (names: Set<string>) =>
      project.calls
        .slice(from)
        .filter((call) => names.has(call.name) && pathsOf(call).some((path) => there.has(trimDir(path))))
        .map((call) => `${call.name} ${JSON.stringify(pathsOf(call))}`);
    expect(touched(READING), `${row.name}: files read by a run that reads none (${proof.why})`).toEqual([]);
    expect(touched(CHANGING), `${row.name}: files of the project changed by a run that reads none`).toEqual([]);
    await proof.did(env, project);
  } finally {
    await row.teardown?.(env);
  }
}

/** The table of one family: each row × each input it decides from × each damage that applies. */
export function describeDamagedRuns(family: string, rows: readonly AnyDamagedRunRow[]): void {
  describe(`${family}: runs against damaged inputs`, () => {
    for (const row of rows) {
      const cases = casesOf(row);
      if (cases.length > 0)
        it.each(cases.map(({ input, kind }) => ({ input, kind, label: `${input.path} ${kind}` })))(
          `${row.name} — $label`,
          ({ input, kind }) => driveDamaged(row, input, kind),
          30_000,
        );
      if (row.readsNone || cases.length === 0)
        it(`${row.name} — every file and folder damaged, it reads none`, () => driveReadsNone(row), 30_000);
    }
  });
}
