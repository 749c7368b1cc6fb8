import { isJsonObject, type JsonObject } from '../../../../lib/aiJson';
import { recordPath } from '../../../../lib/recordPaths';
import type { TextLanguage } from '../../../assets';
import { clipsText } from '../../model/language';
import { SUPPLEMENT_TASK_LIMIT } from './files';

// Task records of clip revisions: the tasks file holds, per group key, the fields of the group's
// current record and every record under `tasks`. A value an older version wrote has no `tasks`
// but a status of its own: it reads as the single record "legacy" and is updated in place.
// Entries of the file that are not groups (no object) are not read, and travel along on a rewrite.

export type SupplementStatus = 'running' | 'success' | 'failed' | 'cancelled';

/** One generation of a group as the tasks file keeps it; other keys travel along. */
export interface SupplementTaskRecord {
  task_record_id: string;
  group_key: string;
  group_title: string;
  scene_ids: string[];
  selected_scene_ids: string[];
  status: string;
  status_text: string;
  model_key: string;
  output_path: string;
  task_no: string;
  error: string;
  created_at: string;
  updated_at: string;
  [key: string]: unknown;
}

/** The tasks file: group key → value; a value that is no object holds no records. */
export type SupplementTasksFile = Record<string, unknown>;

export const LEGACY_RECORD_ID = 'legacy';

const text = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');
const textList = (value: unknown) =>
  Array.isArray(value)
    ? value
        .map(text)
        .map((id) => id.trim())
        .filter(Boolean)
    : [];

/** The tasks file's groups; anything but an object (or no JSON) holds none. */
export function parseTasksFile(content: string | null | undefined): SupplementTasksFile {
  if (!content) return {};
  try {
    const value: unknown = JSON.parse(content);
    if (!isJsonObject(value)) return {};
    return Object.fromEntries(Object.entries(value).filter((entry): entry is [string, JsonObject] => isJsonObject(entry[1])));
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: the task records are written through the project store's readers, which stop on a damaged file
    return {};
  }
}

/** A record read with every field a text (lists as lists), other keys kept. */
export function readTaskRecord(id: string, value: JsonObject): SupplementTaskRecord {
  return {
    ...value,
    task_record_id: text(value.task_record_id) || id,
    group_key: text(value.group_key),
    group_title: text(value.group_title),
    scene_ids: textList(value.scene_ids),
    selected_scene_ids: textList(value.selected_scene_ids),
    status: text(value.status).trim(),
    status_text: text(value.status_text),
    model_key: text(value.model_key),
    output_path: text(value.output_path),
    task_no: taskNumberOf(value),
    error: text(value.error),
    created_at: text(value.created_at),
    updated_at: text(value.updated_at),
  };
}

/** Record id → record of a group's value: its `tasks`, else the flat value as "legacy" when it has a status. */
export function recordsOfGroupValue(value: unknown): Record<string, SupplementTaskRecord> {
  if (!isJsonObject(value)) return {};
  if (isJsonObject(value.tasks)) {
    const records: Record<string, SupplementTaskRecord> = {};
    for (const [id, record] of Object.entries(value.tasks)) if (isJsonObject(record)) records[id] = readTaskRecord(id, record);
    return records;
  }
  if (text(value.status).trim()) return { [LEGACY_RECORD_ID]: readTaskRecord(LEGACY_RECORD_ID, value) };
  return {};
}

/** The task number of a record: `task_no`, else `taskNo`, `task_id`, `taskId`. */
export function taskNumberOf(record: Record<string, unknown>): string {
  for (const key of ['task_no', 'taskNo', 'task_id', 'taskId']) {
    const value = text(record[key]).trim();
    if (value) return value;
  }
  return '';
}

const recordTime = (record: SupplementTaskRecord) => record.updated_at || record.created_at;

/** The record a group card shows: the latest running one when any runs, else the latest of all (by time text). */
export function currentRecord(records: readonly SupplementTaskRecord[]): SupplementTaskRecord | null {
  const running = records.filter((record) => record.status === 'running');
  const pool = running.length > 0 ? running : records;
  let best: SupplementTaskRecord | null = null;
  for (const record of pool) if (!best || recordTime(record) > recordTime(best)) best = record;
  return best;
}

/** How many shots a group has revised: the current record's selection (1 when empty) once it succeeded with an output. */
export function supplementCount(record: SupplementTaskRecord | null): number {
  if (!record || record.status !== 'success' || !record.output_path) return 0;
  return Math.max(1, record.selected_scene_ids.length);
}

// ---- running entries --------------------------------------------------------------------------

/** A generation the section follows until it ends. */
export interface RunningEntry {
  /** Group key + "::task::" + record id. */
  id: string;
  recordId: string;
  groupKey: string;
  status: string;
  statusText: string;
  outputPath: string;
  taskNo: string;
  selectedSceneIds: string[];
  updatedAt: string;
}

export const runningEntryId = (groupKey: string, recordId: string) => `${groupKey}::task::${recordId}`;

/** The running entries of a tasks file: its records with status "running", at most the project's limit. */
export function runningEntriesOf(file: SupplementTasksFile): RunningEntry[] {
  const entries: RunningEntry[] = [];
  for (const [groupKey, value] of Object.entries(file)) {
    for (const [recordId, record] of Object.entries(recordsOfGroupValue(value))) {
      if (record.status !== 'running') continue;
      entries.push({
        id: runningEntryId(groupKey, recordId),
        recordId,
        groupKey,
        status: record.status,
        statusText: record.status_text,
        outputPath: record.output_path,
        taskNo: record.task_no,
        selectedSceneIds: record.selected_scene_ids,
        updatedAt: recordTime(record),
      });
    }
  }
  return entries.slice(0, SUPPLEMENT_TASK_LIMIT);
}

/**
 * The entries after a reload: the file's running ones, with those this window started itself kept
 * as they are (the file may not hold them yet); at most the project's limit.
 */
export function mergeRunningEntries(fromFile: readonly RunningEntry[], own: readonly RunningEntry[]): RunningEntry[] {
  const ownIds = new Set(own.map((entry) => entry.id));
  return [...own, ...fromFile.filter((entry) => !ownIds.has(entry.id))].slice(0, SUPPLEMENT_TASK_LIMIT);
}

/** A record's output path inside the project (made relative); "" for anything else, web addresses included. */
export function projectOutputPath(projectPath: string | null | undefined, path: unknown): string {
  const place = recordPath(projectPath, path);
  return place?.kind === 'local' ? place.relative : '';
}

/** The fields that end a running record found without a task number: its task cannot be asked for again. */
export const stoppedWithoutTaskNumber = (language: TextLanguage = 'zh'): Partial<SupplementTaskRecord> => ({
  status: 'cancelled',
  status_text: clipsText(language, 'supplement.files.missingTaskNumber'),
  error: clipsText(language, 'supplement.files.missingTaskNumberError'),
});

// ---- writing ----------------------------------------------------------------------------------

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Local time as "YYYY-MM-DD HH:MM:SS". */
export const localTimestamp = (date: Date = new Date()) =>
  `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())} ${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;

/** "task_" + a random UUID without hyphens; milliseconds and 8 random base-36 characters where no UUID is at hand. */
export function newRecordId(now: number = Date.now()): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return `task_${crypto.randomUUID().replace(/-/g, '')}`;
  let tail = '';
  while (tail.length < 8) tail += Math.floor(Math.random() * 36).toString(36);
  return `task_${now}_${tail}`;
}

/** The group a record belongs to, as the tasks file names it. */
export interface RecordGroup {
  groupKey: string;
  title: string;
  sceneIds: readonly string[];
}

/**
 * The tasks file with `fields` merged into record `recordId` of the group (`output_path` given
 * already project-relative): created time kept, updated time now; the group's value takes the
 * current record's fields, its records, key, title, ids and time. Other entries are untouched.
 */
export function mergeTaskRecord(
  file: SupplementTasksFile,
  group: RecordGroup,
  fields: Partial<SupplementTaskRecord>,
  recordId: string = LEGACY_RECORD_ID,
  now: string = localTimestamp(),
): SupplementTasksFile {
  return mergeRecordFields(file, group, fields, recordId, now, true);
}

/**
 * The tasks file with `fields` merged into record `recordId` of the group, the record of the
 * output `outputPath` (project-relative; any output when blank), decided on the file as it is
 * now: while that record is still the group's current output it is written as any change is
 * (updated time now); once another record is current it only takes the fields and keeps its own
 * times, so the note never makes an older output current again.
 */
export function markOutputRecord(
  file: SupplementTasksFile,
  group: RecordGroup,
  fields: Partial<SupplementTaskRecord>,
  recordId: string,
  outputPath: string,
  now: string = localTimestamp(),
): SupplementTasksFile {
  const current = currentRecord(Object.values(recordsOfGroupValue(file[group.groupKey])));
  const stillCurrent = current !== null && current.task_record_id === recordId && (!outputPath || current.output_path === outputPath);
  return mergeRecordFields(file, group, fields, recordId, now, stillCurrent);
}

const timesOf = (value: JsonObject): JsonObject =>
  Object.fromEntries(['created_at', 'updated_at'].filter((key) => key in value).map((key) => [key, value[key]]));

// `touch`: the record takes the time now (and so may become the current one); else it keeps its own times.
function mergeRecordFields(
  file: SupplementTasksFile,
  group: RecordGroup,
  fields: Partial<SupplementTaskRecord>,
  recordId: string,
  now: string,
  touch: boolean,
): SupplementTasksFile {
  const given = file[group.groupKey];
  const old: JsonObject = isJsonObject(given) ? given : {};
  const records = recordsOfGroupValue(old);
  const previous: JsonObject =
    isJsonObject(old.tasks) && isJsonObject(old.tasks[recordId]) ? old.tasks[recordId] : (records[recordId] ?? {});
  const record = {
    ...previous,
    ...fields,
    task_record_id: recordId,
    group_key: group.groupKey,
    group_title: group.title,
    scene_ids: [...group.sceneIds],
    ...(touch ? { created_at: text(previous.created_at) || now, updated_at: now } : timesOf(previous)),
  };
  const tasks: JsonObject = { ...(isJsonObject(old.tasks) ? old.tasks : records), [recordId]: record };
  const all = Object.entries(tasks)
    .filter((entry): entry is [string, JsonObject] => isJsonObject(entry[1]))
    .map(([id, value]) => readTaskRecord(id, value));
  const current = currentRecord(all);
  const currentValue = current ? tasks[current.task_record_id] : undefined;
  const currentFields: JsonObject = isJsonObject(currentValue) ? currentValue : record;
  return {
    ...file,
    [group.groupKey]: {
      ...old,
      ...currentFields,
      tasks,
      group_key: group.groupKey,
      group_title: group.title,
      scene_ids: [...group.sceneIds],
      updated_at: now,
    },
  };
}

// ---- request log ------------------------------------------------------------------------------

/** A context video of a request: the group before, the group itself or the one after. */
export interface RequestContextVideo {
  role: string;
  title: string;
  video_path: string;
  scene_ids: string[];
}

/** One generation as the request log keeps it. */
export interface SupplementRequestEntry {
  task_record_id: string;
  group_title: string;
  scene_ids: string[];
  selected_scene_ids: string[];
  prompt: string;
  reference_images: unknown[];
  context_videos: RequestContextVideo[];
  model_key: string;
  model_config: unknown;
  duration_seconds: number;
  aspect_ratio: string;
  generate_audio: true;
  saved_at: string;
}

export const DEFAULT_ASPECT_RATIO = '16:9';

/** The log's entries; a log that is missing, no JSON or no array counts as empty. */
export function parseRequestLog(content: string | null | undefined): unknown[] {
  if (!content) return [];
  try {
    const value: unknown = JSON.parse(content);
    return Array.isArray(value) ? value : [];
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: the request log is appended through the project store's readers, which stop on a damaged file
    return [];
  }
}

/** The tasks file as written: indented by two spaces. */
export const tasksFileText = (file: SupplementTasksFile) => JSON.stringify(file, null, 2);
