import { errorText } from '../../lib/errorText';
import { isProjectFileNotThere } from './notThere';
import { projectFileQueueKey, queueFileWrite } from '../../lib/writeQueue';

// Project JSON files that are read, changed and written back whole. A file that is missing (or
// holds nothing but white space) reads as its empty default; a file that exists but cannot be
// read, is not JSON or is not of the expected shape is an error that names the file, so the
// action that needed it stops and the bytes on disk stay as they are: a hand edit with one comma
// missing must never be replaced by a file holding only the new entry.

export interface ProjectTextReader {
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
}

export interface ProjectTextStore extends ProjectTextReader {
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
}

export interface ProjectJsonFileOptions<T> {
  /** The value of a missing or blank file. */
  empty: () => T;
  /** Turns the parsed JSON into the value; returns undefined when it is not of the expected shape. */
  shape?: (parsed: unknown) => T | undefined;
  /** The message of a damaged file where a screen has its own ("角色音色配置解析失败"). */
  damagedMessage?: string;
  /** Interface language of the default message; Chinese unless it starts with "en". */
  language?: string;
}

/**
 * A project file's text as a check before writing over it reads it: '' when the file is not there,
 * null when it is there but cannot be read (a locked file is not a missing one).
 */
export async function readProjectTextIfReadable(store: ProjectTextReader, projectId: string, relativePath: string): Promise<string | null> {
  try {
    return await store.readProjectTextFile(projectId, relativePath);
  } catch (error) {
    return isProjectFileNotThere(error) ? '' : null;
  }
}

/**
 * A project file's text where what follows acts on it: null when the file is not there; any other
 * failure rejects, with `unreadable(error)` when given (a message of the caller's that names the
 * file), else with the store's error.
 */
export async function readProjectTextIfThere(
  store: ProjectTextReader,
  projectId: string,
  relativePath: string,
  unreadable?: (error: unknown) => Error,
): Promise<string | null> {
  try {
    return await store.readProjectTextFile(projectId, relativePath);
  } catch (error) {
    if (isProjectFileNotThere(error)) return null;
    throw unreadable ? unreadable(error) : error;
  }
}

// The native store's refusal to write a whole `.json` file over one that is there and does not
// parse, in either interface language; the path sits between the two parts. Nothing was written.
const DAMAGED_JSON_REFUSALS = [
  /^项目文件 .+ 已存在但不是有效的 JSON，未被覆盖$/su,
  /^The project file .+ exists but is not valid JSON and was not written over$/su,
] as const;

/** True for the store's answer "a project JSON file is there, does not parse, and was not written over". */
export function isDamagedJsonRefusal(error: unknown): boolean {
  const text = errorText(error);
  return DAMAGED_JSON_REFUSALS.some((refusal) => refusal.test(text));
}

const isEnglish = (language: string | undefined) => (language ?? '').trim().toLowerCase().startsWith('en');

function damagedText(relativePath: string, reason: string, language: string | undefined): string {
  return isEnglish(language)
    ? `The project file ${relativePath} cannot be read and was left unchanged: ${reason}`
    : `项目文件 ${relativePath} 无法读取，未做修改：${reason}`;
}

function shapeReason(language: string | undefined): string {
  return isEnglish(language) ? 'the content is not of the expected form' : '内容结构不符合要求';
}

/** A project file that exists but cannot be used; nothing was written over it. */
export class DamagedProjectFileError extends Error {
  readonly relativePath: string;
  readonly reason: string;

  constructor(relativePath: string, reason: string, message: string) {
    super(message);
    this.name = 'DamagedProjectFileError';
    this.relativePath = relativePath;
    this.reason = reason;
  }
}

export const isDamagedProjectFileError = (error: unknown): error is DamagedProjectFileError => error instanceof DamagedProjectFileError;

function damaged<T>(relativePath: string, reason: string, options: ProjectJsonFileOptions<T>): DamagedProjectFileError {
  return new DamagedProjectFileError(relativePath, reason, options.damagedMessage ?? damagedText(relativePath, reason, options.language));
}

/** Parses a file's text by the rules above: blank → the empty value, otherwise the shape or an error. */
export function parseProjectJsonText<T>(relativePath: string, text: string, options: ProjectJsonFileOptions<T>): T {
  if (text.trim() === '') return options.empty();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch (error) {
    throw damaged(relativePath, errorText(error) || String(error), options);
  }
  const value = options.shape ? options.shape(parsed) : (parsed as T);
  if (value === undefined) throw damaged(relativePath, shapeReason(options.language), options);
  return value;
}

/** Reads a project JSON file: missing → the empty value; unreadable or damaged → DamagedProjectFileError. */
export async function readProjectJsonFile<T>(
  store: ProjectTextReader,
  projectId: string,
  relativePath: string,
  options: ProjectJsonFileOptions<T>,
): Promise<T> {
  let text: string;
  try {
    text = await store.readProjectTextFile(projectId, relativePath);
  } catch (error) {
    if (isProjectFileNotThere(error)) return options.empty();
    throw damaged(relativePath, errorText(error) || String(error), options);
  }
  return parseProjectJsonText(relativePath, text, options);
}

/** The written form of every project JSON file: two-space indent. */
export const formatProjectJsonText = (value: unknown): string => JSON.stringify(value, null, 2);

/** What a change step returns to leave the file as it is. */
export const KEEP_FILE: unique symbol = Symbol('keep project file');

/**
 * Reads the file as it is now, inside its write queue, lets `change` make the new value and
 * writes it whole. A damaged file rejects before `change` runs and is never written. Resolves
 * with the value now on disk (the current one when `change` returned KEEP_FILE).
 */
export function updateProjectJsonFile<T>(
  store: ProjectTextStore,
  projectId: string,
  relativePath: string,
  options: ProjectJsonFileOptions<T> & { format?: (value: T) => string },
  change: (current: T) => T | typeof KEEP_FILE | Promise<T | typeof KEEP_FILE>,
): Promise<T> {
  return queueFileWrite(projectFileQueueKey(projectId, relativePath), async () => {
    const current = await readProjectJsonFile(store, projectId, relativePath, options);
    const next = await change(current);
    if (next === KEEP_FILE) return current;
    await store.writeProjectTextFile(projectId, relativePath, (options.format ?? formatProjectJsonText)(next));
    return next;
  });
}

// Shapes most files need.
const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

export const objectShape = (parsed: unknown): Record<string, unknown> | undefined => (isPlainObject(parsed) ? parsed : undefined);
export const arrayShape = (parsed: unknown): unknown[] | undefined => (Array.isArray(parsed) ? parsed : undefined);

/** A read's outcome: the file's value, or the error naming it (never "missing": that is the value). */
export type ProjectJsonRead<T> = { ok: true; value: T } | { ok: false; error: DamagedProjectFileError };

/**
 * `readProjectJsonFile` whose failure is answered instead of thrown: for a page that shows the
 * file as empty while it carries the error to every run that would act on it.
 */
export async function readProjectJsonFileSettled<T>(
  store: ProjectTextReader,
  projectId: string,
  relativePath: string,
  options: ProjectJsonFileOptions<T>,
): Promise<ProjectJsonRead<T>> {
  try {
    return { ok: true, value: await readProjectJsonFile(store, projectId, relativePath, options) };
  } catch (error) {
    if (isDamagedProjectFileError(error)) return { ok: false, error };
    throw error;
  }
}

// ---- for showing only ---------------------------------------------------------------------------

/** A file or folder a screen could not read and shows as empty, with the reason it could not. */
export type DisplayFallback = { path: string; reason: string };

/** Where a display read tells what it could not read: the screen shows each as one line naming it. */
export type DisplayFallbackSink = (fallback: DisplayFallback) => void;

/** What a display read tells when it falls back: the file or folder it read, and whom to tell. */
export type DisplayFallbackTold = { path: string; tell: DisplayFallbackSink };

/**
 * What `read` answers, for showing only: when it fails, `shown`, and the failure is told to
 * `told.tell` naming `told.path`, so the screen says what it shows as empty. The name is the
 * promise at the call site: nothing written, deleted, sent to the cloud or taken for the whole set
 * rests on it. Those read with the failing readers above (or the store's own calls, whose listing
 * of a folder that is not there is already empty).
 */
export async function readForDisplay<T>(read: () => Promise<T>, shown: T, told: DisplayFallbackTold): Promise<T> {
  try {
    return await read();
  } catch (error) {
    told.tell({ path: told.path, reason: errorText(error) || String(error) });
    return shown;
  }
}

/**
 * The display fallbacks of one load, gathered for the page data: `tell` records (once per path),
 * `list` answers them in the order they were told.
 */
export function collectDisplayFallbacks(): { tell: DisplayFallbackSink; list: () => DisplayFallback[] } {
  const seen = new Map<string, DisplayFallback>();
  return {
    tell: (fallback) => {
      if (!seen.has(fallback.path)) seen.set(fallback.path, fallback);
    },
    list: () => [...seen.values()],
  };
}

/**
 * A project text file for showing only: '' when it is not there, and '' told when it cannot be
 * read (a file that is simply not there is no failure to tell).
 */
export const readProjectTextForDisplay = (
  store: ProjectTextReader,
  projectId: string,
  relativePath: string,
  tell: DisplayFallbackSink,
): Promise<string> =>
  readForDisplay(async () => (await readProjectTextIfThere(store, projectId, relativePath)) ?? '', '', { path: relativePath, tell });

/** A read's outcome with its failure kept as a value. */
export type SettledRead<T> = { ok: true; value: T } | { ok: false; error: unknown };

/**
 * What `read` answers, or its failure as a value, for a caller that records the failure and
 * passes it on (a screen that shows the rest and names what it could not read), never one that
 * takes it for empty.
 */
export async function readProjectFileSettled<T>(read: () => Promise<T>): Promise<SettledRead<T>> {
  try {
    return { ok: true, value: await read() };
  } catch (error) {
    // The failure itself is the value: the caller names it on.
    return { ok: false, error };
  }
}

/** A failure's text naming the file or folder it was about: the store's own text when it does, else "<path>: <text>". */
export function failureNamingPath(relativePath: string, error: unknown): string {
  const text = errorText(error) || String(error);
  return text.includes(relativePath) ? text : `${relativePath}: ${text}`;
}

/** The failure of a read or listing of `relativePath` as an error whose text names it, the failure as its cause. */
export const errorNamingPath =
  (relativePath: string) =>
  (error: unknown): Error =>
    new Error(failureNamingPath(relativePath, error), { cause: error });

/**
 * A project file's text where what follows rests on it: any failure, "not there" included,
 * rejects with a text naming the file (the store's own when it already does).
 */
export async function readProjectTextNamingIt(store: ProjectTextReader, projectId: string, relativePath: string): Promise<string> {
  try {
    return await store.readProjectTextFile(projectId, relativePath);
  } catch (error) {
    throw errorNamingPath(relativePath)(error);
  }
}

/**
 * A folder's names as `list` answers them now. A folder that is not there lists as empty (the
 * store answers so); any other failure rejects with `message(error)`, a text naming the folder
 * (by default the store's text with the folder before it), the failure as its cause.
 */
export async function listFolderNamingIt(
  folder: string,
  list: () => Promise<string[]>,
  message: (error: unknown) => string = (error) => failureNamingPath(folder, error),
): Promise<string[]> {
  try {
    return await list();
  } catch (error) {
    throw new Error(message(error), { cause: error });
  }
}
