import { formatLocalTimestamp, parseLocalTimestamp } from '../../lib/localTimestamp';
import { queueFileWrite } from '../../lib/writeQueue';
import {
  isJsonObject,
  projectFileQueueKey,
  readProjectJson,
  updateProjectJson,
  writeProjectJson,
  type JsonObject,
  type ProjectFiles,
} from './projectJson';
import { DEFAULT_PLATFORM_TASK_CODE } from './taskCodes';

// What a project remembers of its registrations: the asset URI of each reference file by
// media type and content digest, and the project's asset group. A registered asset is reused
// for 600 hours, and only for the workflow, asset task and grouping mode it was made with.
// The URI cache gains one entry at a time, so it is changed only when it parses; the group
// record is made whole from the group the cloud just answered and replaces whatever was there.

export const ASSET_URI_CACHE_FILE = 'asset_uri_cache.json';
export const ASSET_GROUP_FILE = 'asset_group.json';
export const ASSET_URI_MAX_AGE_HOURS = 600;

export interface AssetUriCacheEntry {
  platform_task_code: string;
  asset_task_code: string;
  asset_group_enabled: boolean;
  file_name: string;
  content_md5: string;
  asset_uri: string;
  updated_time: string;
}

export interface AssetGroupRecord {
  platform_task_code: string;
  asset_group_task_code: string;
  project_code: string;
  asset_group_id: string;
  asset_group_name: string;
  updated_time: string;
}

// The codes a registration is made with now.
export interface AssetRegistrationCodes {
  platform_task_code: string;
  asset_task_code: string;
  asset_task_code_configured: boolean;
  asset_group_enabled: boolean;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function isUsableAssetUriEntry(entry: unknown, codes: AssetRegistrationCodes, now = Date.now()): entry is AssetUriCacheEntry {
  if (!isJsonObject(entry) || !text(entry.asset_uri)) return false;
  if ((text(entry.platform_task_code) || DEFAULT_PLATFORM_TASK_CODE) !== codes.platform_task_code) return false;
  const storedAssetCode = text(entry.asset_task_code);
  if ((codes.asset_task_code_configured || storedAssetCode) && storedAssetCode !== codes.asset_task_code) return false;
  const grouped = typeof entry.asset_group_enabled === 'boolean' ? entry.asset_group_enabled : true;
  if (grouped !== codes.asset_group_enabled) return false;
  const updated = parseLocalTimestamp(entry.updated_time);
  return updated !== null && now - updated.getTime() <= ASSET_URI_MAX_AGE_HOURS * 3_600_000;
}

// The cached URI of a file's content, or "" when there is none fit for these codes.
export async function readReferenceVideoCachedAssetUri(
  files: ProjectFiles,
  mediaType: string,
  digest: string,
  codes: AssetRegistrationCodes,
): Promise<string> {
  const cache = await readProjectJson(files, ASSET_URI_CACHE_FILE);
  const byDigest = cache[mediaType];
  const entry = isJsonObject(byDigest) ? byDigest[digest] : undefined;
  return isUsableAssetUriEntry(entry, codes) ? text(entry.asset_uri) : '';
}

export function writeReferenceVideoAssetUriCache(
  files: ProjectFiles,
  mediaType: string,
  entry: Omit<AssetUriCacheEntry, 'updated_time'> & { updated_time?: string },
): Promise<void> {
  const stored: AssetUriCacheEntry = { ...entry, updated_time: entry.updated_time ?? formatLocalTimestamp() };
  return updateProjectJson(files, ASSET_URI_CACHE_FILE, (cache) => {
    const byDigest: JsonObject = isJsonObject(cache[mediaType]) ? { ...cache[mediaType] } : {};
    byDigest[stored.content_md5] = stored;
    return { ...cache, [mediaType]: byDigest };
  });
}

// The stored group id when it belongs to this workflow and group task, else "".
export async function readReusableAssetGroupId(
  files: ProjectFiles,
  platformTaskCode: string,
  groupTaskCode: string,
  groupTaskCodeConfigured: boolean,
): Promise<string> {
  // A record that cannot be read names no group: a new group is made and written over it
  // (writeAssetGroupRecord), since the record holds nothing but the service's own id.
  // eslint-disable-next-line quorvel/no-failure-as-value -- cache only: the group record holds nothing but the service's group id; one that cannot be read is replaced by a new group
  const record = await readProjectJson(files, ASSET_GROUP_FILE).catch((): JsonObject => ({}));
  const id = text(record.asset_group_id);
  if (!id) return '';
  if ((text(record.platform_task_code) || DEFAULT_PLATFORM_TASK_CODE) !== platformTaskCode) return '';
  const stored = text(record.asset_group_task_code);
  const fits = groupTaskCodeConfigured ? stored === groupTaskCode : stored === '' || stored === groupTaskCode;
  return fits ? id : '';
}

// Written over the old record without reading it, so a damaged one is replaced rather than
// blocking every registration; queued behind any other write of the file.
export function writeAssetGroupRecord(files: ProjectFiles, record: Omit<AssetGroupRecord, 'updated_time'>): Promise<void> {
  const stored = { ...record, updated_time: formatLocalTimestamp() };
  return queueFileWrite(projectFileQueueKey(files.projectId, ASSET_GROUP_FILE), () => writeProjectJson(files, ASSET_GROUP_FILE, stored));
}
