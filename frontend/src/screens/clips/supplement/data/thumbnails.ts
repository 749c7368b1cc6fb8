import { absoluteInProject, recordPath } from '../../../../lib/recordPaths';
import { ensureThumbnail } from '../../runtime/thumbnails';
import { groupClipThumbnailPath, mediaThumbnailPath } from '../model/contextVideos';
import type { SupplementGroup } from '../model/groups';

// First-frame pictures of the clips the section shows. Each video is asked for once per page: the
// answer, a picture or a failure, is kept for the page's lifetime, so a clip that cannot be read
// shows its placeholder until the page is loaded again. Extraction goes through the clips'
// window-wide queue, which also reuses a picture not older than its video.

/** Writes the first frame of a video (absolute paths) and answers the picture's path. */
export type FirstFrameExtractor = (videoPath: string, thumbnailPath: string) => Promise<string>;

export interface ThumbnailRequest {
  projectId: string;
  projectPath: string;
  /** The video, project-relative (a web address or a path outside the project gets no picture). */
  videoPath: string;
  /** Where the picture goes, project-relative. */
  thumbnailPath: string;
}

export interface ThumbnailCache {
  /** The picture's absolute path, or null for the placeholder. */
  thumbnail(request: ThumbnailRequest): Promise<string | null>;
}

export function createThumbnailCache(extract: FirstFrameExtractor = ensureThumbnail): ThumbnailCache {
  const answers = new Map<string, Promise<string | null>>();
  return {
    thumbnail(request) {
      const key = `${request.projectId}\n${request.videoPath}`;
      const known = answers.get(key);
      if (known) return known;
      const video = recordPath(request.projectPath, request.videoPath);
      const picture = recordPath(request.projectPath, request.thumbnailPath);
      const answer =
        video?.kind === 'local' && picture?.kind === 'local'
          ? extract(absoluteInProject(request.projectPath, video.relative), absoluteInProject(request.projectPath, picture.relative)).then(
              (written) => written || absoluteInProject(request.projectPath, picture.relative),
              // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a poster that cannot be made shows the video without one
              () => null,
            )
          : Promise.resolve(null);
      answers.set(key, answer);
      return answer;
    },
  };
}

/** The page's pictures: one answer per project and video for as long as the page lives. */
export const pageThumbnails = createThumbnailCache();

/** The picture of a group's source clip (`clipPath` as the context videos give it). */
export const groupClipThumbnail = (
  projectId: string,
  projectPath: string,
  group: Pick<SupplementGroup, 'id' | 'sceneIds'>,
  clipPath: string,
  cache: ThumbnailCache = pageThumbnails,
) => cache.thumbnail({ projectId, projectPath, videoPath: clipPath, thumbnailPath: groupClipThumbnailPath(group, clipPath) });

/** The picture of any other video of the section (a revision). */
export const videoThumbnail = (projectId: string, projectPath: string, videoPath: string, cache: ThumbnailCache = pageThumbnails) =>
  cache.thumbnail({ projectId, projectPath, videoPath, thumbnailPath: mediaThumbnailPath(videoPath) });
