import { errorText } from '../../lib/errorText';
import { frontendLog } from '../../services/native';
import { nonBlank, type MediaItem } from './model/media';

export const PLAYER_LOG_TARGET = 'frontend.video-player';
export const PREVIEW_LOG_TARGET = 'frontend.image-preview';

const MEDIA_ERROR_TEXTS: Record<number, string> = {
  1: 'media loading aborted',
  2: 'network error while loading media',
  3: 'media decode error',
  4: 'media source is not supported',
};

// What the video element knows of its source, written with every player log line.
export function playerDiagnostics(item: MediaItem, video: HTMLVideoElement | null) {
  const error = video?.error ?? null;
  return {
    source: item.source,
    localPath: item.localPath ?? null,
    resourceUrl: item.resourceUrl ?? null,
    currentSrc: video?.currentSrc ?? null,
    networkState: video?.networkState ?? null,
    readyState: video?.readyState ?? null,
    mediaErrorCode: error?.code ?? null,
    mediaErrorMessage: error ? (nonBlank(error.message) ?? MEDIA_ERROR_TEXTS[error.code] ?? 'unknown media error') : null,
  };
}

// The viewers run in windows with few shell grants: a refused call is noted and the view goes on.
export function logRefusal(target: string, what: string, error: unknown): void {
  void frontendLog.debug(`${what} failed`, { error: errorText(error) }, target);
}
