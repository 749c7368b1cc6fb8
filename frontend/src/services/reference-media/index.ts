// Reference media for reference-video generation: registration of local pictures and clips as
// provider assets (cached per project by content, one asset group per project, shared while in
// flight), resolution of a task's references, and the reference-video task itself with its
// one retry after a real-person refusal.
export {
  ASSET_GROUP_FILE,
  ASSET_URI_CACHE_FILE,
  ASSET_URI_MAX_AGE_HOURS,
  isUsableAssetUriEntry,
  readReferenceVideoCachedAssetUri,
  writeReferenceVideoAssetUriCache,
  type AssetGroupRecord,
  type AssetRegistrationCodes,
  type AssetUriCacheEntry,
} from './assetCache';
export {
  asset_generate_volc_asset,
  asset_generate_volc_asset_group,
  type AssetGroupTaskOptions,
  type AssetTaskOptions,
} from './assetTasks';
export { isReadableLocalPath } from './localPaths';
export { readProjectJson, writeProjectJson, type ProjectFiles } from './projectJson';
export { isRealPersonRejection } from './realPerson';
export {
  REFERENCE_VIDEO_ERROR,
  s2v_generate_reference_video,
  s2v_generate_reference_video_with_result,
  type ReferenceVideoOptions,
} from './referenceVideo';
export {
  createOrReuseReferenceVideoAssetUri,
  ensureReferenceVideoAssetGroup,
  pendingReferenceRegistrations,
  type AssetGroupRequest,
  type AssetUriRequest,
} from './registration';
export {
  calculateReferenceVideoDuration,
  resolveReferenceVideoMediaUrls,
  shouldUseAssetUri,
  type ReferenceMediaResolveOptions,
  type RegistrationContext,
} from './resolution';
export {
  DEFAULT_PLATFORM_TASK_CODE,
  normalizeReferenceVideoAssetPlatformTaskCode,
  referenceVideoAssetCreateTaskCode,
  referenceVideoAssetGroupCreateTaskCode,
  resolveReferenceVideoAssetWhitelistTaskCodes,
  type ReferenceVideoAssetTaskCodes,
  type ReferenceVideoWhitelistConfig,
} from './taskCodes';
export { klingFileInfos, videoReferenceDuration, type KlingFileInfo, type UploadedFile } from './klingFiles';
