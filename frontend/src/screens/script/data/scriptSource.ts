import { thrownText } from '../../../lib/thrownText';
import { createTaskService } from '../../../services/cloud-tasks';
import { projectStore, type SavedScriptParts, type ScriptSplitOptions } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import { normalizeLineEnds, processedAnswer, SCRIPT_TASK_TIMEOUT_SECONDS } from '../model';

// Where a new script comes from and where it goes: the native file picker and reader, the
// cloud language-model tasks that optimise or translate it, and the native split that writes
// the part files.

/** The chosen path, or null when the user cancelled. */
export const pickScriptSourceFile = (title: string, filterLabel: string) => projectStore.selectProjectScriptSourceFile(title, filterLabel);

/** The file's text with its line ends normalised. */
export async function readScriptSourceFile(path: string): Promise<string> {
  return normalizeLineEnds(await projectStore.readProjectScriptSourceFile(path));
}

export const processScriptText = (
  projectId: string,
  content: string,
  appendMode: boolean,
  uiLanguage: string,
  options: ScriptSplitOptions,
): Promise<SavedScriptParts> => projectStore.processProjectScriptText(projectId, content, appendMode, uiLanguage, options);

// The chat operation's own text for a reply that stayed empty.
const EMPTY_REPLY = '任务成功但未返回有效内容';

export interface ScriptTaskRequest {
  projectId: string;
  taskCode: string;
  prompt: string;
  /** The error for an empty answer. */
  emptyMessage: string;
}

// One language-model task on the project; its answer trimmed with LF line ends. An empty answer
// fails with the caller's text. Closing the project's window stops the wait.
export async function runScriptTask(request: ScriptTaskRequest): Promise<string> {
  const service = await createTaskService();
  let answer: string;
  try {
    answer = await service.submit_assets_desc({
      project_code: projectCodeOf(request.projectId),
      content: request.prompt,
      task_code: request.taskCode,
      timeout: SCRIPT_TASK_TIMEOUT_SECONDS,
    });
  } catch (error) {
    if (thrownText(error) === EMPTY_REPLY) throw new Error(request.emptyMessage);
    throw error;
  }
  const text = processedAnswer(answer);
  if (!text) throw new Error(request.emptyMessage);
  return text;
}
