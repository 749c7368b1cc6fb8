import type { ReferenceVideoWhitelistConfig } from '../../../services/reference-media';
import { entriesOf, firstText, isFields, objectOf, textOf, type Fields } from './configValues';
import { UNNAMED_MODEL } from './imageModels';

// What a cloud video model accepts: its reference-limit profile, output durations and folders,
// the options read from the two video model lists, the whitelisting flags a model carries, and
// the kinds of model that differ in what the reference areas offer.

export const VIDEO_PROFILE_IDS = ['standard-15s', 'seedance-2.5-30s', 'wan3-30s-1055', 'minimax-h3-cheap-15s'] as const;
export type VideoProfileId = (typeof VIDEO_PROFILE_IDS)[number];
export const DEFAULT_VIDEO_PROFILE: VideoProfileId = 'standard-15s';

export interface VideoProfileLimits {
  maxImages: number;
  maxVideos: number;
  maxAudios: number;
  maxTotalVideoSeconds: number;
  maxTotalAudioSeconds: number;
}

const limits = (maxImages: number, maxVideos: number, maxAudios: number, maxTotalVideoSeconds: number, maxTotalAudioSeconds: number) =>
  Object.freeze({ maxImages, maxVideos, maxAudios, maxTotalVideoSeconds, maxTotalAudioSeconds });

export const VIDEO_PROFILE_LIMITS: Readonly<Record<VideoProfileId, Readonly<VideoProfileLimits>>> = Object.freeze({
  'standard-15s': limits(9, 3, 3, 15, 15),
  'seedance-2.5-30s': limits(30, 10, 10, 30, 30),
  'wan3-30s-1055': limits(10, 5, 5, 15, 15),
  'minimax-h3-cheap-15s': limits(9, 0, 3, 0, 15),
});

export function isVideoProfileId(value: unknown): value is VideoProfileId {
  return typeof value === 'string' && (VIDEO_PROFILE_IDS as readonly string[]).includes(value);
}

const MINIMAX_CHEAP_CODES = ['r2v_minimax_h3_nukoai_cn', 'r2v_minimax_h3_tencentcloud_vod_2k_cn', 'r2v_minimax_h3_cheap_2k_cn'];
const WAN3_CODES = ['r2v_bailian_wan_30_cn', 'r2v_bailian_wan_30_en', 'video_globalaiopc_wan30_720P'];
const SEEDANCE_25_CODES = ['r2v_seedance_25_volcengine_cn', 'r2v_seedance_25_volcengine_en'];
// "wan" as a word of the code, optionally followed by its version: r2v_wan_x, wan3, WAN30-, wan25;
// not inside another word (swan) nor followed by letters (wanx).
const WAN_PATTERN = /(?:^|[_-])wan(?:3|30)?(?:[_-]|\d|$)/i;

/** The profile of a task code; an explicit profile id wins when it is one of the four. */
export function profileOfTaskCode(taskCode: unknown, explicitProfileId?: unknown): VideoProfileId {
  const explicit = textOf(explicitProfileId);
  if (isVideoProfileId(explicit)) return explicit;
  const code = textOf(taskCode);
  if (MINIMAX_CHEAP_CODES.includes(code)) return 'minimax-h3-cheap-15s';
  if (WAN3_CODES.includes(code) || WAN_PATTERN.test(code)) return 'wan3-30s-1055';
  if (SEEDANCE_25_CODES.includes(code)) return 'seedance-2.5-30s';
  return DEFAULT_VIDEO_PROFILE;
}

const namesSeedance25 = (name: unknown) => textOf(name).toLowerCase().includes('seedance 2.5');

/** A free-video model's profile: the task code's, unless that is the default and the name says Seedance 2.5. */
export function profileOfModel(taskCode: unknown, name: unknown, explicitProfileId?: unknown): VideoProfileId {
  const profile = profileOfTaskCode(taskCode, explicitProfileId);
  return profile === DEFAULT_VIDEO_PROFILE && namesSeedance25(name) ? 'seedance-2.5-30s' : profile;
}

export const videoProfileLimits = (profile: unknown): Readonly<VideoProfileLimits> =>
  VIDEO_PROFILE_LIMITS[isVideoProfileId(profile) ? profile : DEFAULT_VIDEO_PROFILE];

// ---------------------------------------------------------------------------------------------
// Output durations and folders

/** The two profiles whose groups may run to 30 seconds. */
export const hasThirtySecondRange = (profile: unknown) => profile === 'seedance-2.5-30s' || profile === 'wan3-30s-1055';

export interface DurationRange {
  min: number;
  max: number;
}

export function outputDurationRange(profile: unknown, modelName?: unknown): DurationRange {
  return {
    min: profile === 'wan3-30s-1055' ? 3 : 4,
    max: hasThirtySecondRange(profile) || namesSeedance25(modelName) ? 30 : 15,
  };
}

/** Whole seconds from the range's minimum to its maximum. */
export function outputDurationChoices(range: DurationRange): number[] {
  const choices: number[] = [];
  for (let seconds = range.min; seconds <= range.max; seconds += 1) choices.push(seconds);
  return choices;
}

/** A chosen duration held inside the range (when the model changes); unreadable: the minimum. */
export function clampOutputDuration(seconds: unknown, range: DurationRange): number {
  const value = typeof seconds === 'number' ? seconds : Number(textOf(seconds) || Number.NaN);
  if (!Number.isFinite(value)) return range.min;
  return Math.min(range.max, Math.max(range.min, Math.round(value)));
}

export const VIDEO_BASE_FOLDERS = Object.freeze({
  groupScripts: 'assets/script',
  videos: 'output/videos',
  mergedVideos: 'output/merged_videos',
});

export interface VideoProfileFolders {
  groupScripts: string;
  videos: string;
  mergedVideos: string;
}

/** A profile's own folders beside the base ones; the default profile has none (empty texts). */
export function videoProfileFolders(profile: unknown): VideoProfileFolders {
  if (!isVideoProfileId(profile) || profile === DEFAULT_VIDEO_PROFILE) return { groupScripts: '', videos: '', mergedVideos: '' };
  return {
    groupScripts: `${VIDEO_BASE_FOLDERS.groupScripts}/video_group_profiles/${profile}`,
    videos: `${VIDEO_BASE_FOLDERS.videos}/profiles/${profile}`,
    mergedVideos: `${VIDEO_BASE_FOLDERS.mergedVideos}/profiles/${profile}`,
  };
}

// ---------------------------------------------------------------------------------------------
// Whitelisting flags

export interface AssetFlags {
  assetEnabled?: boolean;
  assetGroupEnabled?: boolean;
  assetGroupTaskCode?: string;
  assetTaskCode?: string;
}

const TRUE_WORDS = ['true', 'yes', 'y', '1'];
const FALSE_WORDS = ['false', 'no', 'n', '0'];

/** A yes/no as the configuration writes it: booleans, 1/0, and true/false, yes/no, y/n texts; else unknown. */
export function readFlag(value: unknown): boolean | undefined {
  if (typeof value === 'boolean') return value;
  if (typeof value === 'number') return value === 1 ? true : value === 0 ? false : undefined;
  if (typeof value !== 'string') return undefined;
  const word = value.trim().toLowerCase();
  if (TRUE_WORDS.includes(word)) return true;
  if (FALSE_WORDS.includes(word)) return false;
  return undefined;
}

function flagFrom(sources: (Fields | null)[], camel: string, snake: string): boolean | undefined {
  for (const source of sources) {
    if (!source) continue;
    for (const key of [camel, snake]) {
      const flag = readFlag(source[key]);
      if (flag !== undefined) return flag;
    }
  }
  return undefined;
}

/** The flags of the value object first, then of the item; absent where neither says. */
export function readAssetFlags(value: Fields | null, item: Fields | null): AssetFlags {
  const sources = [value, item];
  const flags: AssetFlags = {};
  const enabled = flagFrom(sources, 'assetEnabled', 'asset_enabled');
  const groupEnabled = flagFrom(sources, 'assetGroupEnabled', 'asset_group_enabled');
  const groupCode = firstText(
    [value, 'assetGroupTaskCode', 'asset_group_task_code'],
    [item, 'assetGroupTaskCode', 'asset_group_task_code'],
  );
  const assetCode = firstText([value, 'assetTaskCode', 'asset_task_code'], [item, 'assetTaskCode', 'asset_task_code']);
  if (enabled !== undefined) flags.assetEnabled = enabled;
  if (groupEnabled !== undefined) flags.assetGroupEnabled = groupEnabled;
  if (groupCode) flags.assetGroupTaskCode = groupCode;
  if (assetCode) flags.assetTaskCode = assetCode;
  return flags;
}

/** What the reference-media registration is told of the model, with only the keys it gave; none when it gave none. */
export function assetConfigOf(flags: AssetFlags): ReferenceVideoWhitelistConfig | undefined {
  const config: ReferenceVideoWhitelistConfig = {};
  if (flags.assetGroupEnabled !== undefined) config.asset_group_enabled = flags.assetGroupEnabled;
  if (flags.assetGroupTaskCode !== undefined) config.asset_group_task_code = flags.assetGroupTaskCode;
  if (flags.assetTaskCode !== undefined) config.asset_task_code = flags.assetTaskCode;
  return Object.keys(config).length > 0 ? config : undefined;
}

// ---------------------------------------------------------------------------------------------
// The clip model list of the storyboard-group pages

export const VIDEO_CLIP_MODEL_GROUP = 'premium_pipeline_video_clip_model_dropdown';
export const FREE_VIDEO_MODEL_GROUP = 'premium_pipeline_free_video_model_dropdown';
export const DEFAULT_VIDEO_MODE = 'reference_image';

export interface VideoClipModelOption extends AssetFlags {
  name: string;
  subtitle: string;
  description: string;
  /** Lower case. */
  service: string;
  task_code: string;
  mode: string;
  profile_id: VideoProfileId;
}

const MODE_KEYS = ['mode', 'video_mode', 'generation_mode'];
const PROFILE_KEYS = ['profileId', 'profile_id'];

export function readVideoClipModelOptions(reply: unknown): VideoClipModelOption[] {
  const options: VideoClipModelOption[] = [];
  for (const item of entriesOf(reply, [VIDEO_CLIP_MODEL_GROUP])) {
    const value = objectOf(item.value);
    const extra = objectOf(item.extra);
    const service = firstText([value, 'service'], [item, 'service', 'key', 'model_key']).toLowerCase();
    const task_code = firstText([value, 'taskCode', 'task_code'], [item, 'task_code', 'taskCode', 'video_task_code']);
    const name = firstText([item, 'title', 'name'], [value, 'title']) || service || task_code;
    if (!name || !service || !task_code) continue;
    const subtitle = firstText([item, 'subtitle'], [value, 'subtitle']);
    options.push({
      name,
      subtitle,
      description: firstText([item, 'description'], [value, 'description']) || subtitle,
      service,
      task_code,
      mode: firstText([value, ...MODE_KEYS], [item, ...MODE_KEYS]) || DEFAULT_VIDEO_MODE,
      profile_id: profileOfTaskCode(task_code, firstText([value, ...PROFILE_KEYS], [extra, ...PROFILE_KEYS], [item, ...PROFILE_KEYS])),
      ...readAssetFlags(value, item),
    });
  }
  return options;
}

export const videoClipModelKey = (option: Pick<VideoClipModelOption, 'service' | 'task_code' | 'mode' | 'name'>) =>
  `${option.service}::${option.task_code}::${option.mode}::${option.name}`;

// The name part of a key is the name the cloud gave in the interface language of the moment, so a
// key stored in one language names no option in the other. A key that matches no option whole is
// taken for the one option that has its service, task code and mode; with several, for none.
const keyModelPart = (key: string) => key.split('::').slice(0, 3).join('::');

/** The option a stored key names: the one with that whole key, else the only one with its service, task code and mode. */
export function findVideoClipModelOption<T extends Pick<VideoClipModelOption, 'service' | 'task_code' | 'mode' | 'name'>>(
  options: readonly T[],
  key: string | null | undefined,
): T | undefined {
  const text = (key ?? '').trim();
  if (!text) return undefined;
  const exact = options.find((candidate) => videoClipModelKey(candidate) === text);
  if (exact) return exact;
  if (text.split('::').length < 4) return undefined;
  const model = keyModelPart(text);
  const same = options.filter((candidate) => keyModelPart(videoClipModelKey(candidate)) === model);
  return same.length === 1 ? same[0] : undefined;
}

/** The profile of a stored selection: its option's, else the one its task-code part names. */
export function profileOfVideoClipKey(key: string | null | undefined, options: readonly VideoClipModelOption[]): VideoProfileId {
  const text = (key ?? '').trim();
  if (!text) return DEFAULT_VIDEO_PROFILE;
  const option = findVideoClipModelOption(options, text);
  return option ? option.profile_id : profileOfTaskCode(text.split('::')[1]);
}

/**
 * Whether a stored key names the selected option: the same key, or one that the options resolve
 * to it. Without the options the selected key is the only option known: a stored key of its
 * service, task code and mode names it.
 */
function namesSelection(storedKey: string, selectedKey: string, options: readonly VideoClipModelOption[] | undefined): boolean {
  if (storedKey === selectedKey) return true;
  if (!selectedKey) return false;
  if (options && options.length > 0) {
    const option = findVideoClipModelOption(options, storedKey);
    return !!option && videoClipModelKey(option) === selectedKey;
  }
  return storedKey.split('::').length >= 4 && keyModelPart(storedKey) === keyModelPart(selectedKey);
}

const hasEntries = (value: unknown) => (Array.isArray(value) ? value.length > 0 : isFields(value) ? Object.keys(value).length > 0 : false);

const holdsGroupData = (state: Fields | null) => !!state && (hasEntries(state.parts) || hasEntries(state.needs_regroup_parts));

/**
 * The profile a group page works in. Groups stored for another model selection were cut to that
 * model's limits; until they are regrouped the page keeps to the default profile, unless the
 * stored state already holds groups made for the selected profile.
 */
export function groupPageProfile(
  selectedKey: string | null | undefined,
  selectedProfile: VideoProfileId,
  groupState: unknown,
  options?: readonly VideoClipModelOption[],
): VideoProfileId {
  const state = objectOf(groupState);
  if (!state) return selectedProfile;
  const storedKey = textOf(state.selected_video_service_value);
  if (!storedKey || namesSelection(storedKey, (selectedKey ?? '').trim(), options)) return selectedProfile;
  const profiles = objectOf(state.profiles);
  const perProfileData = !!profiles && Object.values(profiles).some((entry) => holdsGroupData(objectOf(entry)));
  if (!holdsGroupData(state) && !perProfileData) return selectedProfile;
  if (holdsGroupData(objectOf(profiles?.[selectedProfile]))) return selectedProfile;
  return DEFAULT_VIDEO_PROFILE;
}

// ---------------------------------------------------------------------------------------------
// The model list of the free video section

export interface FreeVideoModelOption extends AssetFlags {
  name: string;
  subtitle: string;
  description: string;
  task_code: string;
  profile_id: VideoProfileId;
  request_type: string;
  service: string;
  type: string;
}

export const DEFAULT_FREE_VIDEO_REQUEST_TYPE = 'bailian_video';

export function readFreeVideoModelOptions(reply: unknown, unnamed: string = UNNAMED_MODEL): FreeVideoModelOption[] {
  const options: FreeVideoModelOption[] = [];
  for (const item of entriesOf(reply, [FREE_VIDEO_MODEL_GROUP])) {
    const value = objectOf(item.value);
    const extra = objectOf(item.extra);
    const task_code = firstText([value, 'taskCode', 'task_code'], [item, 'taskCode', 'task_code']);
    if (!task_code) continue;
    const name = firstText([item, 'name', 'title'], [value, 'title'], [item, 'service']) || unnamed;
    const subtitle = firstText([item, 'subtitle'], [value, 'subtitle']);
    options.push({
      name,
      subtitle,
      description: firstText([item, 'description'], [value, 'description']) || subtitle,
      task_code,
      profile_id: profileOfModel(task_code, name, firstText([value, ...PROFILE_KEYS], [extra, ...PROFILE_KEYS], [item, ...PROFILE_KEYS])),
      request_type:
        firstText([value, 'requestType', 'request_type'], [item, 'request_type', 'type'], [value, 'service'], [item, 'service']) ||
        DEFAULT_FREE_VIDEO_REQUEST_TYPE,
      service: firstText([value, 'service'], [item, 'service']),
      type: firstText([item, 'type'], [value, 'type']),
      ...readAssetFlags(value, item),
    });
  }
  return options;
}

/** The option of that name, else the first. */
export function chosenFreeVideoModel(options: readonly FreeVideoModelOption[], name?: string | null): FreeVideoModelOption | undefined {
  const wanted = (name ?? '').trim();
  return options.find((option) => option.name === wanted) ?? options[0];
}

// ---------------------------------------------------------------------------------------------
// Model kinds: what the reference areas offer for a model

export type VideoModelKind = 'happy-horse' | 'kling-omni' | 'other';

const HAPPY_HORSE_CODES = ['r2v_happy_horse_10_en', 'r2v_happy_horse_10_cn', 'ref2v_happy_horse_bailian'];
const KLING_OMNI_CODES = ['r2v_kling_30_omni_cn', 'r2v_kling_30_omni_en', 't2v_kling_omni_video'];

export interface VideoModelIdentity {
  service?: string | null;
  task_code?: string | null;
  assetEnabled?: boolean;
  profile_id?: VideoProfileId;
}

export function videoModelKind(model: VideoModelIdentity | null | undefined): VideoModelKind {
  const code = textOf(model?.task_code);
  if (HAPPY_HORSE_CODES.includes(code)) return 'happy-horse';
  if (textOf(model?.service).toLowerCase() === 'kling_omni_video' || KLING_OMNI_CODES.includes(code)) return 'kling-omni';
  return 'other';
}

/** Happy Horse needs no whitelisting and Kling omni offers none: only other models show the area. */
export const showsWhitelistArea = (model: VideoModelIdentity | null | undefined) => videoModelKind(model) === 'other';

export const supportsFirstLastFrames = (model: VideoModelIdentity | null | undefined) => videoModelKind(model) !== 'happy-horse';

/** The model's reference limits: its profile's, and images only for Happy Horse. */
export function referenceLimitsOf(model: VideoModelIdentity | null | undefined): VideoProfileLimits {
  const profile = videoProfileLimits(model?.profile_id ?? profileOfTaskCode(model?.task_code));
  if (videoModelKind(model) !== 'happy-horse') return { ...profile };
  return { ...profile, maxVideos: 0, maxAudios: 0, maxTotalVideoSeconds: 0, maxTotalAudioSeconds: 0 };
}

/** Whitelisted files are registered automatically unless the model says not; Happy Horse says not by default. */
export function autoWhitelistByDefault(model: VideoModelIdentity | null | undefined): boolean {
  if (model?.assetEnabled !== undefined) return model.assetEnabled;
  return videoModelKind(model) !== 'happy-horse';
}

export interface ModelTooltipText {
  key: string;
  defaultValue: string;
  values?: Record<string, number>;
}

/** The tooltip beside the model select, as a text key, its Chinese default and its numbers. */
export function videoModelTooltip(model: VideoModelIdentity | null | undefined): ModelTooltipText {
  if (videoModelKind(model) === 'happy-horse') {
    return {
      key: 'workspaceModel.tooltip.happyHorse',
      defaultValue: '快乐马最多支持 9 张参考图片，不需要报白，不支持音频或视频参考。',
    };
  }
  const limit = referenceLimitsOf(model);
  return {
    key: 'workspaceModel.tooltip.limits',
    defaultValue:
      '当前模型最多支持 {{images}} 张图片、{{videos}} 个视频、{{audios}} 个音频；所有参考视频总时长不超过 {{videoSeconds}} 秒，所有参考音频总时长不超过 {{audioSeconds}} 秒。',
    values: {
      images: limit.maxImages,
      videos: limit.maxVideos,
      audios: limit.maxAudios,
      videoSeconds: limit.maxTotalVideoSeconds,
      audioSeconds: limit.maxTotalAudioSeconds,
    },
  };
}
