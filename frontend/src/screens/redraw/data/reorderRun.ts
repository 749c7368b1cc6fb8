import { errorText } from '../../../lib/errorText';
import { isDamagedProjectFileError, projectStore } from '../../../services/projects';
import {
  REORDER_FOLDERS,
  SPLIT_RECORDS_PATH,
  importText,
  planReorder,
  renameInSplitRecords,
  reorderSteps,
  undoMoves,
  type FileMove,
  type ReorderPlan,
} from '../model/videoImport';
import type { RedrawRunContext } from './context';
import { runText } from './runText';
import { beginRedrawJob, renameRuntimeEpisodes } from './runtime';
import { changeSplitRecords, changeVideoOrder, checkRecordFiles, restoreSplitRecordsText, type VideoListStore } from './videoList';

// Saving a new episode order: every episode and its analysis files renamed to EP01, EP02, … in
// the new order, in two passes over temporary names, undone when a step fails.

export interface ReorderRequest extends RedrawRunContext {
  /** Every episode's file name, in the new display order. */
  order: readonly string[];
}

export type ReorderOutcome =
  /** `renames` maps each old file name to its new one (only those that changed). */
  { kind: 'saved'; count: number; renames: ReadonlyMap<string, string> } | { kind: 'busy' } | { kind: 'failed'; message: string };

/** The project files a reorder touches. */
export interface ReorderStore extends VideoListStore {
  moveProjectFile(projectId: string, sourceRelativePath: string, targetRelativePath: string): Promise<boolean>;
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<number>;
}

export interface ReorderServices {
  store: ReorderStore;
  /** Milliseconds since the epoch (part of the temporary names). */
  now(): number;
}

export const reorderServices: ReorderServices = { store: projectStore, now: () => Date.now() };

class ReorderError extends Error {}

/** Saves the order under the project's lock, reporting status and toasts itself. */
export async function saveVideoOrder(request: ReorderRequest, services: ReorderServices = reorderServices): Promise<ReorderOutcome> {
  const { projectId, language, notices } = request;
  const handle = beginRedrawJob(projectId, 'ordering');
  if (!handle) return { kind: 'busy' };
  const { store } = services;
  const done: FileMove[] = [];
  let previousRecords: { text: string | null } | null = null;
  try {
    const folders = Object.fromEntries(
      await Promise.all(REORDER_FOLDERS.map(async (folder) => [folder, await listNames(store, projectId, folder)] as const)),
    );
    const planned = planReorder({ order: request.order, folders, nowMs: services.now() });
    if ('failure' in planned) throw new ReorderError(importText(language, planned.failure.key, planned.failure.vars));
    const { plan } = planned;
    // Both record files are rewritten after the moves: one that does not parse refuses the order
    // before any file is renamed.
    await checkRecordFiles(projectId, language, store);

    for (const [index, step] of reorderSteps(plan).entries()) {
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a move that fails is reported by the check below, naming the file
      const moved = await store.moveProjectFile(projectId, step.from, step.to).catch(() => false);
      if (moved === false)
        throw new ReorderError(importText(language, 'errors.videoReorderRenameFailed', { fileName: stepName(plan, index) }));
      done.push(step);
    }

    try {
      const { previousText } = await changeSplitRecords(
        projectId,
        (records) => renameInSplitRecords(records, plan.renames),
        store,
        language,
      );
      previousRecords = { text: previousText };
      const newOrder = request.order.map((name) => plan.renames.get(name) ?? name);
      await changeVideoOrder(projectId, () => newOrder, store, language);
    } catch (error) {
      // A file damaged since the check is named; any other failure is the write's.
      if (isDamagedProjectFileError(error)) throw error;
      throw new ReorderError(importText(language, 'errors.videoReorderMetadataFailed'));
    }

    renameRuntimeEpisodes(projectId, plan.renames);
    const count = plan.renames.size;
    notices.success(runText(language, 'toasts.sortSaved', { count }));
    return { kind: 'saved', count, renames: plan.renames };
  } catch (error) {
    const undone = await undo(services, projectId, done, previousRecords);
    const message = errorText(error) || String(error);
    notices.error(runText(language, 'toasts.sortSaveFailed', { message }));
    // Whatever the undo could not put back is said, each file where it lies now.
    const left = [
      ...undone.left.map(({ path, fileName }) => runText(language, 'messages.leftUnderTemporaryName', { path, fileName })),
      ...(undone.recordsRestored ? [] : [runText(language, 'messages.recordsNotRestored', { path: SPLIT_RECORDS_PATH })]),
    ];
    if (left.length > 0) notices.error(runText(language, 'toasts.sortUndoIncomplete', { files: left.join(listSeparator(language)) }));
    return { kind: 'failed', message };
  } finally {
    handle.finish();
  }
}

// A failed move names the episode file it was moving, not its temporary name.
const stepName = (plan: ReorderPlan, index: number) => plan.moves[index % plan.moves.length].fromName;

async function listNames(store: ReorderStore, projectId: string, folder: string): Promise<string[]> {
  const names: unknown = await store.listProjectFiles(projectId, folder);
  return Array.isArray(names) ? names.filter((n): n is string => typeof n === 'string') : [];
}

const listSeparator = (language: string) => (language === 'en' ? '; ' : '；');

/** A file the undo could not give back its name: where it lies now and the name it should have. */
interface LeftFile {
  path: string;
  fileName: string;
}

interface UndoResult {
  left: LeftFile[];
  /** False when the split records could not be put back as they were. */
  recordsRestored: boolean;
}

const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

// Takes back the moves made, last first, and puts back the split records as they were. Each step
// is tried even when an earlier one fails, so as much as possible returns to its old name; a file
// whose move back fails stays where it lies (under a temporary name the list does not show, or
// under another episode's name) and is answered with the name it should have had.
async function undo(
  services: ReorderServices,
  projectId: string,
  done: readonly FileMove[],
  previousRecords: { text: string | null } | null,
): Promise<UndoResult> {
  const { store } = services;
  const steps = undoMoves(done);
  const left: LeftFile[] = [];
  // Paths a file never reached because its move there failed: the later step from them is skipped.
  const notReached = new Set<string>();
  for (const [index, step] of steps.entries()) {
    if (notReached.has(step.from)) {
      notReached.add(step.to);
      continue;
    }
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a move back that fails is answered below, naming the file where it lies
    const moved = await store.moveProjectFile(projectId, step.from, step.to).catch(() => false);
    if (moved !== false) continue;
    notReached.add(step.to);
    let destination = step.to;
    for (const later of steps.slice(index + 1)) if (later.from === destination) destination = later.to;
    left.push({ path: step.from, fileName: baseName(destination) });
  }
  if (!previousRecords) return { left, recordsRestored: true };
  try {
    if (previousRecords.text !== null) await restoreSplitRecordsText(projectId, previousRecords.text, store);
    else await store.deleteProjectFiles(projectId, [SPLIT_RECORDS_PATH]);
    return { left, recordsRestored: true };
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a restore that fails is answered to the run, which tells the user the file
    return { left, recordsRestored: false };
  }
}
