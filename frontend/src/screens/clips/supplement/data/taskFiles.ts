import { queueFileWrite } from '../../../../lib/writeQueue';
import { projectFileQueueKey } from '../../../assets';
import type { GroupDataStore } from '../../../groups';
import { REQUESTS_PATH, TASKS_PATH } from '../model/files';
import {
  appendRequestText,
  LEGACY_RECORD_ID,
  localTimestamp,
  mergeTaskRecord,
  parseTasksFile,
  projectOutputPath,
  tasksFileText,
  type RecordGroup,
  type SupplementRequestEntry,
  type SupplementTaskRecord,
  type SupplementTasksFile,
} from '../model/taskRecords';

// The tasks file and the request log on disk. Each change waits in the file's write queue (the one
// every screen uses for it), reads the file afresh there and writes it whole, so two generations
// finishing together never drop each other's record. A failed write rejects its own caller only.

export type TaskFileStore = Pick<GroupDataStore, 'readProjectTextFile' | 'writeProjectTextFile'>;

async function readText(store: TaskFileStore, projectId: string, path: string): Promise<string> {
  try {
    return await store.readProjectTextFile(projectId, path);
  } catch {
    return '';
  }
}

/** The tasks file as it is now; missing or unreadable holds no groups. */
export const loadTasksFile = async (store: TaskFileStore, projectId: string): Promise<SupplementTasksFile> =>
  parseTasksFile(await readText(store, projectId, TASKS_PATH));

export interface TaskRecordWrite {
  projectId: string;
  projectPath: string;
  group: RecordGroup;
  fields: Partial<SupplementTaskRecord>;
  recordId?: string;
  /** The time written; now by default. */
  now?: string;
}

/** Merges `fields` into the group's record (a given output path made project-relative) and answers the file written. */
export function writeTaskRecord(store: TaskFileStore, write: TaskRecordWrite): Promise<SupplementTasksFile> {
  const { projectId, projectPath, group, recordId = LEGACY_RECORD_ID } = write;
  const fields = { ...write.fields };
  if ('output_path' in fields) fields.output_path = projectOutputPath(projectPath, fields.output_path);
  return queueFileWrite(projectFileQueueKey(projectId, TASKS_PATH), async () => {
    const file = parseTasksFile(await readText(store, projectId, TASKS_PATH));
    const next = mergeTaskRecord(file, group, fields, recordId, write.now ?? localTimestamp());
    await store.writeProjectTextFile(projectId, TASKS_PATH, tasksFileText(next));
    return next;
  });
}

/** Appends one generation to the request log (a log that is missing or not a list starts empty). */
export function appendSupplementRequest(store: TaskFileStore, projectId: string, entry: SupplementRequestEntry): Promise<void> {
  return queueFileWrite(projectFileQueueKey(projectId, REQUESTS_PATH), async () => {
    const content = await readText(store, projectId, REQUESTS_PATH);
    await store.writeProjectTextFile(projectId, REQUESTS_PATH, appendRequestText(content, entry));
  });
}
