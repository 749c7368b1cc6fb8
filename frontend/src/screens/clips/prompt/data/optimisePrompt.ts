import { errorText } from '../../../../lib/errorText';
import { optimizeRef2vPrompt, type CancelCheck, type TaskServiceBase } from '../../../../services/cloud-tasks';
import { projectCodeOf } from '../../../../services/workspace-tasks';
import type { TextLanguage } from '../../../assets';
import { taskCodeFor, type LanguageMode } from '../../../workspace';
import { clipsText } from '../../model/language';

// Rewrites a group prompt's body with a language model for one of two goals. Only the body goes
// out: the reference line stays as the user left it.

export type OptimiseGoal = 'sensitive' | 'coherence';

/** The goal as the model's instruction names it. */
export const OPTIMISE_GOAL_LABELS: Readonly<Record<OptimiseGoal, string>> = {
  sensitive: '有敏感信息无法生成',
  coherence: '叙事连贯性',
};

export const DEFAULT_SCRIPT_LANGUAGE = '中文剧本';

const EMPTY_RESULT = 'Prompt 优化结果为空';

export interface OptimiseInput {
  service: TaskServiceBase;
  projectId: string;
  body: string;
  goal: OptimiseGoal;
  notes: string;
  /** The project's script language; "中文剧本" when unknown. */
  scriptLanguage?: string | null;
  /** The language of the cloud's tasks (the edition's unless given). */
  taskLanguage?: LanguageMode;
  cancel?: CancelCheck;
  /** The interface language of the failure texts. */
  language: TextLanguage;
}

/** The new body; an empty answer fails with "Prompt 优化结果为空". */
export async function optimisePromptBody(input: OptimiseInput): Promise<string> {
  let answer: string;
  try {
    answer = await optimizeRef2vPrompt(input.service, {
      project_code: projectCodeOf(input.projectId),
      prompt: input.body,
      goal: OPTIMISE_GOAL_LABELS[input.goal],
      note: input.notes.trim(),
      script_language: input.scriptLanguage?.trim() || DEFAULT_SCRIPT_LANGUAGE,
      task_code: taskCodeFor('referencePromptOptimisation', input.taskLanguage),
      check_cancelled_callback: input.cancel,
    });
  } catch (error) {
    if (errorText(error) === EMPTY_RESULT) throw new Error(clipsText(input.language, 'prompt.emptyResult'));
    throw error;
  }
  const body = answer.trim();
  if (!body) throw new Error(clipsText(input.language, 'prompt.emptyResult'));
  return body;
}
