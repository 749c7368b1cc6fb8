import { errorText } from '../../../lib/errorText';
import { clampToRange } from '../../../lib/pool';
import { createTaskService, isSuccessfulStatus, type ChatOptions, type TaskRecord } from '../../../services/cloud-tasks';
import { projectStore, type Project } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import { showMessageBox, type StatusProgress } from '../../workspace';
import type { StoryboardFlowBase } from './pageData';
import type { ImportStateStore } from './importState';

// What the import and SRT flows take from the page beyond every flow's base, the live choices
// of each, and the one language-model task both run: submitted, its success judged, its reply
// looked for again while it is still empty.

/** The task client calls the two flows make (the cloud task client fits). */
export interface StoryboardChatClient {
  scene_breakdown_import_task(options: ChatOptions): Promise<TaskRecord>;
  extract_chat_response(record: unknown): string;
  get_task_status(taskNo: string): Promise<TaskRecord>;
}

export const liveStoryboardChatClient = (): Promise<StoryboardChatClient> => createTaskService();

/** The native picker and reader of a user's own files. */
export interface SourceFiles {
  /** The chosen path, or null when the user cancelled. */
  select(title: string, filterLabel: string, extensions?: string[]): Promise<string | null>;
  /** A .txt file's text, or a .docx file's; a legacy .doc is refused. */
  read(path: string): Promise<string>;
}

export const liveSourceFiles: SourceFiles = {
  select: (title, filterLabel, extensions) => projectStore.selectProjectScriptSourceFile(title, filterLabel, extensions),
  read: (path) => projectStore.readProjectScriptSourceFile(path),
};

/** The section status calls the flows make (the workspace's publisher fits). */
export interface ImportStatus {
  running(message: string, detail?: string, progress?: StatusProgress | null): void;
  success(message: string, detail?: string, progress?: StatusProgress | null): void;
  error(message: string, detail?: string, progress?: StatusProgress | null): void;
}

/** The system confirmation box: true when confirmed. */
export const confirmWithSystemBox = async (message: string): Promise<boolean> =>
  (await showMessageBox(message, { kind: 'warning', buttons: 'YesNo' })) === true;

export interface ImportFlowEnv extends StoryboardFlowBase {
  taskClient(): Promise<StoryboardChatClient>;
  /** Writes where each character speaks into the character list; reports its own failures. */
  syncDialogueLocations(): Promise<void>;
  status: ImportStatus;
  state: ImportStateStore;
  sourceFiles: SourceFiles;
  getProject(projectId: string): Promise<Project | null>;
  confirm(message: string): Promise<boolean>;
  /** True while a storyboard generation runs. */
  isGenerating(): boolean;
  /** Shows an episode's new shots at once, before the reload. */
  replaceEpisodeShots?(fileName: string, text: string): void;
}

/** The live parts of the env; the page adds its own state, status, sync and marks. */
export const liveImportEnvParts = {
  taskClient: liveStoryboardChatClient,
  sourceFiles: liveSourceFiles,
  getProject: (projectId: string) => projectStore.get(projectId),
  confirm: confirmWithSystemBox,
} satisfies Partial<ImportFlowEnv>;

// ---- the task -------------------------------------------------------------------------------

export const IMPORT_POLL_SECONDS = 4;
export const REPLY_REREADS = 3;
const REREAD_PAUSE_MS = 1000;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const taskNoOf = (record: TaskRecord) => (typeof record.taskNo === 'string' ? record.taskNo.trim() : String(record.taskNo ?? '').trim());

/** A task's progress as a percentage of the bar: within 1..99, 1 while it reports none. */
export function taskPercent(progress: unknown): number {
  const value = typeof progress === 'string' ? Number(progress) : progress;
  return typeof value === 'number' && value > 0 ? Math.round(clampToRange(value, 1, 99)) : 1;
}

export interface ChatTaskRequest {
  prompt: string;
  taskCode: string;
  /** Texts of an unsuccessful task without its own error, and of a success without reply. */
  failedText: string;
  emptyText: string;
  /** Text of a success whose reply could not be read back, with the read's failure. */
  unreadText(error: string): string;
  /** Reports the task's progress: its percentage and task number ("" before it has one). */
  onProgress(percent: number, taskNo: string): void;
}

/**
 * Runs one storyboard language-model task and answers its reply. A task that did not end in
 * success fails with its own error text; an empty reply is read again from the task's status,
 * up to three times a second apart, before the task counts as having returned nothing. When the
 * last of those reads failed, the task fails with that failure: its reply may be there, unread.
 */
export async function runStoryboardChatTask(env: ImportFlowEnv, request: ChatTaskRequest): Promise<string> {
  const client = await env.taskClient();
  const record = await client.scene_breakdown_import_task({
    project_code: projectCodeOf(env.projectId),
    content: request.prompt,
    image_paths: [],
    task_code: request.taskCode,
    extra_input_params: null,
    poll_interval: IMPORT_POLL_SECONDS,
    on_progress: (progress) => request.onProgress(taskPercent(progress.progress), taskNoOf(progress)),
    check_cancelled_callback: () => env.isCancelled(),
  });
  if (!isSuccessfulStatus(record.status)) throw new Error(errorText(record.errorMessage).trim() || request.failedText);
  let reply = client.extract_chat_response(record).trim();
  const taskNo = taskNoOf(record);
  let readFailure = '';
  for (let attempt = 0; !reply && taskNo && attempt < REPLY_REREADS; attempt += 1) {
    await pause(REREAD_PAUSE_MS);
    try {
      reply = client.extract_chat_response(await client.get_task_status(taskNo)).trim();
      readFailure = '';
    } catch (error) {
      // Another look follows; after the last one the failure is the task's.
      readFailure = errorText(error) || String(error);
    }
  }
  if (reply) return reply;
  throw new Error(readFailure ? request.unreadText(readFailure) : request.emptyText);
}
