import { sortNatural } from './naturalSort';
import { isListedVideo, type CardFileSource } from './projectFiles';

// The picture on a project card: the first frame of the project's first video, kept under
// "thumbnails/project-card" with a name derived from the video's path, so it is made once.

export const CARD_THUMBNAIL_DIR = 'thumbnails/project-card';
const SKIPPED_SUBFOLDERS = new Set(['first_frames', 'reference_video_clips', 'thumbnails']);

// h = h * 31 + unit over the UTF-16 units, kept to 32 bits, written unsigned in base 36.
export function pathHash(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  return h.toString(36);
}

export function thumbnailFileName(videoPath: string): string {
  const path = videoPath.replace(/\\/g, '/').replace(/^\/+|\/+$/g, '');
  const lastSlash = path.lastIndexOf('/');
  const lastDot = path.lastIndexOf('.');
  const stem = lastDot > lastSlash ? path.slice(0, lastDot) : path;
  const readable =
    stem
      .replace(/[^A-Za-z0-9]+/g, '_')
      .replace(/^_+|_+$/g, '')
      .slice(0, 72) || 'video';
  return `${readable}_${pathHash(path)}.jpg`;
}

async function firstVideoIn(source: CardFileSource, dir: string): Promise<string | null> {
  const [first] = sortNatural((await source.listFiles(dir)).filter(isListedVideo));
  return first ? `${dir}/${first}` : null;
}

// The video a card shows: merged episodes first, then loose clips, then the first clip of the
// first sub-folder of clips (working folders of frames and references left out).
export async function findFirstVideo(source: CardFileSource): Promise<string | null> {
  const direct = (await firstVideoIn(source, 'output/merged_videos')) ?? (await firstVideoIn(source, 'output/videos'));
  if (direct) return direct;
  const folders = sortNatural(
    (await source.listDirectories('output/videos')).filter((name) => !SKIPPED_SUBFOLDERS.has(name.toLowerCase())),
  );
  for (const folder of folders) {
    const video = await firstVideoIn(source, `output/videos/${folder}`);
    if (video) return video;
  }
  return null;
}

// The project-relative path of the card's thumbnail, made when missing; null when the project
// has no video or the frame cannot be taken.
export async function ensureCardThumbnail(source: CardFileSource): Promise<string | null> {
  try {
    const video = await findFirstVideo(source);
    if (!video) return null;
    const name = thumbnailFileName(video);
    const path = `${CARD_THUMBNAIL_DIR}/${name}`;
    const existing = await source.listFiles(CARD_THUMBNAIL_DIR);
    if (existing.some((file) => file.toLowerCase() === name.toLowerCase())) return path;
    await source.extractFirstFrame(video, path);
    return path;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a card whose picture cannot be made shows none
    return null;
  }
}
