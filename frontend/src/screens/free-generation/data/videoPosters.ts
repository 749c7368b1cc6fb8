import { mediaApi } from '../../../services/native';
import { projectStore } from '../../../services/projects';
import { projectThumbnailPath } from '../../workspace';

// The poster of a finished clip: its first frame, written once into the project's thumbnail
// folder for free videos (where the reference area puts the first frames of reference videos,
// under the same name for the same file), so a clip chosen as a reference shares its picture.
// The folder is listed once per page; only missing pictures are drawn, two at a time, so a long
// history costs one listing and a few FFmpeg runs for the cards that come into view.

export const POSTER_DIR = 'thumbnails/free-video';
const DRAW_LANES = 2;

export interface PosterStore {
  /** File names in the poster folder (project-relative `POSTER_DIR`). */
  listPosters(): Promise<string[]>;
  /** Writes the first frame of `video` to `image` (both absolute). */
  extractFirstFrame(video: string, image: string): Promise<unknown>;
}

export interface PosterCache {
  /** Absolute path of the clip's poster, drawn when missing; null when none can be drawn. */
  posterOf(video: string): Promise<string | null>;
  /** Draws the poster again: the clip was replaced. */
  redraw(video: string): Promise<string | null>;
}

const baseName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

export function createPosterCache(projectPath: string | null | undefined, store: PosterStore): PosterCache {
  let listing: Promise<Set<string>> | null = null;
  const posters = new Map<string, Promise<string | null>>();
  const waiting: (() => void)[] = [];
  let drawing = 0;

  const inLane = <T>(work: () => Promise<T>): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const run = () => {
        drawing += 1;
        work()
          .then(resolve, reject)
          .finally(() => {
            drawing -= 1;
            waiting.shift()?.();
          });
      };
      if (drawing < DRAW_LANES) run();
      else waiting.push(run);
    });

  const draw = async (video: string, target: string) => {
    try {
      await inLane(() => store.extractFirstFrame(video, target));
      return target;
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a clip whose first frame cannot be taken shows no poster
      return null;
    }
  };

  const existing = () => {
    listing ??= store.listPosters().then(
      (names) => new Set(names.map((name) => name.toLowerCase())),
      // eslint-disable-next-line quorvel/no-failure-as-value -- cache only: posters are drawn from their clips; a listing that failed draws them again over the same files
      () => new Set<string>(),
    );
    return listing;
  };

  const posterOf = (video: string) => {
    const known = posters.get(video);
    if (known) return known;
    const target = projectThumbnailPath(projectPath, video);
    const pending = target
      ? existing().then((names) => (names.has(baseName(target).toLowerCase()) ? target : draw(video, target)))
      : Promise.resolve(null);
    posters.set(video, pending);
    return pending;
  };

  const redraw = (video: string) => {
    const target = projectThumbnailPath(projectPath, video);
    const pending = target ? draw(video, target) : Promise.resolve(null);
    posters.set(video, pending);
    return pending;
  };

  return { posterOf, redraw };
}

export function projectPosterStore(projectId: string): PosterStore {
  return {
    listPosters: () => projectStore.listProjectFiles(projectId, POSTER_DIR),
    extractFirstFrame: (video, image) => mediaApi.extractFirstFrame(video, image),
  };
}
