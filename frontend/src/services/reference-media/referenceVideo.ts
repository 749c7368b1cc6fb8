import { frontendLog } from '../native';
import { isRemoteReference, type TaskCallOptions, type TaskService, type VideoTaskResult } from '../cloud-tasks';
import { requireReadableLocalPath } from './localPaths';
import { isRealPersonRejection } from './realPerson';
import { ensureReferenceVideoAssetGroup } from './registration';
import { calculateReferenceVideoDuration, resolveReferenceVideoMediaUrls, type RegistrationContext } from './resolution';
import {
  normalizeReferenceVideoAssetPlatformTaskCode,
  resolveReferenceVideoAssetWhitelistTaskCodes,
  type ReferenceVideoWhitelistConfig,
} from './taskCodes';

// A clip generated from reference pictures, clips and audio. When the auto-whitelist is on,
// the chosen local pictures and clips go as registered assets; if the provider then refuses a
// plainly uploaded reference for showing a real person, the generation runs once more with
// every local picture and clip registered.

export interface ReferenceVideoOptions extends Omit<TaskCallOptions, 'task_code'> {
  prompt: string;
  /** The reference-video workflow; it also decides which asset tasks register references. */
  task_code: string;
  mode?: string | null;
  image_paths?: readonly unknown[] | null;
  video_paths?: readonly unknown[] | null;
  audio_paths?: readonly unknown[] | null;
  auto_asset_whitelist?: boolean | null;
  /** The pictures and clips to register; null registers every local one. */
  asset_whitelist_paths?: readonly unknown[] | null;
  duration_seconds?: number | null;
  aspect_ratio?: string | null;
  generate_audio?: boolean | null;
  /** The project's name, sent with the registrations of its references (not with the video task). */
  project_name?: string | null;
  /** The local project whose cache files remember registrations. */
  cache_project_id?: string | null;
  /** Asset URIs registered before, by path. */
  pre_whitelisted_asset_uris?: Readonly<Record<string, unknown>> | ReadonlyMap<string, unknown> | null;
  whitelist_config?: ReferenceVideoWhitelistConfig | null;
}

const LOG_TARGET = 'frontend.task-service';
export const REFERENCE_VIDEO_ERROR = '视频生成失败';

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const cleanList = (list: readonly unknown[] | null | undefined) => (list ?? []).map(trimmed).filter(Boolean);

function cleanUriMap(map: ReferenceVideoOptions['pre_whitelisted_asset_uris']): Map<string, string> {
  const entries = map instanceof Map ? [...map.entries()] : Object.entries(map ?? {});
  const clean = new Map<string, string>();
  for (const [path, uri] of entries) {
    if (trimmed(path) && trimmed(uri)) clean.set(trimmed(path), trimmed(uri));
  }
  return clean;
}

export async function s2v_generate_reference_video_with_result(
  service: TaskService,
  options: ReferenceVideoOptions,
): Promise<VideoTaskResult> {
  const projectCode = trimmed(options.project_code);
  const images = cleanList(options.image_paths);
  const videos = cleanList(options.video_paths);
  const audios = cleanList(options.audio_paths);
  const whitelist = options.asset_whitelist_paths == null ? null : cleanList(options.asset_whitelist_paths);
  const preWhitelisted = cleanUriMap(options.pre_whitelisted_asset_uris);
  const platformTaskCode = normalizeReferenceVideoAssetPlatformTaskCode(options.task_code);
  const codes = resolveReferenceVideoAssetWhitelistTaskCodes(platformTaskCode, options.whitelist_config);
  const autoWhitelist = Boolean(options.auto_asset_whitelist);
  for (const path of [...images, ...videos, ...audios]) {
    if (!isRemoteReference(path)) requireReadableLocalPath(path);
  }

  // One group request per generation call, made only when a registration needs it.
  let group: Promise<string> | undefined;
  const context: RegistrationContext = {
    project_code: projectCode,
    project_name: options.project_name,
    cache_project_id: options.cache_project_id,
    platform_task_code: platformTaskCode,
    asset_task_code: codes.asset_task_code,
    asset_task_code_configured: codes.asset_task_code_configured,
    asset_group_enabled: codes.asset_group_enabled,
    asset_group_task_code: codes.asset_group_task_code,
    asset_group_task_code_configured: codes.asset_group_task_code_configured,
    get_asset_group_id: () =>
      (group ??= ensureReferenceVideoAssetGroup(service, {
        project_code: projectCode,
        project_name: options.project_name,
        cache_project_id: options.cache_project_id,
        platform_task_code: platformTaskCode,
        asset_group_task_code: codes.asset_group_task_code,
        asset_group_task_code_configured: codes.asset_group_task_code_configured,
      })),
    call_memory: new Map(),
  };

  const generate = async (whitelistPaths: string[] | null): Promise<VideoTaskResult> => {
    const pathSet = whitelistPaths === null ? null : new Set(whitelistPaths);
    const shared = {
      ...context,
      auto_asset_whitelist: autoWhitelist,
      asset_whitelist_path_set: pathSet,
      pre_whitelisted_asset_uris: preWhitelisted,
    };
    const videoReferenceDuration = await calculateReferenceVideoDuration(service, videos);
    const resolve = (paths: string[], media_type: string, asset_type: string, allow_asset_whitelist: boolean) =>
      resolveReferenceVideoMediaUrls(service, { ...shared, paths, media_type, asset_type, allow_asset_whitelist });
    // Audio is never registered.
    const [imageUrls, videoUrls, audioUrls] = await Promise.all([
      resolve(images, 'image', 'Image', true),
      resolve(videos, 'video', 'Video', true),
      resolve(audios, 'audio', 'Audio', false),
    ]);
    return service.submit_video_task_result({
      project_code: options.project_code,
      task_code: options.task_code,
      input_params: {
        type: 'bailian_video',
        prompt: options.prompt,
        mode: options.mode ?? undefined,
        videoUrls,
        videoReferenceDuration,
        audioUrls,
        imageUrls,
        durationSeconds: options.duration_seconds ?? undefined,
        aspectRatio: options.aspect_ratio ?? undefined,
        generateAudio: options.generate_audio ?? true,
      },
      files: null,
      error_base: REFERENCE_VIDEO_ERROR,
      poll_interval: options.poll_interval,
      sleep_after_submit: options.sleep_after_submit,
      timeout: options.timeout,
      prefer_backend_timeout: options.prefer_backend_timeout,
      on_progress: options.on_progress,
      on_submitted: options.on_submitted,
      check_cancelled_callback: options.check_cancelled_callback,
    });
  };

  const cancellation = service.projectCancelCheck(projectCode, options.check_cancelled_callback);
  try {
    return await generate(whitelist);
  } catch (error) {
    const listed = new Set(whitelist ?? []);
    const candidates =
      whitelist === null ? [] : [...new Set([...images, ...videos])].filter((path) => !isRemoteReference(path) && !listed.has(path));
    if (!autoWhitelist || !isRealPersonRejection(error) || candidates.length === 0 || (await cancellation.check())) throw error;
    const expanded = [...(whitelist ?? []), ...candidates];
    void frontendLog.warn(
      '[TaskService] real-person reference rejected; retrying after expanding the asset whitelist',
      {
        projectCode,
        taskCode: options.task_code,
        error: error instanceof Error ? error.message : String(error),
        addedWhitelistCount: candidates.length,
        totalWhitelistCount: expanded.length,
      },
      LOG_TARGET,
    );
    return await generate(expanded);
  } finally {
    cancellation.dispose();
  }
}

export async function s2v_generate_reference_video(service: TaskService, options: ReferenceVideoOptions): Promise<string> {
  return (await s2v_generate_reference_video_with_result(service, options)).videoUrl;
}
