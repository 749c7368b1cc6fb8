import { taskResultData } from '../../lib/taskResult';
import { requireSuccess, type TaskCallOptions, type TaskServiceBase } from '../cloud-tasks';

import { interfaceText } from '../../lib/interfaceLanguage';

// The two cloud tasks that register reference media with the video provider: an asset group
// (one per project) and an asset (one per file) inside it or on its own.

export interface AssetGroupTaskOptions extends Omit<TaskCallOptions, 'task_code'> {
  name: string;
  description?: string | null;
  project_name?: string | null;
  /** "sd_asset_group_create" unless given. */
  task_code?: string | null;
}

export interface AssetTaskOptions extends Omit<TaskCallOptions, 'task_code'> {
  group_id?: string | null;
  url: string;
  name: string;
  /** "Image", "Video" or "Audio". */
  asset_type: string;
  project_name?: string | null;
  /** "sd_asset_create" unless given. */
  task_code?: string | null;
}

// A trimmed text, or undefined (left out of the task's inputs) when there is none.
const given = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : undefined);

// The first non-empty text under the keys in the task's result data.
function resultText(record: unknown, keys: readonly string[]): string {
  const data = taskResultData(record);
  for (const key of keys) {
    const value = data[key];
    if (typeof value === 'string' && value.trim()) return value.trim();
    if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  }
  return '';
}

const submitOptions = (options: TaskCallOptions, taskCode: string, inputs: Record<string, unknown>) => ({
  project_code: options.project_code,
  task_code: taskCode,
  input_params: Object.fromEntries(Object.entries(inputs).filter(([, value]) => value !== undefined)),
  poll_interval: options.poll_interval ?? 2,
  sleep_after_submit: options.sleep_after_submit ?? 2,
  timeout: options.timeout,
  prefer_backend_timeout: options.prefer_backend_timeout,
  on_progress: options.on_progress,
  on_submitted: options.on_submitted,
  check_cancelled_callback: options.check_cancelled_callback,
});

// Creates an asset group; the provider's group id.
export async function asset_generate_volc_asset_group(service: TaskServiceBase, options: AssetGroupTaskOptions): Promise<string> {
  const record = await service.submit_task_auto(
    submitOptions(options, given(options.task_code) ?? 'sd_asset_group_create', {
      type: 'volc_asset_group',
      name: options.name,
      description: given(options.description),
      projectName: given(options.project_name),
    }),
  );
  requireSuccess(record, interfaceText('创建资产组失败，未知错误', 'The asset group could not be created: unknown error'));
  const groupId = resultText(record, ['groupId', 'group_id', 'providerGroupId']);
  if (!groupId) throw new Error(interfaceText('创建资产组失败', 'The asset group could not be created'));
  return groupId;
}

// Registers an uploaded file as an asset; the provider's asset URI.
export async function asset_generate_volc_asset(service: TaskServiceBase, options: AssetTaskOptions): Promise<string> {
  const record = await service.submit_task_auto(
    submitOptions(options, given(options.task_code) ?? 'sd_asset_create', {
      type: 'volc_asset',
      groupId: given(options.group_id),
      url: given(options.url),
      name: given(options.name),
      assetType: given(options.asset_type),
      projectName: given(options.project_name),
    }),
  );
  requireSuccess(record, interfaceText('创建资产失败，未知错误', 'The asset could not be created: unknown error'));
  const assetUri = resultText(record, ['asset_uri', 'assetUri']);
  if (!assetUri) throw new Error(interfaceText('创建资产失败', 'The asset could not be created'));
  return assetUri;
}
