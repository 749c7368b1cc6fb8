import { utf8ToBase64 } from '../../../lib/base64';
import { interfaceText } from '../../../lib/interfaceLanguage';
import { extractChatResponse } from '../../../lib/taskResult';
import { thrownText } from '../../../lib/thrownText';
import type { TaskServiceBase } from '../base';
import { heldAsRun } from '../cancellation';
import { delay } from '../http';
import { isSuccessfulRecord, type TaskRecord } from '../status';
import { GENERIC_FAILURE, requireSuccess, runTask, type TaskCallOptions, type TaskDefaults } from './common';
import { resolveReferenceUrls } from './references';

// Language-model ("chat") operations. Each sends its content as a chat message and either
// returns the final task record, for callers that read it themselves, or the reply text.

export interface ChatOperationRow extends TaskDefaults {
  /** record: the final task record; text: the reply; propReply: the reply of a record task. */
  returns: 'record' | 'text' | 'propReply';
  /** Error for empty content; null takes the caller's `emptyMessage`. */
  emptyMessage: string | null;
  /** The content is a list, sent as its JSON text. */
  listContent?: boolean;
  /** A caller's `fallbackTaskCode` is not honoured. */
  noFallback?: boolean;
}

export const CHAT_OPERATIONS = {
  submit_chat_text_task: { taskCode: null, poll: 2, sleep: 2, returns: 'record', emptyMessage: null },
  submit_chat_text_result: { taskCode: null, poll: 2, sleep: 2, returns: 'text', emptyMessage: null },
  submit_reference_chat_task: {
    taskCode: null,
    poll: 2,
    sleep: 2,
    returns: 'text',
    emptyMessage: '小说内容不能为空',
    noFallback: true,
  },
  scene_split_task: { taskCode: 'scene_breakdown', poll: 4, sleep: 2, returns: 'record', emptyMessage: '剧本文本不能为空' },
  scene_breakdown_import_task: {
    taskCode: 'scene_breakdown_import',
    poll: 4,
    sleep: 2,
    returns: 'record',
    emptyMessage: '导入分镜提示词不能为空',
  },
  translate_to_eng_task: {
    taskCode: 'translate_custom_style_to_eng',
    fixedTaskCode: true,
    poll: 4,
    sleep: 2,
    returns: 'record',
    emptyMessage: '翻译文本不能为空',
  },
  batch_translate_role_desc_to_eng_task: {
    taskCode: 'batch_translate_role_desc_to_eng',
    fixedTaskCode: true,
    poll: 4,
    sleep: 2,
    returns: 'record',
    emptyMessage: '翻译列表不能为空',
    listContent: true,
  },
  submit_character_appearance_desc: { taskCode: 'character_desc', poll: 2, sleep: 2, returns: 'text', emptyMessage: '角色文本不能为空' },
  submit_assets_desc: { taskCode: 'set_desc_plus', poll: 2, sleep: 2, returns: 'text', emptyMessage: '提示词不能为空' },
  submit_identify_character: {
    taskCode: 'identify_character_plus',
    poll: 2,
    sleep: 2,
    returns: 'text',
    emptyMessage: '提示词不能为空',
  },
  design_wardrobe: {
    taskCode: 'character_wardrobe_ref_mode',
    poll: 2,
    sleep: 2,
    returns: 'text',
    emptyMessage: '服装设计提示词不能为空',
  },
  submit_environment_desc: { taskCode: 'env_desc', poll: 2, sleep: 3, returns: 'record', emptyMessage: '角色文本不能为空' },
  submit_set_and_props_desc: {
    taskCode: 'identify_set_and_props_plus',
    poll: 2,
    sleep: 3,
    returns: 'record',
    emptyMessage: '提示词不能为空',
  },
  submit_voice_match: { taskCode: 'voice_match', poll: 1, sleep: 3, returns: 'record', emptyMessage: '提示词不能为空' },
  generate_assets_characters: { taskCode: 'character_design', poll: 2, sleep: 2, returns: 'text', emptyMessage: '角色文本不能为空' },
  generate_assets_sets: { taskCode: 'set_design', poll: 2, sleep: 2, returns: 'text', emptyMessage: '提示词不能为空' },
  generate_assets_props: { taskCode: 'prop_design', poll: 2, sleep: 3, returns: 'propReply', emptyMessage: '提示词不能为空' },
  // Reference chat tasks under their own default codes: drafting one new asset, and grouping a
  // storyboard's shots for video.
  add_character: {
    taskCode: 'add_character_new',
    poll: 2,
    sleep: 2,
    returns: 'text',
    emptyMessage: '小说内容不能为空',
    noFallback: true,
  },
  add_set: {
    taskCode: 'add_set',
    poll: 2,
    sleep: 2,
    returns: 'text',
    emptyMessage: '小说内容不能为空',
    noFallback: true,
  },
  add_prop: {
    taskCode: 'add_prop',
    poll: 2,
    sleep: 2,
    returns: 'text',
    emptyMessage: '小说内容不能为空',
    noFallback: true,
  },
  generate_video_scene_grouping: {
    taskCode: 'video_generation_scene_grouping',
    poll: 2,
    sleep: 2,
    returns: 'text',
    emptyMessage: '小说内容不能为空',
    noFallback: true,
  },
  optimize_ref2v_prompt: {
    taskCode: 'ref2v_prompt_optimize',
    poll: 1,
    sleep: 2,
    returns: 'text',
    emptyMessage: '当前视频 Prompt 正文不能为空',
  },
} satisfies Record<string, ChatOperationRow>;

export type ChatOperationName = keyof typeof CHAT_OPERATIONS;

export interface ChatOptions extends TaskCallOptions {
  /** The message; a list for the batch translation. */
  content: string | readonly unknown[];
  /** The reference chat task's name for `task_code`. */
  task_type?: string | null;
  /** Error text for empty content, where the operation leaves it to the caller. */
  emptyMessage?: string | null;
  /** A task code to fall back to when the cloud has no language-model set-up for this one. */
  fallbackTaskCode?: string | null;
  /** Pictures sent beside the message, as `imageUrls`. */
  image_paths?: readonly string[] | null;
  /** Further input parameters of the workflow. */
  extra_input_params?: Record<string, unknown> | null;
}

const FALLBACK_ERRORS = /getforcejson|forcejson|llmserviceconfig/i;
const REPLY_REREADS = 3;
const PROP_REPLY_MISSING = '道具描述生成失败，未返回有效内容';
const EMPTY_REPLY = '任务成功但未返回有效内容';

function messageText(row: ChatOperationRow, options: ChatOptions): string {
  const emptyMessage = row.emptyMessage ?? (options.emptyMessage?.trim() || '内容不能为空');
  if (row.listContent) {
    if (!Array.isArray(options.content) || options.content.length === 0) throw new Error(emptyMessage);
    return JSON.stringify(options.content);
  }
  const content = typeof options.content === 'string' ? options.content : '';
  if (!content.trim()) throw new Error(emptyMessage);
  return content;
}

async function submitChat(service: TaskServiceBase, row: ChatOperationRow, options: ChatOptions, message: string): Promise<TaskRecord> {
  const imageUrls = options.image_paths?.length ? await resolveReferenceUrls(service, options.image_paths) : [];
  const inputs: Record<string, unknown> = {
    ...(options.extra_input_params ?? {}),
    userMessage: utf8ToBase64(message),
    type: 'chat',
    ...(imageUrls.length ? { imageUrls } : {}),
  };
  return runTask(service, row, { ...options, task_code: options.task_code ?? options.task_type }, inputs);
}

// The reply of a successful chat task. Some workflows mark the task done a moment before the
// reply is stored, so an empty reply is looked for again, up to three times, a second apart.
// Still none: the task fails, and when the last look could not read the task, with that failure
// (the reply may be there, unread), never as a task that answered nothing.
async function replyOf(service: TaskServiceBase, record: TaskRecord): Promise<string> {
  let reply = extractChatResponse(record);
  const taskNo = typeof record.taskNo === 'string' ? record.taskNo.trim() : String(record.taskNo ?? '');
  let readFailure = '';
  for (let attempt = 0; !reply && taskNo && attempt < REPLY_REREADS; attempt += 1) {
    await delay(1000);
    try {
      reply = extractChatResponse(await service.get_task_status(taskNo));
      readFailure = '';
    } catch (error) {
      readFailure = thrownText(error);
      console.warn('[TaskService] chat reply re-read failed', taskNo, readFailure);
    }
  }
  if (reply) return reply;
  if (readFailure)
    throw new Error(
      interfaceText(`任务成功但读取回复失败：${readFailure}`, `The task succeeded but its reply could not be read: ${readFailure}`),
    );
  throw new Error(EMPTY_REPLY);
}

async function chatText(service: TaskServiceBase, row: ChatOperationRow, options: ChatOptions, message: string): Promise<string> {
  let record: TaskRecord;
  try {
    record = await submitChat(service, row, options, message);
  } catch (error) {
    // The cloud names its missing language-model set-up for the task code in these errors;
    // the caller's fallback code then does the same work.
    const fallback = row.noFallback ? '' : (options.fallbackTaskCode ?? '').trim();
    if (fallback && FALLBACK_ERRORS.test(thrownText(error))) {
      return (await runChatOperation(service, 'submit_assets_desc', {
        project_code: options.project_code,
        content: message,
        task_code: fallback,
        timeout: options.timeout,
        prefer_backend_timeout: options.prefer_backend_timeout,
        on_progress: options.on_progress,
        on_submitted: options.on_submitted,
        check_cancelled_callback: options.check_cancelled_callback,
      })) as string;
    }
    throw error;
  }
  requireSuccess(record, GENERIC_FAILURE);
  return replyOf(service, record);
}

// The whole operation counts as a run in progress of its project: pictures uploaded, task and reply.
export function runChatOperation(service: TaskServiceBase, name: ChatOperationName, options: ChatOptions): Promise<TaskRecord | string> {
  return heldAsRun(typeof options.project_code === 'string' ? options.project_code : '', () => chatRun(service, name, options));
}

async function chatRun(service: TaskServiceBase, name: ChatOperationName, options: ChatOptions): Promise<TaskRecord | string> {
  const row: ChatOperationRow = CHAT_OPERATIONS[name];
  if (typeof options.project_code !== 'string' || !options.project_code.trim()) throw new Error('项目代码不能为空');
  const message = messageText(row, options);
  switch (row.returns) {
    case 'record':
      return submitChat(service, row, options, message);
    case 'text':
      return chatText(service, row, options, message);
    case 'propReply': {
      const record = await submitChat(service, row, options, message);
      if (!isSuccessfulRecord(record) && record.errorMessage?.trim()) throw new Error(record.errorMessage.trim());
      const reply = extractChatResponse(record);
      if (!reply) throw new Error(PROP_REPLY_MISSING);
      return reply;
    }
  }
}
