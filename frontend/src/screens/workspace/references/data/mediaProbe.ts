import { mediaApi, sumReferenceVideoDuration } from '../../../../services/native';
import { convertFileSrc } from '../../../../shell';
import { isWebAddress } from '../model/mediaKinds';
import { besideVideoThumbnailPath, projectThumbnailPath } from '../model/thumbnails';

// Lengths and first-frame pictures of reference media, each path measured or drawn once for
// as long as the probe lives (a section page, an opened dialog).

export interface MediaProbe {
  /** Length in seconds; rejects when the file cannot be measured. */
  duration(path: string): Promise<number>;
  /** Path of the video's first-frame picture, or null when none could be written. */
  thumbnail(videoPath: string): Promise<string | null>;
  /** Total length of the listed files in whole seconds, rounded up. */
  totalSeconds(paths: readonly string[]): Promise<number>;
}

/** The page address of a local file or a web address; undefined when the shell cannot serve it. */
export function pageUrlOf(path: string | null | undefined): string | undefined {
  const value = (path ?? '').trim();
  if (!value) return undefined;
  if (isWebAddress(value) || /^(?:data|blob):/i.test(value)) return value;
  try {
    return convertFileSrc(value);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a path the shell cannot serve shows no preview
    return undefined;
  }
}

export function createMediaProbe(projectPath: string | null | undefined): MediaProbe {
  const durations = new Map<string, Promise<number>>();
  const thumbnails = new Map<string, Promise<string | null>>();

  const duration = (path: string) => {
    const key = path.trim();
    let pending = durations.get(key);
    if (!pending) {
      pending = mediaApi.getDuration(key).then((answer) => answer?.duration);
      // Not a read: only keeps an unobserved rejection quiet; callers of the probe see it
      pending.catch(() => undefined);
      durations.set(key, pending);
    }
    return pending;
  };

  // The project's thumbnail folder first; a video outside any project (or a project folder
  // that cannot be written) gets its picture beside it.
  const draw = async (videoPath: string): Promise<string | null> => {
    for (const target of [projectThumbnailPath(projectPath, videoPath), besideVideoThumbnailPath(videoPath)]) {
      if (!target) continue;
      try {
        return (await mediaApi.extractFirstFrame(videoPath, target)) || target;
      } catch {
        // try the next place
      }
    }
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a first frame that cannot be drawn in either place shows no picture; nothing is written or sent from it
    return null;
  };

  const thumbnail = (videoPath: string) => {
    const key = videoPath.trim();
    let pending = thumbnails.get(key);
    if (!pending) {
      pending = draw(key);
      thumbnails.set(key, pending);
    }
    return pending;
  };

  const totalSeconds = (paths: readonly string[]) => sumReferenceVideoDuration(paths, duration);

  return { duration, thumbnail, totalSeconds };
}
