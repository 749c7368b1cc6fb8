import { fileNameOf, isWebAddress, stemOf } from './mediaKinds';

// Where a reference video's first-frame picture is written, and how its length is shown.

// Runs of characters a file name cannot hold on any of the systems the studio runs on.
const INVALID_NAME_RUN = /[\\/:*?"<>|\u0000-\u001f]+/g;
const NAME_LIMIT = 40;

/** The 32-bit rolling hash h = h × 31 + code of each character, as an unsigned number. */
export function rollingHash32(text: string): number {
  let hash = 0;
  for (let i = 0; i < text.length; i += 1) hash = (Math.imul(hash, 31) + text.charCodeAt(i)) | 0;
  return hash >>> 0;
}

export const pathHash36 = (path: string) => rollingHash32(path).toString(36);

// The video's name made safe for a file name: invalid runs as "_", trimmed of "_", at most 40
// characters, "video" when nothing is left.
export function thumbnailBaseName(videoPath: string): string {
  const safe = stemOf(fileNameOf(videoPath))
    .replace(INVALID_NAME_RUN, '_')
    .replace(/^_+|_+$/g, '');
  const cut = Array.from(safe).slice(0, NAME_LIMIT).join('');
  return cut || 'video';
}

/** `<project>/thumbnails/free-video/<name>_<hash>_media_thumb.jpg`, or null without a project folder. */
export function projectThumbnailPath(projectPath: string | null | undefined, videoPath: string): string | null {
  const dir = (projectPath ?? '').trim().replace(/[\\/]+$/, '');
  if (!dir) return null;
  return `${dir}/thumbnails/free-video/${thumbnailBaseName(videoPath)}_${pathHash36(videoPath)}_media_thumb.jpg`;
}

/** `<video folder>/.thumbnails/<name>_media_thumb.jpg`; null for a web address. */
export function besideVideoThumbnailPath(videoPath: string): string | null {
  const path = videoPath.trim();
  if (!path || isWebAddress(path)) return null;
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const folder = cut > 0 ? path.slice(0, cut) : cut === 0 ? '' : '.';
  const sep = cut >= 0 && path[cut] === '\\' ? '\\' : '/';
  return `${folder}${sep}.thumbnails${sep}${thumbnailBaseName(path)}_media_thumb.jpg`;
}

// Whole seconds when within 0.15 s of a whole number, else one decimal.
export function formatSeconds(seconds: number | undefined | null): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return '';
  const whole = Math.round(seconds);
  return Math.abs(seconds - whole) <= 0.15 + 1e-9 ? String(whole) : seconds.toFixed(1);
}

/** "(<d>s)" after a video's label; "" while its length is unknown. */
export function durationSuffix(seconds: number | undefined | null): string {
  const text = formatSeconds(seconds);
  return text ? `(${text}s)` : '';
}
