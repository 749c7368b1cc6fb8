import { pathHash36 } from '../../workspace';
import { MERGED_FOLDER, MERGED_THUMBNAIL_FOLDER, MERGED_TMP_FOLDER, stemOf } from './episodes';

// Names of the files a merge run writes beside the finished episodes: intermediates in ".tmp"
// and the first-frame pictures of the result cards.

const NAME_LIMIT = 80;

/** A name part of an intermediate file: no extension, only A–Z, a–z, 0–9, "_" and "-", at most 80 characters, "item" when empty. */
export function sanitizeNamePart(value: string): string {
  const safe = stemOf(value.trim())
    .replace(/[^A-Za-z0-9_-]+/g, '_')
    .replace(/^_+|_+$/g, '')
    .slice(0, NAME_LIMIT);
  return safe || 'item';
}

/** Tags of the intermediates: the joined clips before their label, and one preprocessed clip. */
export const labelSourceTag = (subtitles: boolean) => (subtitles ? 'subtitle_label_source' : 'label_source');
export const preprocessedClipTag = (fileName: string, subtitles: boolean) =>
  `${sanitizeNamePart(fileName)}${subtitles ? '_subtitle_source' : '_processed_source'}`;

/** `output/merged_videos/.tmp/<episode>_<tag>_<ms>.mp4`. */
export const intermediatePath = (episode: string, tag: string, nowMs: number) =>
  `${MERGED_TMP_FOLDER}/${sanitizeNamePart(episode)}_${sanitizeNamePart(tag)}_${nowMs}.mp4`;

/** `output/merged_videos/<episode>.mp4`. */
export const mergedOutputPath = (episode: string) => `${MERGED_FOLDER}/${episode}.mp4`;

// ---------------------------------------------------------------------------------------------
// Result card thumbnails

const THUMBNAIL_NAME_LIMIT = 48;
const UNSAFE_THUMBNAIL_RUN = /[\p{Cc}<>:"/\\|?*]+/gu;

/** The merged file's stem made file-safe: unsafe runs as one "_", no "_" at the ends, 48 characters, "video" when empty. */
export function thumbnailStem(mergedFileName: string): string {
  const safe = stemOf(mergedFileName)
    .replace(UNSAFE_THUMBNAIL_RUN, '_')
    .replace(/^_+|_+$/g, '');
  return Array.from(safe).slice(0, THUMBNAIL_NAME_LIMIT).join('') || 'video';
}

/** `output/merged_videos/thumbnails/<stem>_<hash of the absolute path>_media_thumb.jpg`. */
export const mergedThumbnailPath = (mergedFileName: string, absoluteVideoPath: string) =>
  `${MERGED_THUMBNAIL_FOLDER}/${thumbnailStem(mergedFileName)}_${pathHash36(absoluteVideoPath)}_media_thumb.jpg`;
