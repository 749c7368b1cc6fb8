import { mediaApi } from '../../../services/native';
import { videoThumbnailPath } from '../../groups';

// First-frame thumbnails of clips and reference videos. One queue serves the whole window: at
// most three extractions run at once, and a (video, thumbnail) pair is extracted once at a time
// however many cards ask for it. A thumbnail at least as new as its video is used as it is.

export const MAX_THUMBNAIL_EXTRACTIONS = 3;
export const CLIP_THUMBNAIL_DIR = 'output/videos/thumbnails';

const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? '';

/** "<scene id>_<clip file name>" without the extension, every run of other than A–Z, a–z, 0–9, "_", "-" made "_". */
export function clipThumbnailName(sceneId: string, clipPath: string): string {
  return `${sceneId}_${fileNameOf(clipPath).replace(/\.[^.]*$/, '')}`.replace(/[^A-Za-z0-9_-]+/g, '_');
}

/** The thumbnail file of a shot's clip in the project: "output/videos/thumbnails/<name>.jpg". */
export function clipThumbnailPath(projectPath: string, sceneId: string, clipPath: string): string {
  const root = projectPath.replace(/[\\/]+$/, '');
  return `${root}/${CLIP_THUMBNAIL_DIR}/${clipThumbnailName(sceneId, clipPath)}.jpg`;
}

let running = 0;
const waiting: (() => void)[] = [];
const inFlight = new Map<string, Promise<string>>();

async function withSlot<T>(work: () => Promise<T>): Promise<T> {
  if (running >= MAX_THUMBNAIL_EXTRACTIONS) await new Promise<void>((resolve) => waiting.push(resolve));
  else running += 1;
  try {
    return await work();
  } finally {
    const next = waiting.shift();
    // The slot passes straight to the next waiter; the count drops only when nobody waits.
    if (next) next();
    else running -= 1;
  }
}

const modifiedTime = async (path: string): Promise<number | null> => {
  try {
    const time = await mediaApi.getFileModifiedTimeMs(path);
    return typeof time === 'number' && Number.isFinite(time) ? time : null;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read of contents: a time that cannot be read makes the thumbnail again from the video; nothing else rests on it
    return null;
  }
};

async function freshOrExtracted(videoPath: string, thumbnailPath: string): Promise<string> {
  const [videoTime, thumbnailTime] = await Promise.all([modifiedTime(videoPath), modifiedTime(thumbnailPath)]);
  if (thumbnailTime !== null && (videoTime === null || thumbnailTime >= videoTime)) return thumbnailPath;
  const written = await withSlot(() => mediaApi.extractFirstFrame(videoPath, thumbnailPath));
  return written || thumbnailPath;
}

/** The thumbnail of a video, reused when it is not older than the video, else extracted; rejects when extraction fails. */
export function ensureThumbnail(videoPath: string, thumbnailPath: string): Promise<string> {
  const pair = `${videoPath}\n${thumbnailPath}`;
  const current = inFlight.get(pair);
  if (current) return current;
  const job = freshOrExtracted(videoPath, thumbnailPath).finally(() => inFlight.delete(pair));
  inFlight.set(pair, job);
  return job;
}

/** The thumbnail of a reference video: "<folder>/.thumbnails/<stem>_media_thumb.jpg", through the same queue. */
export const ensureVideoThumbnail = (videoPath: string) => ensureThumbnail(videoPath, videoThumbnailPath(videoPath));
