import type { TaskServiceBase } from '../base';
import { CHAT_OPERATIONS, runChatOperation } from './chat';
import { cleanModelOutputText } from './cleanModelOutput';
import type { TaskCallOptions } from './common';

// Rewrites a clip's video prompt with a language model, for narrative flow or to get past a
// generation review, and returns only the new prompt body.

export interface OptimizePromptOptions extends TaskCallOptions {
  /** The current prompt body. */
  prompt: string;
  goal?: string | null;
  note?: string | null;
  /** The project's script language, as the project records it. */
  script_language?: string | null;
}

const DEFAULT_GOAL = '叙事连贯性';
const DEFAULT_LANGUAGE = '中文剧本';
const FALLBACK_TASK_CODE = 'set_desc_plus';

export function buildRef2vOptimizePrompt(prompt: string, goal: string, note: string, scriptLanguage: string): string {
  return [
    '你是一个专门优化文生视频提示词的助手。',
    '请按以下规则改写用户给出的“当前视频 Prompt 正文”：',
    '1. 只输出优化后的 Prompt 正文，不要解释、标题、Markdown、代码块或引号。',
    '2. 不要输出参考图说明、链接、token 或排序信息。',
    '3. 保留原有剧情、镜头意图、主体关系和运动方向。',
    '4. 优化目标为“叙事连贯性”时，提升动作连续性、镜头衔接的自然度、节奏和主体一致性。',
    '5. 优化目标为“有敏感信息无法生成”时，在保持原意的前提下改写成更安全、能通过生成审核的表达。',
    '6. 结合用户的补充说明进行优化。',
    '7. 英文剧本输出英文 Prompt，中文剧本输出中文 Prompt。',
    '8. 输出内容必须可以直接作为最终 Prompt 的一部分使用。',
    '',
    `项目剧本语言：${scriptLanguage}`,
    `优化目标：${goal}`,
    `补充说明：${note || '无'}`,
    '',
    '用户请求：',
    `${note || goal}，帮我优化：${prompt}`,
  ].join('\n');
}

export async function optimizeRef2vPrompt(service: TaskServiceBase, options: OptimizePromptOptions): Promise<string> {
  const row = CHAT_OPERATIONS.optimize_ref2v_prompt;
  const prompt = typeof options.prompt === 'string' ? options.prompt.trim() : '';
  if (!prompt) throw new Error(row.emptyMessage);
  const goal = options.goal?.trim() || DEFAULT_GOAL;
  const note = options.note?.trim() ?? '';
  const language = options.script_language?.trim() || DEFAULT_LANGUAGE;
  const reply = await runChatOperation(service, 'optimize_ref2v_prompt', {
    ...options,
    content: buildRef2vOptimizePrompt(prompt, goal, note, language),
    fallbackTaskCode: FALLBACK_TASK_CODE,
  });
  const cleaned = cleanModelOutputText(reply);
  if (!cleaned) throw new Error('Prompt 优化结果为空');
  return cleaned;
}
