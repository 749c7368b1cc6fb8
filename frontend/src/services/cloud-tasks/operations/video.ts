import { taskResultFieldDeep, taskResultUrl } from '../../../lib/taskResult';
import type { TaskServiceBase } from '../base';
import type { TaskRecord } from '../status';
import { requireSuccess, runTask, type TaskCallOptions, type TaskDefaults } from './common';

// Video generation tasks: slow, so the first status read waits half a minute and polling is
// gentler than for text and pictures.

export interface VideoTaskOptions extends TaskCallOptions {
  input_params?: Record<string, unknown> | null;
  files?: string[] | null;
  /** The failure text when the task gives none. */
  error_base?: string | null;
}

export interface VideoTaskResult {
  videoUrl: string;
  /** The clip's last frame, where the workflow returns one; else "". */
  lastFrameUrl: string;
  taskResult: TaskRecord;
}

export const VIDEO_TASK: TaskDefaults = { taskCode: null, poll: 3, sleep: 30 };
export const DEFAULT_VIDEO_ERROR = '视频生成失败';

const LAST_FRAME_KEYS = ['lastFrameUrl', 'last_frame_url', 'lastFrame', 'last_frame', 'tailFrameUrl', 'tail_frame_url'];
const LAST_FRAME_LISTS = ['images', 'videos', 'audios', 'files', 'items'];

export async function submitVideoTaskResult(service: TaskServiceBase, options: VideoTaskOptions): Promise<VideoTaskResult> {
  const errorBase = options.error_base?.trim() || DEFAULT_VIDEO_ERROR;
  const record = await runTask(service, VIDEO_TASK, options, options.input_params ?? {}, options.files ?? null);
  requireSuccess(record, errorBase);
  const videoUrl = taskResultUrl(record, 'videoUrl');
  if (!videoUrl) throw new Error(`${errorBase}：未返回视频URL`);
  return { videoUrl, lastFrameUrl: taskResultFieldDeep(record, LAST_FRAME_KEYS, LAST_FRAME_LISTS), taskResult: record };
}
