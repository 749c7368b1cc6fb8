import { errorText } from '../../../lib/errorText';
import { createTaskService, taskNoText, type ChatOptions, type TaskRecord } from '../../../services/cloud-tasks';
import type { Project, ProjectInput } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import { projectFormFromProject } from '../../projects';
import { analysisTaskCodes } from '../model/analysis';
import { redrawText } from '../model/language';
import type { RedrawRunContext } from './context';

// The project's redraw target and the style prompt generated from it, both kept on the project
// record.

export interface TargetRequest extends Omit<RedrawRunContext, 'projectPath'> {
  /** The latest project record; every update sends it whole with the changed field, and it as the base. */
  project: Project;
  /**
   * Stores the record (the section passes the project update mutation); answers the stored record.
   * `base` is the record the change was made from: only the changed field is applied, to the record
   * as it is then, so an edit stored meanwhile in another window stays.
   */
  updateProject(input: ProjectInput, base: ProjectInput): Promise<Project>;
  /** While the style prompt is generated: the task number when known, else null. */
  onGenerating?(taskNo: string | null): void;
  /** The cloud task service; the studio's own when absent. */
  taskService?: () => Promise<StylePromptTaskClient>;
}

/** The cloud call the style prompt needs. */
export interface StylePromptTaskClient {
  submit_assets_desc(options: ChatOptions): Promise<string>;
}

/** The file the project record lives in (shown with the finished status). */
export const PROJECT_CONFIG_FILE = 'project_config.json';
/** The status entry of the style prompt. */
export const STYLE_PROMPT_STATUS_KEY = 'redraw-style-prompt';

/** The record to store: the latest one whole, with `change` applied. */
const inputFrom = (project: Project, change: Partial<ProjectInput>): ProjectInput => ({ ...projectFormFromProject(project), ...change });
/** Stores `change` made to `project`, as a change from it. */
const storeChange = (request: TargetRequest, project: Project, change: Partial<ProjectInput>) =>
  request.updateProject(inputFrom(project, change), inputFrom(project, {}));

/** "修改并重新生成提示词": stores the target, then generates and stores the style prompt. Answers the last stored record, null when nothing was stored. */
export async function saveTargetAndRegenerate(request: TargetRequest & { target: string }): Promise<Project | null> {
  const text = (key: string, vars?: Record<string, string | number>) => redrawText(request.language, `target.${key}`, vars);
  const target = request.target.trim();
  if (!target) {
    request.notices.warning(text('warnings.fillRedrawTarget'));
    return null;
  }

  let saved: Project;
  try {
    saved = await storeChange(request, request.project, { redrawTarget: target });
  } catch (error) {
    const reason = errorText(error);
    request.status.error(text('status.redrawTargetSaveFailed'), reason, null, STYLE_PROMPT_STATUS_KEY);
    request.notices.error(text('toasts.redrawTargetSaveFailed', { error: reason }));
    return null;
  }

  // The prompt is stored on the record the target update answered, so the new target stays.
  const taskCode = analysisTaskCodes(request.project.scriptLanguage).redrawPrompt;
  const generating = text('status.stylePromptGenerating');
  let shownTaskNo = '';
  const showTask = (record: TaskRecord | null | undefined) => {
    const taskNo = taskNoText(record);
    if (!taskNo || taskNo === shownTaskNo) return;
    shownTaskNo = taskNo;
    request.status.running(generating, `TaskNo: ${taskNo}`, null, STYLE_PROMPT_STATUS_KEY);
    request.onGenerating?.(taskNo);
  };
  request.status.running(generating, taskCode, null, STYLE_PROMPT_STATUS_KEY);
  request.onGenerating?.(null);
  try {
    const client = await (request.taskService ?? createTaskService)();
    const answer = await client.submit_assets_desc({
      project_code: projectCodeOf(request.projectId),
      content: target,
      task_code: taskCode,
      timeout: null,
      on_submitted: showTask,
      on_progress: showTask,
    });
    const prompt = typeof answer === 'string' ? answer.trim() : '';
    if (!prompt) throw new Error(text('errors.stylePromptEmpty'));
    const stored = await storeChange(request, saved, { redrawStylePrompt: prompt });
    request.status.success(text('status.stylePromptComplete'), PROJECT_CONFIG_FILE, null, STYLE_PROMPT_STATUS_KEY);
    request.notices.success(text('toasts.redrawTargetSaved'));
    return stored;
  } catch (error) {
    const reason = errorText(error);
    request.status.error(text('status.stylePromptFailed'), reason, null, STYLE_PROMPT_STATUS_KEY);
    request.notices.error(text('toasts.stylePromptFailed', { error: reason }));
    return saved;
  }
}

/** Stores an edited style prompt (trimmed). Answers the stored record, null on failure. */
export async function saveStylePrompt(request: TargetRequest & { prompt: string }): Promise<Project | null> {
  const text = (key: string, vars?: Record<string, string | number>) => redrawText(request.language, `target.${key}`, vars);
  try {
    const stored = await storeChange(request, request.project, { redrawStylePrompt: request.prompt.trim() });
    request.notices.success(text('toasts.stylePromptSaved'));
    return stored;
  } catch (error) {
    request.notices.error(text('toasts.stylePromptSaveFailed', { error: errorText(error) }));
    return null;
  }
}
