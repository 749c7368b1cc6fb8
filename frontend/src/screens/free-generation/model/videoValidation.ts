import {
  autoWhitelistByDefault,
  recognisedKind,
  referenceLimitsOf,
  showsWhitelistArea,
  videoModelKind,
  type FreeVideoModelOption,
} from '../../workspace';
import type { VideoMode } from './videoRecords';

// What a generation sends for the chosen model, the checks it must pass first, and the file
// list the Kling omni service is given.

export interface VideoInputLists {
  /** Whitelisted ("报白") images and videos. */
  whitelist: readonly string[];
  images: readonly string[];
  videos: readonly string[];
  audios: readonly string[];
}

export interface CollectedVideoFiles {
  images: string[];
  videos: string[];
  audios: string[];
  /** The whitelisted files actually sent. */
  whitelist: string[];
  autoWhitelist: boolean;
  /** The files to register automatically; empty unless the model whitelists by itself. */
  whitelistPaths: string[];
}

/**
 * Images are the whitelisted images and then the references, videos likewise. Whitelisted files
 * count only for models that whitelist; models taking images only get no videos nor audios.
 */
export function collectVideoFiles(model: FreeVideoModelOption | null | undefined, lists: VideoInputLists): CollectedVideoFiles {
  const whitelist = showsWhitelistArea(model) ? [...lists.whitelist] : [];
  const whitelistImages = whitelist.filter((path) => recognisedKind(path) !== 'video');
  const whitelistVideos = whitelist.filter((path) => recognisedKind(path) === 'video');
  const imagesOnly = videoModelKind(model) === 'happy-horse';
  const autoWhitelist = whitelist.length > 0 && autoWhitelistByDefault(model);
  return {
    images: [...whitelistImages, ...lists.images],
    videos: imagesOnly ? [] : [...whitelistVideos, ...lists.videos],
    audios: imagesOnly ? [] : [...lists.audios],
    whitelist,
    autoWhitelist,
    whitelistPaths: autoWhitelist ? whitelist : [],
  };
}

export type VideoCheck =
  | { key: 'promptEmpty' }
  | { key: 'noModel' }
  | { key: 'happyHorseFrames' }
  | { key: 'framesImages' }
  | { key: 'tooManyImages'; n: number }
  | { key: 'tooManyVideos'; n: number }
  | { key: 'tooManyAudios'; n: number }
  | { key: 'videoSeconds'; n: number }
  | { key: 'audioSeconds'; n: number };

/** The Chinese text of each check, as the warning says it. */
export const VIDEO_CHECK_TEXTS: Record<VideoCheck['key'], string> = {
  promptEmpty: '请输入视频描述。',
  noModel: '生成视频模型未加载，请稍后重试。',
  happyHorseFrames: '快乐马不支持首尾帧。',
  framesImages: '首尾帧模式需要 1-2 张图片。',
  tooManyImages: '参考图片和报白图片合计不能超过 {{n}} 张。',
  tooManyVideos: '参考视频和报白视频合计不能超过 {{n}} 个。',
  tooManyAudios: '参考音频不能超过 {{n}} 个。',
  videoSeconds: '所有参考视频总时长不能超过 {{n}} 秒。',
  audioSeconds: '所有参考音频总时长不能超过 {{n}} 秒。',
};

export interface VideoRequest {
  prompt: string;
  mode: VideoMode;
  model: FreeVideoModelOption | null | undefined;
  files: Pick<CollectedVideoFiles, 'images' | 'videos' | 'audios'>;
}

/** Total length in whole seconds, rounded up (the media probe's measure). */
export type TotalSeconds = (paths: readonly string[]) => Promise<number>;

/** The first check the request fails, or null. Lengths are measured only when counts pass. */
export async function checkVideoRequest(request: VideoRequest, totalSeconds: TotalSeconds): Promise<VideoCheck | null> {
  const { model, files } = request;
  if (!request.prompt.trim()) return { key: 'promptEmpty' };
  if (!model) return { key: 'noModel' };
  const framesMode = request.mode === 'first_last_frames';
  if (framesMode && videoModelKind(model) === 'happy-horse') return { key: 'happyHorseFrames' };
  if (framesMode && (files.images.length < 1 || files.images.length > 2)) return { key: 'framesImages' };
  const limits = referenceLimitsOf(model);
  if (files.images.length > limits.maxImages) return { key: 'tooManyImages', n: limits.maxImages };
  if (files.videos.length > limits.maxVideos) return { key: 'tooManyVideos', n: limits.maxVideos };
  if (files.audios.length > limits.maxAudios) return { key: 'tooManyAudios', n: limits.maxAudios };
  if (files.videos.length > 0 && (await totalSeconds(files.videos)) > limits.maxTotalVideoSeconds) {
    return { key: 'videoSeconds', n: limits.maxTotalVideoSeconds };
  }
  if (files.audios.length > 0 && (await totalSeconds(files.audios)) > limits.maxTotalAudioSeconds) {
    return { key: 'audioSeconds', n: limits.maxTotalAudioSeconds };
  }
  return null;
}

// Kling omni: the file list and reference length of its submission, shared with the clip revisions.
export { klingFileInfos, videoReferenceDuration, type KlingFileInfo, type UploadedFile } from '../../../services/reference-media';
