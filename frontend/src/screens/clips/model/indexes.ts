import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { trimName } from '../../../lib/names';
import { isWebUrl, recordPath } from '../../../lib/recordPaths';

// The three index files of the group clips in `output/videos`: which clip each shot shows, which
// group's last run failed and with what, and the last frame of each group's clip. Readers accept
// the older key spellings; writers always write the current form.

export const CLIP_DIR = 'output/videos';
export const CLIP_INDEX_FILE = 'reference_to_video_clip_index.json';
export const CLIP_FAILURE_INDEX_FILE = 'reference_to_video_clip_failure_index.json';
export const CLIP_LAST_FRAME_INDEX_FILE = 'reference_to_video_clip_last_frame_index.json';
export const CLIP_INDEX_PATH = `${CLIP_DIR}/${CLIP_INDEX_FILE}`;
export const CLIP_FAILURE_INDEX_PATH = `${CLIP_DIR}/${CLIP_FAILURE_INDEX_FILE}`;
export const CLIP_LAST_FRAME_INDEX_PATH = `${CLIP_DIR}/${CLIP_LAST_FRAME_INDEX_FILE}`;

/** A file's text as JSON; a missing or broken text reads as undefined. */
export function parseIndexText(text: string | null | undefined): unknown {
  if (!text) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: the loaders name a text that does not parse on the page and show it as none; what writes or runs reads it with the project store's failing readers
    return undefined;
  }
}

const first = (fields: JsonObject, keys: readonly string[]) => {
  for (const key of keys) {
    const text = trimName(fields[key]);
    if (text) return text;
  }
  return '';
};

const millis = (fields: JsonObject, keys: readonly string[]): number => {
  for (const key of keys) {
    const value = fields[key];
    const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
    if (Number.isFinite(n) && n > 0) return n;
  }
  return 0;
};

// ---- clip index -------------------------------------------------------------------------------

/** Shot id → project-relative clip path (or a web address the index held). */
export type ClipIndexMap = Record<string, string>;

/** A clip path as the index keeps it: project-relative, a web address as it is; "" when it may not be used. */
export function clipIndexValue(projectPath: string, value: unknown): string {
  const path = recordPath(projectPath, value);
  if (!path) return '';
  return path.kind === 'url' ? path.url : path.relative;
}

/** The clip index of a file's value: every entry made project-relative; empty and outside paths dropped. */
export function readClipIndex(value: unknown, projectPath: string): ClipIndexMap {
  const index: ClipIndexMap = {};
  if (!isJsonObject(value)) return index;
  for (const [sceneId, path] of Object.entries(value)) {
    const key = sceneId.trim();
    const clean = clipIndexValue(projectPath, path);
    if (key && clean) index[key] = clean;
  }
  return index;
}

/** The clip index after updates (shot id → path; an empty path removes the shot), in its written form. */
export function mergeClipIndex(file: unknown, updates: Readonly<Record<string, string>>, projectPath: string): ClipIndexMap {
  const index = readClipIndex(file, projectPath);
  for (const [sceneId, path] of Object.entries(updates)) {
    const key = sceneId.trim();
    if (!key) continue;
    const clean = clipIndexValue(projectPath, path);
    if (clean) index[key] = clean;
    else delete index[key];
  }
  return index;
}

// ---- failure index ----------------------------------------------------------------------------

export interface ClipFailure {
  errorMessage: string;
  /** Milliseconds; 0 when unknown. */
  updatedAt: number;
}

export type FailureIndexMap = Record<string, ClipFailure>;

const MESSAGE_KEYS = ['errorMessage', 'error_message', 'message', 'error'] as const;
const UPDATED_KEYS = ['updatedAt', 'updated_at'] as const;

/** One failure entry: a bare text is the message; an entry without a message is none. */
export function readClipFailure(value: unknown): ClipFailure | null {
  if (typeof value === 'string') return value.trim() ? { errorMessage: value.trim(), updatedAt: 0 } : null;
  if (!isJsonObject(value)) return null;
  const errorMessage = first(value, MESSAGE_KEYS);
  return errorMessage ? { errorMessage, updatedAt: millis(value, UPDATED_KEYS) } : null;
}

export function readFailureIndex(value: unknown): FailureIndexMap {
  const index: FailureIndexMap = {};
  if (!isJsonObject(value)) return index;
  for (const [groupId, entry] of Object.entries(value)) {
    const failure = readClipFailure(entry);
    if (groupId.trim() && failure) index[groupId.trim()] = failure;
  }
  return index;
}

/** The failure index after updates (group id → failure; null clears the group). */
export function mergeFailureIndex(file: unknown, updates: Readonly<Record<string, ClipFailure | null>>): FailureIndexMap {
  const index = readFailureIndex(file);
  for (const [groupId, failure] of Object.entries(updates)) {
    const key = groupId.trim();
    if (!key) continue;
    const entry = failure ? readClipFailure(failure) : null;
    if (entry) index[key] = entry;
    else delete index[key];
  }
  return index;
}

// ---- last-frame index -------------------------------------------------------------------------

export interface LastFrameEntry {
  /** An http(s) address, else "". */
  lastFrameUrl: string;
  updatedAt: number;
  videoPath: string;
  /** A path inside the project (as stored), else "". */
  localPath: string;
}

export type LastFrameIndexMap = Record<string, LastFrameEntry>;

const URL_KEYS = ['lastFrameUrl', 'last_frame_url', 'tailFrameUrl', 'tail_frame_url', 'url'] as const;
const LOCAL_KEYS = ['localPath', 'local_path', 'path'] as const;
const VIDEO_KEYS = ['videoPath', 'video_path', 'outputPath'] as const;

const insideProject = (projectPath: string, path: string) => (path && recordPath(projectPath, path)?.kind === 'local' ? path : '');

/** One last-frame entry: a bare text is the address; an entry needs an address or a local path inside the project. */
export function readLastFrameEntry(value: unknown, projectPath: string): LastFrameEntry | null {
  let entry: LastFrameEntry;
  if (typeof value === 'string') entry = { lastFrameUrl: value.trim(), updatedAt: 0, videoPath: '', localPath: '' };
  else if (isJsonObject(value)) {
    entry = {
      lastFrameUrl: first(value, URL_KEYS),
      updatedAt: millis(value, UPDATED_KEYS),
      videoPath: insideProject(projectPath, first(value, VIDEO_KEYS)),
      localPath: insideProject(projectPath, first(value, LOCAL_KEYS)),
    };
  } else return null;
  if (!isWebUrl(entry.lastFrameUrl)) entry.lastFrameUrl = '';
  return entry.lastFrameUrl || entry.localPath ? entry : null;
}

export function readLastFrameIndex(value: unknown, projectPath: string): LastFrameIndexMap {
  const index: LastFrameIndexMap = {};
  if (!isJsonObject(value)) return index;
  for (const [groupId, raw] of Object.entries(value)) {
    const entry = readLastFrameEntry(raw, projectPath);
    if (groupId.trim() && entry) index[groupId.trim()] = entry;
  }
  return index;
}

/** The last-frame index after updates (group id → entry; null or an entry without address and path clears it). */
export function mergeLastFrameIndex(
  file: unknown,
  updates: Readonly<Record<string, LastFrameEntry | null>>,
  projectPath: string,
): LastFrameIndexMap {
  const index = readLastFrameIndex(file, projectPath);
  for (const [groupId, update] of Object.entries(updates)) {
    const key = groupId.trim();
    if (!key) continue;
    const entry = update ? readLastFrameEntry(update, projectPath) : null;
    if (entry) index[key] = entry;
    else delete index[key];
  }
  return index;
}
