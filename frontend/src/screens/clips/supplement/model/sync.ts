import { errorText } from '../../../../lib/errorText';
import { isJsonObject } from '../../../../lib/aiJson';
import { isWebUrl } from '../../../../lib/recordPaths';
import { isSuccessfulStatus, isTaskNotFound, isTerminalStatus, type TaskRecord } from '../../../../services/cloud-tasks';
import type { TextLanguage } from '../../../assets';
import { clipsText } from '../../model/language';
import { projectOutputPath, type RunningEntry, type SupplementTaskRecord } from './taskRecords';

// What one status read means for a running clip revision the section picked up from the tasks
// file: still running, a finished clip to download over the record's output, or the fields that
// end the record.

export type SyncOutcome =
  /** Still running; `warning` holds the failure of a status read that did not end it. */
  | { kind: 'running'; warning?: string }
  | { kind: 'download'; url: string; outputPath: string }
  | { kind: 'ended'; fields: Partial<SupplementTaskRecord> };

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

const URL_KEYS = ['videoUrl', 'video_url', 'resultUrl', 'url'] as const;
const TASK_URL_KEYS = ['videoUrl', 'resultUrl'] as const;
const ITEM_LISTS = ['videos', 'files', 'items'] as const;

/** A task's result data as an object: given as one or as JSON text; empty otherwise. */
export function taskResultObject(value: unknown): Record<string, unknown> {
  if (isJsonObject(value)) return value;
  if (typeof value === 'string' && value.trim().startsWith('{')) {
    try {
      const parsed: unknown = JSON.parse(value);
      if (isJsonObject(parsed)) return parsed;
    } catch {
      // not JSON: no fields
    }
  }
  return {};
}

const firstOf = (object: Record<string, unknown>, keys: readonly string[]) => keys.map((key) => text(object[key])).find(Boolean) ?? '';

/**
 * The video address of a finished task: the first non-empty of the result's `videoUrl`,
 * `video_url`, `resultUrl`, `url`, the task's `videoUrl`, `resultUrl`, then the same four keys in
 * the entries of the result's `videos`, `files` and `items`.
 */
export function syncVideoUrl(answer: TaskRecord): string {
  const result = taskResultObject(answer.resultData);
  const direct = firstOf(result, URL_KEYS) || firstOf(answer, TASK_URL_KEYS);
  if (direct) return direct;
  for (const list of ITEM_LISTS) {
    const items = result[list];
    if (!Array.isArray(items)) continue;
    for (const item of items) {
      const url = isJsonObject(item) ? firstOf(item, URL_KEYS) : text(item);
      if (url) return url;
    }
  }
  return '';
}

const ended = (status: string, message: string): SyncOutcome => ({
  kind: 'ended',
  fields: { status, status_text: message, error: message },
});

/** The outcome of a status answer for `entry`; a non-terminal status leaves it running. */
export function syncOutcome(
  entry: Pick<RunningEntry, 'outputPath'>,
  answer: TaskRecord,
  projectPath: string | null | undefined,
  language: TextLanguage = 'zh',
): SyncOutcome {
  const status = text(answer.status);
  if (!isTerminalStatus(status)) return { kind: 'running' };
  if (isSuccessfulStatus(status)) {
    const url = syncVideoUrl(answer);
    if (!isWebUrl(url)) return ended('failed', clipsText(language, 'supplement.sync.noVideoUrl'));
    const outputPath = projectOutputPath(projectPath, entry.outputPath);
    if (!outputPath) return ended('failed', clipsText(language, 'supplement.sync.noOutputPath'));
    return { kind: 'download', url, outputPath };
  }
  const message = text(answer.errorMessage) || clipsText(language, 'supplement.sync.remoteEnded', { status });
  return ended(/^cancel+ed$/i.test(status) ? 'cancelled' : 'failed', message);
}

/** The fields of a record whose clip was downloaded to `outputPath`. */
export function syncedSuccessFields(outputPath: string, taskNo: string, language: TextLanguage = 'zh'): Partial<SupplementTaskRecord> {
  const name = outputPath.split('/').pop() ?? outputPath;
  return {
    status: 'success',
    status_text: clipsText(language, 'supplement.sync.completed', { name }),
    task_no: taskNo,
    output_path: outputPath,
    error: '',
  };
}

/**
 * The outcome of a status read that failed: a task the cloud no longer knows (404, "task not
 * found") ends the record failed with that text; anything else leaves it running for the next
 * round, the caller warning with `warning`.
 */
export function syncFailureOutcome(error: unknown): SyncOutcome {
  const message = errorText(error);
  return isTaskNotFound(error) ? ended('failed', message) : { kind: 'running', warning: message };
}
