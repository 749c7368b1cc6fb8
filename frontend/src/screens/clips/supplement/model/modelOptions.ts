import { isJsonObject, type JsonObject } from '../../../../lib/aiJson';
import { profileOfTaskCode, readAssetFlags, type AssetFlags, type VideoProfileId } from '../../../workspace';

// The clip revision models: the items of their configuration group, each with the service and
// task code it runs, its reference-limit profile and its whitelisting settings.

export const SUPPLEMENT_MODEL_GROUP = 'premium_pipeline_supplement_video_model_dropdown';

export interface SupplementModelOption extends AssetFlags {
  name: string;
  service: string;
  task_code: string;
  profileId: VideoProfileId;
  request_type: string;
  type: string;
}

/** Task codes that run as Kling omni video tasks; every other code goes through the reference-video operation. */
export const KLING_OMNI_TASK_CODES: readonly string[] = ['r2v_kling_30_omni_cn', 'r2v_kling_30_omni_en', 't2v_kling_omni_video'];

export const isKlingOmniTaskCode = (taskCode: unknown) => typeof taskCode === 'string' && KLING_OMNI_TASK_CODES.includes(taskCode.trim());

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');

/** An object, or the JSON text of one; else null. */
function objectOf(value: unknown): JsonObject | null {
  if (isJsonObject(value)) return value;
  if (typeof value !== 'string') return null;
  try {
    const parsed: unknown = JSON.parse(value);
    return isJsonObject(parsed) ? parsed : null;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: a configuration item whose value is not JSON offers no model
    return null;
  }
}

const firstText = (source: JsonObject | null, ...keys: string[]) => {
  for (const key of keys) {
    const found = text(source?.[key]);
    if (found) return found;
  }
  return '';
};

/** The configuration items: a list, or an object holding the list under the group's code. */
function itemsOf(reply: unknown): JsonObject[] {
  const list = Array.isArray(reply) ? reply : isJsonObject(reply) ? reply[SUPPLEMENT_MODEL_GROUP] : undefined;
  return Array.isArray(list) ? list.filter(isJsonObject) : [];
}

/** The models of the configuration reply, in its order; items without service or task code are left out. */
export function readSupplementModelOptions(reply: unknown): SupplementModelOption[] {
  const options: SupplementModelOption[] = [];
  for (const item of itemsOf(reply)) {
    const value = objectOf(item.value);
    const extra = objectOf(item.extra);
    const service = firstText(value, 'service');
    const task_code = firstText(value, 'taskCode', 'task_code');
    if (!service || !task_code) continue;
    const explicitProfile = firstText(value, 'profileId', 'profile_id') || firstText(extra, 'profileId', 'profile_id');
    options.push({
      name: firstText(item, 'title') || firstText(value, 'title') || firstText(item, 'code'),
      service,
      task_code,
      profileId: profileOfTaskCode(task_code, explicitProfile),
      request_type: firstText(value, 'requestType', 'request_type') || service,
      type: firstText(value, 'type') || firstText(extra, 'type'),
      // The value's and the item's settings first, then the extra's for what they leave open.
      ...readAssetFlags(extra, null),
      ...readAssetFlags(value, item),
    });
  }
  return options;
}
