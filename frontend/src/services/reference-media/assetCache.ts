import { formatLocalTimestamp, parseLocalTimestamp } from '../../lib/localTimestamp';
import { isJsonObject, readProjectJson, updateProjectJson, type JsonObject, type ProjectFiles } from './projectJson';
import { DEFAULT_PLATFORM_TASK_CODE } from './taskCodes';

// What a project remembers of its registrations: the asset URI of each reference file by
// media type and content digest, and the project's asset group. A registered asset is reused
// for 600 hours, and only for the workflow, asset task and grouping mode it was made with.
// Both files are changed only when they read and parse: the URI cache gains one entry at a time,
// and the group record, made whole from the group the cloud just answered, replaces a record that
// named no usable group.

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
  // A record that is not there names no group; one that cannot be read or does not parse rejects
  // naming the file, so no group is made (a cloud task) and written over a record that may name
  // the project's group and, through it, every asset registered in it.
  const record = await readProjectJson(files, ASSET_GROUP_FILE);
  const id = text(record.asset_group_id);
  if (!id) return '';
  if ((text(record.platform_task_code) || DEFAULT_PLATFORM_TASK_CODE) !== platformTaskCode) return '';
  const stored = text(record.asset_group_task_code);
  const fits = groupTaskCodeConfigured ? stored === groupTaskCode : stored === '' || stored === groupTaskCode;
  return fits ? id : '';
}

// The new record replaces the old one whole, read again inside the file's write queue: a record
// that became unreadable or damaged meanwhile rejects and is left as it is.
export function writeAssetGroupRecord(files: ProjectFiles, record: Omit<AssetGroupRecord, 'updated_time'>): Promise<void> {
  const stored = { ...record, updated_time: formatLocalTimestamp() };
  return updateProjectJson(files, ASSET_GROUP_FILE, () => stored);
}
