import { errorText } from '../../../../lib/errorText';
import type { TaskRecord } from '../../../../services/cloud-tasks';
import type { projectStore } from '../../../../services/projects';
import type { TextLanguage } from '../../../assets';
import { clipsText } from '../../model/language';
import { supplementGroupKey } from '../model/files';
import type { SupplementGroup } from '../model/groups';
import { syncedSuccessFields, syncFailureOutcome, syncOutcome, type SyncOutcome } from '../model/sync';
import { recordsOfGroupValue, stoppedWithoutTaskNumber, type RecordGroup, type RunningEntry } from '../model/taskRecords';
import { loadTasksFile, writeTaskRecord, type TaskFileStore } from './taskFiles';

// Following clip revisions that were still running when a window closed: each one another window
// (or an earlier page) started is asked about once per round, and an ended task ends its record.
// A round never asks twice about the same entry, even when a timer round and a reload overlap.

/** Between two rounds while anything runs. */
export const SUPPLEMENT_SYNC_INTERVAL_MS = 10_000;

export type SupplementSyncStore = TaskFileStore & Pick<typeof projectStore, 'downloadFile'>;

export interface SupplementSyncClient {
  get_task_status(taskNo: string): Promise<TaskRecord>;
}

export interface SupplementSyncStatus {
  success(message: string, detail?: string): void;
  warning(message: string, detail?: string): void;
}

/** Entry ids being asked about; one per section, shared by every round of it. */
export type SupplementSyncFlight = Set<string>;

export const createSupplementSyncFlight = (): SupplementSyncFlight => new Set<string>();

export interface SupplementSyncEnv {
  projectId: string;
  projectPath: string;
  language: TextLanguage;
  store: SupplementSyncStore;
  client: () => Promise<SupplementSyncClient>;
  status: SupplementSyncStatus;
  /** Entries this window started itself: their own generation follows them. */
  ownEntries: readonly Pick<RunningEntry, 'id'>[];
  inFlight: SupplementSyncFlight;
  /** The time written into records; now by default. */
  now?: () => string;
}

const recordGroupOf = (group: SupplementGroup): RecordGroup => ({
  groupKey: supplementGroupKey(group.sceneIds),
  title: group.title,
  sceneIds: group.sceneIds,
});

async function statusOutcome(env: SupplementSyncEnv, entry: RunningEntry): Promise<SyncOutcome> {
  try {
    const client = await env.client();
    return syncOutcome(entry, await client.get_task_status(entry.taskNo), env.projectPath, env.language);
  } catch (error) {
    return syncFailureOutcome(error);
  }
}

/** Asks about one entry; answers whether its record changed. A failure rejects with its message. */
async function syncEntry(env: SupplementSyncEnv, entry: RunningEntry, group: RecordGroup): Promise<boolean> {
  const write = (fields: Parameters<typeof writeTaskRecord>[1]['fields']) =>
    writeTaskRecord(env.store, {
      projectId: env.projectId,
      projectPath: env.projectPath,
      group,
      fields,
      recordId: entry.recordId,
      now: env.now?.(),
    });
  // The record as the tasks file holds it now: one another window ended since the page loaded is
  // left alone, and a tasks file that cannot be read rejects naming it before anything is fetched.
  const now = recordsOfGroupValue((await loadTasksFile(env.store, env.projectId, env.language))[entry.groupKey])[entry.recordId];
  if (now?.status !== 'running') return false;
  if (!entry.taskNo) {
    await write(stoppedWithoutTaskNumber(env.language));
    return true;
  }
  const outcome = await statusOutcome(env, entry);
  if (outcome.kind === 'running') {
    if (outcome.warning) throw new Error(outcome.warning);
    return false;
  }
  if (outcome.kind === 'ended') {
    await write(outcome.fields);
    return true;
  }
  await env.store.downloadFile(env.projectId, outcome.outputPath, outcome.url);
  await write(syncedSuccessFields(outcome.outputPath, entry.taskNo, env.language));
  env.status.success(clipsText(env.language, 'supplement.sync.synced'), entry.taskNo);
  return true;
}

/**
 * One round over the running entries: those of a known group, not started by this window and not
 * asked about already. A task without a number is stopped; an ended task ends its record (a
 * finished clip downloaded first); a failed read warns and leaves the entry running, unless the
 * cloud no longer knows the task. Answers whether any record changed (the caller then reloads).
 */
export async function syncSupplementTasks(
  env: SupplementSyncEnv,
  entries: readonly RunningEntry[],
  groups: readonly SupplementGroup[],
): Promise<boolean> {
  const own = new Set(env.ownEntries.map((entry) => entry.id));
  const byKey = new Map(groups.map((group) => [supplementGroupKey(group.sceneIds), group]));
  let changed = false;
  for (const entry of entries) {
    const group = byKey.get(entry.groupKey);
    if (entry.status !== 'running' || !group || own.has(entry.id) || env.inFlight.has(entry.id)) continue;
    env.inFlight.add(entry.id);
    try {
      if (await syncEntry(env, entry, recordGroupOf(group))) changed = true;
    } catch (error) {
      env.status.warning(clipsText(env.language, 'supplement.sync.failed'), `${entry.taskNo || group.title}: ${errorText(error)}`);
    } finally {
      env.inFlight.delete(entry.id);
    }
  }
  return changed;
}

/**
 * The section's poll as the page calls it after each load: the entries and groups it loaded, its
 * status line; the entries a previous window left are its own to follow.
 */
export const sectionSync =
  (env: Omit<SupplementSyncEnv, 'status' | 'ownEntries'>) =>
  (entries: readonly RunningEntry[], groups: readonly SupplementGroup[], status: SupplementSyncStatus): Promise<boolean> =>
    syncSupplementTasks({ ...env, status, ownEntries: [] }, entries, groups);

export interface SupplementSyncTimer {
  /** Whether a round is due: running entries exist. */
  active(): boolean;
  /** One round; the next waits for it to settle. */
  tick(): Promise<unknown>;
  interval?: number;
}

/** Runs a round every interval while `active()` holds, never two at once; answers the stop. */
export function startSupplementSync(timer: SupplementSyncTimer): () => void {
  const interval = timer.interval ?? SUPPLEMENT_SYNC_INTERVAL_MS;
  let stopped = false;
  let handle: ReturnType<typeof setTimeout> | undefined;
  const schedule = () => {
    if (!stopped) handle = setTimeout(() => void round(), interval);
  };
  const round = async () => {
    try {
      if (timer.active()) await timer.tick();
    } catch {
      // a round reports its own failures
    }
    schedule();
  };
  schedule();
  return () => {
    stopped = true;
    if (handle !== undefined) clearTimeout(handle);
  };
}
