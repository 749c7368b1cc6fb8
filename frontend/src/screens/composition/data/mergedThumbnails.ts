import { mediaApi } from '../../../services/native';

// First frames of merged episodes. A (video, picture) pair is extracted once for the window's
// life; an extraction that failed is forgotten, so the next card that asks tries again.

const frames = new Map<string, Promise<string>>();

/** The picture of the video's first frame (the written path, else the asked one); rejects when extraction fails. */
export function mergedFirstFrame(videoPath: string, thumbnailPath: string): Promise<string> {
  const pair = `${videoPath}\n${thumbnailPath}`;
  const known = frames.get(pair);
  if (known) return known;
  const job = mediaApi.extractFirstFrame(videoPath, thumbnailPath).then(
    (written) => written || thumbnailPath,
    (error: unknown) => {
      frames.delete(pair);
      throw error;
    },
  );
  frames.set(pair, job);
  return job;
}
