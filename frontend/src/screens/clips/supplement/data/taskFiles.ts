import { isJsonObject } from '../../../../lib/aiJson';
import { arrayShape, KEEP_FILE, readProjectJsonFile, updateProjectJsonFile } from '../../../../services/projects';
import type { TextLanguage } from '../../../assets';
import type { GroupDataStore } from '../../../groups';
import { REQUESTS_PATH, TASKS_PATH } from '../model/files';
import {
  currentRecord,
  LEGACY_RECORD_ID,
  localTimestamp,
  markOutputRecord,
  mergeTaskRecord,
  projectOutputPath,
  recordsOfGroupValue,
  type RecordGroup,
  type SupplementRequestEntry,
  type SupplementTaskRecord,
  type SupplementTasksFile,
} from '../model/taskRecords';

// The tasks file and the request log on disk. Each change waits in the file's write queue (the one
// every screen uses for it), reads the file afresh there and writes it whole, so two generations
// finishing together never drop each other's record. A file that is not there starts empty; one
// that is there but does not read as JSON of its form fails the change with a message naming it
// and is left as it is. A failed write rejects its own caller only.

export type TaskFileStore = Pick<GroupDataStore, 'readProjectTextFile' | 'writeProjectTextFile'>;

/**
 * The tasks file: an object, every entry kept (those that are no group hold no records and are
 * written back as they were); anything else is damaged.
 */
export function tasksFileShape(parsed: unknown): SupplementTasksFile | undefined {
  return isJsonObject(parsed) ? parsed : undefined;
}

const tasksOptions = (language?: TextLanguage) => ({ empty: (): SupplementTasksFile => ({}), shape: tasksFileShape, language });

/** The tasks file as it is now; a missing one holds no groups, a damaged one rejects (naming the file). */
export const loadTasksFile = (store: TaskFileStore, projectId: string, language?: TextLanguage): Promise<SupplementTasksFile> =>
  readProjectJsonFile(store, projectId, TASKS_PATH, tasksOptions(language));

export interface TaskRecordWrite {
  projectId: string;
  projectPath: string;
  group: RecordGroup;
  fields: Partial<SupplementTaskRecord>;
  recordId?: string;
  /** The time written; now by default. */
  now?: string;
  /** The language of the message naming a damaged file. */
  language?: TextLanguage;
}

const relativeFields = (projectPath: string, given: Partial<SupplementTaskRecord>) => {
  const fields = { ...given };
  if ('output_path' in fields) fields.output_path = projectOutputPath(projectPath, fields.output_path);
  return fields;
};

/** Merges `fields` into the group's record (a given output path made project-relative) and answers the file written. */
export function writeTaskRecord(store: TaskFileStore, write: TaskRecordWrite): Promise<SupplementTasksFile> {
  const { projectId, projectPath, group, recordId = LEGACY_RECORD_ID } = write;
  const fields = relativeFields(projectPath, write.fields);
  return updateProjectJsonFile(store, projectId, TASKS_PATH, tasksOptions(write.language), (file) =>
    mergeTaskRecord(file, group, fields, recordId, write.now ?? localTimestamp()),
  );
}

/**
 * The record of the group whose output is `outputPath` (project-relative): the current record when
 * it is that one, else the newest that names it; null when none does.
 */
export function recordOfOutput(file: SupplementTasksFile, groupKey: string, outputPath: string): SupplementTaskRecord | null {
  const records = Object.values(recordsOfGroupValue(file[groupKey]));
  const current = currentRecord(records);
  if (current && current.output_path === outputPath) return current;
  return currentRecord(records.filter((record) => record.output_path === outputPath));
}

export interface RecordMark extends Omit<TaskRecordWrite, 'recordId'> {
  /** The record the job started for. */
  recordId: string;
  /** Its output: the record is found by it when the id is no longer there. */
  outputPath: string;
}

/**
 * Merges `fields` into the record a job started for, found by id (else by its output path) in the
 * file as it is now; a file holding neither is left alone. Whether that record is still the
 * group's current output is decided there too: if it is, it is written with the time now; if a
 * newer record became current meanwhile, the job's record takes the fields but keeps its times,
 * so the newer one stays current. Answers whether a record was changed.
 */
export async function markTaskRecord(store: TaskFileStore, mark: RecordMark): Promise<boolean> {
  const fields = relativeFields(mark.projectPath, mark.fields);
  const output = projectOutputPath(mark.projectPath, mark.outputPath);
  let changed = false;
  await updateProjectJsonFile(store, mark.projectId, TASKS_PATH, tasksOptions(mark.language), (file) => {
    const records = recordsOfGroupValue(file[mark.group.groupKey]);
    const target = records[mark.recordId] ?? (output ? recordOfOutput(file, mark.group.groupKey, output) : null);
    if (!target) return KEEP_FILE;
    changed = true;
    return markOutputRecord(file, mark.group, fields, target.task_record_id, output, mark.now ?? localTimestamp());
  });
  return changed;
}

/** The request log as it is now: a missing log is empty; one that cannot be read or is not a list rejects naming it. */
export const readSupplementRequests = (store: TaskFileStore, projectId: string, language?: TextLanguage): Promise<unknown[]> =>
  readProjectJsonFile(store, projectId, REQUESTS_PATH, { empty: (): unknown[] => [], shape: arrayShape, language });

/** Appends one generation to the request log; a missing log starts empty, one that is not a list is left alone and rejects. */
export function appendSupplementRequest(
  store: TaskFileStore,
  projectId: string,
  entry: SupplementRequestEntry,
  language?: TextLanguage,
): Promise<unknown> {
  return updateProjectJsonFile(store, projectId, REQUESTS_PATH, { empty: (): unknown[] => [], shape: arrayShape, language }, (log) => [
    ...log,
    entry,
  ]);
}
