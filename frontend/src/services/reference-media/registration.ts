import { md5Hex } from '../../lib/md5';
import { frontendLog } from '../native';
import type { TaskServiceBase } from '../cloud-tasks';
import {
  readReferenceVideoCachedAssetUri,
  readReusableAssetGroupId,
  writeAssetGroupRecord,
  writeReferenceVideoAssetUriCache,
  type AssetRegistrationCodes,
} from './assetCache';
import { asset_generate_volc_asset, asset_generate_volc_asset_group } from './assetTasks';
import { requireReadableLocalPath } from './localPaths';
import type { ProjectFiles } from './projectJson';
import { referenceVideoAssetGroupCreateTaskCode } from './taskCodes';

// Registering a reference costs two cloud tasks and takes a while, so each registration is
// shared: by everyone on the page who needs the same file (same project, codes, grouping mode,
// media type and bytes) while it runs, and through the project's cache files afterwards. Task
// clients are made fresh for every use, so the registrations in flight are kept here, for the
// page, not on a client.

const LOG_TARGET = 'frontend.task-service';

const inflightGroups = new Map<string, Promise<string>>();
const inflightAssetUris = new Map<string, Promise<string>>();

function shared(inflight: Map<string, Promise<string>>, key: string, make: () => Promise<string>): Promise<string> {
  const running = inflight.get(key);
  if (running) return running;
  const promise = make();
  inflight.set(key, promise);
  const forget = () => {
    if (inflight.get(key) === promise) inflight.delete(key);
  };
  promise.then(forget, forget);
  return promise;
}

// Registrations in flight; for tests and diagnostics.
export const pendingReferenceRegistrations = () => inflightGroups.size + inflightAssetUris.size;

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? '';

// The project whose cache files hold the registrations, or null when there is no project id
// or no file store (registrations then last only for the running call).
function projectFiles(service: TaskServiceBase, projectId: unknown): ProjectFiles | null {
  const id = trimmed(projectId);
  return id && service.projectFileStore ? { store: service.projectFileStore, projectId: id } : null;
}

// Without a local project the project code keeps two projects' registrations apart.
const scopeOf = (projectId: unknown, projectCode: string) => trimmed(projectId) || `__memory__/${projectCode}`;

export interface AssetGroupRequest {
  project_code: string;
  /** The project's name, sent with the registration. */
  project_name?: string | null;
  cache_project_id?: string | null;
  platform_task_code: string;
  asset_group_task_code: string;
  asset_group_task_code_configured?: boolean;
}

// The project's asset group for this workflow: the stored one when it fits, else a new one.
export function ensureReferenceVideoAssetGroup(service: TaskServiceBase, request: AssetGroupRequest): Promise<string> {
  const projectCode = trimmed(request.project_code);
  const files = projectFiles(service, request.cache_project_id);
  const key = [scopeOf(request.cache_project_id, projectCode), request.platform_task_code, request.asset_group_task_code].join(':');
  return shared(inflightGroups, key, async () => {
    if (files) {
      const stored = await readReusableAssetGroupId(
        files,
        request.platform_task_code,
        request.asset_group_task_code,
        Boolean(request.asset_group_task_code_configured),
      );
      if (stored) return stored;
    }
    const groupId = await asset_generate_volc_asset_group(service, {
      project_code: projectCode,
      name: projectCode,
      project_name: request.project_name,
      task_code: request.asset_group_task_code,
    });
    void frontendLog.info(
      '[TaskService] reference asset group created',
      { projectCode, projectId: files?.projectId ?? null, groupTaskCode: request.asset_group_task_code, groupId },
      LOG_TARGET,
    );
    if (files) {
      await writeAssetGroupRecord(files, {
        platform_task_code: request.platform_task_code,
        asset_group_task_code: request.asset_group_task_code,
        project_code: projectCode,
        asset_group_id: groupId,
        asset_group_name: projectCode,
      });
    }
    return groupId;
  });
}

export interface AssetUriRequest extends AssetRegistrationCodes {
  project_code: string;
  /** The project's name, sent with the registration. */
  project_name?: string | null;
  cache_project_id?: string | null;
  media_path: string;
  /** "image" or "video": the cache's section. */
  media_type: string;
  /** "Image" or "Video": the provider's asset type. */
  asset_type: string;
  /** The generation call's group, made at most once per call; the project's group when absent. */
  get_asset_group_id?: (() => Promise<string>) | null;
  asset_group_task_code?: string;
  asset_group_task_code_configured?: boolean;
  /** Registrations of the running call, for calls without a project to cache them in. */
  call_memory?: Map<string, string> | null;
}

// The asset URI of a local reference file, registered when no usable one is known.
export async function createOrReuseReferenceVideoAssetUri(service: TaskServiceBase, request: AssetUriRequest): Promise<string> {
  const path = requireReadableLocalPath(trimmed(request.media_path));
  const { bytes, contentType } = await service.readLocalFileBytes(path);
  const digest = md5Hex(bytes);
  const projectCode = trimmed(request.project_code);
  const files = projectFiles(service, request.cache_project_id);
  const codes: AssetRegistrationCodes = {
    platform_task_code: request.platform_task_code,
    asset_task_code: request.asset_task_code,
    asset_task_code_configured: request.asset_task_code_configured,
    asset_group_enabled: request.asset_group_enabled,
  };
  const key = [
    scopeOf(request.cache_project_id, projectCode),
    codes.platform_task_code,
    codes.asset_task_code,
    codes.asset_group_enabled ? 'grouped' : 'direct',
    request.media_type,
    digest,
  ].join(':');
  const remembered = files ? '' : (request.call_memory?.get(key) ?? '');
  if (remembered) return remembered;

  const cached = async () => {
    if (!files) return '';
    const uri = await readReferenceVideoCachedAssetUri(files, request.media_type, digest, codes);
    if (uri) {
      void frontendLog.info(
        '[TaskService] reference asset whitelist cache hit',
        { projectCode, projectId: files.projectId, mediaType: request.media_type, fileName: fileNameOf(path), digest, assetUri: uri },
        LOG_TARGET,
      );
    }
    return uri;
  };

  const assetUri = await shared(inflightAssetUris, key, async () => {
    const known = await cached();
    if (known) return known;
    const groupId = codes.asset_group_enabled
      ? await (request.get_asset_group_id
          ? request.get_asset_group_id()
          : ensureReferenceVideoAssetGroup(service, {
              project_code: projectCode,
              project_name: request.project_name,
              cache_project_id: request.cache_project_id,
              platform_task_code: codes.platform_task_code,
              asset_group_task_code: request.asset_group_task_code || referenceVideoAssetGroupCreateTaskCode(codes.platform_task_code),
              asset_group_task_code_configured: request.asset_group_task_code_configured,
            }))
      : undefined;
    const url = await service.uploadLocalFileBytes({ file_path: path, file_bytes: bytes, content_type: contentType, prefix: '' });
    // Another window may have registered the same file while this one uploaded it.
    const meanwhile = await cached();
    if (meanwhile) return meanwhile;
    const uri = await asset_generate_volc_asset(service, {
      project_code: projectCode,
      group_id: groupId,
      url,
      name: projectCode,
      project_name: request.project_name,
      asset_type: request.asset_type,
      task_code: codes.asset_task_code,
    });
    void frontendLog.info(
      '[TaskService] reference asset registered',
      {
        projectCode,
        projectId: files?.projectId ?? null,
        mediaType: request.media_type,
        fileName: fileNameOf(path),
        digest,
        assetUri: uri,
      },
      LOG_TARGET,
    );
    if (files) {
      await writeReferenceVideoAssetUriCache(files, request.media_type, {
        platform_task_code: codes.platform_task_code,
        asset_task_code: codes.asset_task_code,
        asset_group_enabled: codes.asset_group_enabled,
        file_name: fileNameOf(path),
        content_md5: digest,
        asset_uri: uri,
      });
    }
    return uri;
  });
  if (!files) request.call_memory?.set(key, assetUri);
  return assetUri;
}
