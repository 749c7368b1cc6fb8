// Which task codes register reference media for a reference-video workflow. Each workflow
// (platform task code) has its own asset and asset-group tasks; the fast variant of a workflow
// shares the assets of the plain one, so its references are registered and cached under the
// plain code.

export const DEFAULT_PLATFORM_TASK_CODE = 'sd_reference_transcode';
const LINKAIHUB_PLATFORM_TASK_CODE = 'sd_reference_linkaihub_transcode';

const PLATFORM_OF: Readonly<Record<string, string>> = {
  sd_reference_transcode: DEFAULT_PLATFORM_TASK_CODE,
  sd_reference_fast_transcode: DEFAULT_PLATFORM_TASK_CODE,
  sd_reference_linkaihub_transcode: LINKAIHUB_PLATFORM_TASK_CODE,
  sd_reference_fast_linkaihub_transcode: LINKAIHUB_PLATFORM_TASK_CODE,
};

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function normalizeReferenceVideoAssetPlatformTaskCode(taskCode: unknown): string {
  const code = trimmed(taskCode);
  return PLATFORM_OF[code] ?? code;
}

export function referenceVideoAssetCreateTaskCode(platformTaskCode: string): string {
  return platformTaskCode === LINKAIHUB_PLATFORM_TASK_CODE ? 'sd_asset_create_linkaihub' : 'sd_asset_create';
}

export function referenceVideoAssetGroupCreateTaskCode(platformTaskCode: string): string {
  return platformTaskCode === LINKAIHUB_PLATFORM_TASK_CODE ? 'sd_asset_group_create_linkaihub' : 'sd_asset_group_create';
}

// The whitelist part of a video model's profile; every key may be absent.
export interface ReferenceVideoWhitelistConfig {
  /** Register assets inside one asset group per project; true unless false. */
  asset_group_enabled?: boolean | string | null;
  asset_group_task_code?: string | null;
  asset_task_code?: string | null;
}

export interface ReferenceVideoAssetTaskCodes {
  asset_group_enabled: boolean;
  asset_group_task_code: string;
  asset_task_code: string;
  /** The code came from the profile, not from the workflow. */
  asset_group_task_code_configured: boolean;
  asset_task_code_configured: boolean;
}

// A profile value of false (or the text "false") turns grouping off; anything else keeps it.
const isOff = (value: unknown) => value === false || (typeof value === 'string' && value.trim().toLowerCase() === 'false');

export function resolveReferenceVideoAssetWhitelistTaskCodes(
  platformTaskCode: string,
  config?: ReferenceVideoWhitelistConfig | null,
): ReferenceVideoAssetTaskCodes {
  const groupCode = trimmed(config?.asset_group_task_code);
  const assetCode = trimmed(config?.asset_task_code);
  return {
    asset_group_enabled: !isOff(config?.asset_group_enabled),
    asset_group_task_code: groupCode || referenceVideoAssetGroupCreateTaskCode(platformTaskCode),
    asset_task_code: assetCode || referenceVideoAssetCreateTaskCode(platformTaskCode),
    asset_group_task_code_configured: groupCode !== '',
    asset_task_code_configured: assetCode !== '',
  };
}
