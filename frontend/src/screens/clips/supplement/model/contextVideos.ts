import { recordPath } from '../../../../lib/recordPaths';
import type { Project } from '../../../../services/projects';
import { pathHash36 } from '../../../workspace';
import { clipThumbnailName } from '../../runtime/thumbnails';
import { THUMBNAIL_DIR, VIDEOS_DIR } from './files';
import type { SupplementGroup } from './groups';

// What the dialog shows around a selection: the clips of the group before, the group itself and
// the group after (same episode, by order), where their first-frame pictures go, and the frame
// shape of every video preview of the section.

export type ContextRole = 'previous' | 'current' | 'next';

export interface SupplementContextVideo {
  role: ContextRole;
  title: string;
  /** Project-relative, or a web address. */
  videoPath: string;
  sceneIds: string[];
}

type ClipGroup = Pick<SupplementGroup, 'id' | 'sceneIds' | 'sourceVideoPath'>;

const slashes = (path: string) => path.replace(/\\/g, '/');
const isAbsolute = (path: string) => path.startsWith('/') || /^[A-Za-z]:\//.test(path);
const FOLDER_RULES = [/(?:^|\/)output\/videos\/(.+)$/i, /(?:^|\/)videos\/(.+)$/i];

/** The part of a path after its `output/videos/` (else `videos/`) folder; null without one. */
function afterVideosFolder(path: string): string | null {
  for (const rule of FOLDER_RULES) {
    const match = rule.exec(path);
    if (match) return match[1];
  }
  return null;
}

/**
 * The source clip of a group: a web address as it is; a path the project may use rebased into
 * `output/videos` (what follows a videos folder kept under it, a relative path without one put
 * under it, an absolute one inside the project without one kept where it is); else, and for paths
 * leading out of the project, `output/videos/{first shot id}.mp4`.
 */
export function sourceClipPath(group: Pick<ClipGroup, 'sceneIds' | 'sourceVideoPath'>, projectPath: string | null | undefined): string {
  const raw = slashes(group.sourceVideoPath.trim());
  const place = recordPath(projectPath, raw);
  if (place?.kind === 'url') return place.url;
  if (place) {
    const tail = afterVideosFolder(place.relative);
    if (tail !== null) return `${VIDEOS_DIR}/${tail}`;
    return isAbsolute(raw) ? place.relative : `${VIDEOS_DIR}/${place.relative}`;
  }
  const first = group.sceneIds[0];
  return first ? `${VIDEOS_DIR}/${first}.mp4` : '';
}

/**
 * The previous, current and next group of `group`'s episode by order (those that exist), each with
 * its clip; only the current one when the group is not in the list.
 */
export function contextVideosOf(
  group: SupplementGroup,
  groups: readonly SupplementGroup[],
  projectPath: string | null | undefined,
): SupplementContextVideo[] {
  const video = (role: ContextRole, of: SupplementGroup): SupplementContextVideo => ({
    role,
    title: of.title,
    videoPath: sourceClipPath(of, projectPath),
    sceneIds: [...of.sceneIds],
  });
  const episode = groups.filter((other) => other.partNum === group.partNum).sort((a, b) => a.order - b.order);
  const at = episode.findIndex((other) => other.id === group.id);
  if (at < 0) return [video('current', group)];
  return [
    ...(at > 0 ? [video('previous', episode[at - 1])] : []),
    video('current', episode[at]),
    ...(at + 1 < episode.length ? [video('next', episode[at + 1])] : []),
  ];
}

// ---- thumbnails -------------------------------------------------------------------------------

/** `output/videos/thumbnails/{first shot or group id}_{clip file stem}.jpg` (unsafe characters made "_"). */
export const groupClipThumbnailPath = (group: Pick<ClipGroup, 'id' | 'sceneIds'>, clipPath: string) =>
  `${THUMBNAIL_DIR}/${clipThumbnailName(group.sceneIds[0] || group.id, clipPath)}.jpg`;

const STEM_LIMIT = 48;

/** `output/videos/thumbnails/{safe stem, ≤ 48 characters}_{path hash}_media_thumb.jpg`, for any other video preview. */
export function mediaThumbnailPath(videoPath: string): string {
  const name = videoPath.split(/[\\/]/).pop() ?? '';
  const stem = name.replace(/[?#].*$/, '').replace(/\.[^.]*$/, '');
  const safe =
    Array.from(stem.replace(/[^A-Za-z0-9_-]/g, '_'))
      .slice(0, STEM_LIMIT)
      .join('') || 'video';
  return `${THUMBNAIL_DIR}/${safe}_${pathHash36(videoPath)}_media_thumb.jpg`;
}

// ---- preview frames ---------------------------------------------------------------------------

export interface FrameSize {
  width: number;
  height: number;
}

const positive = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

/** The project's video size: its width and height, else its aspect ratio "a:b", else 16:9. */
export function projectFrameSize(project: Pick<Project, 'videoResolution'> | null | undefined): FrameSize {
  const resolution = project?.videoResolution;
  const width = positive(resolution?.width);
  const height = positive(resolution?.height);
  if (width && height) return { width, height };
  const ratio = /^\s*(\d+(?:\.\d+)?)\s*[:：]\s*(\d+(?:\.\d+)?)\s*$/.exec(resolution?.aspectRatio ?? '');
  if (ratio && Number(ratio[1]) > 0 && Number(ratio[2]) > 0) return { width: Number(ratio[1]), height: Number(ratio[2]) };
  return { width: 16, height: 9 };
}

/** The CSS aspect ratio of a preview frame for a portrait project ("9 / 16"); null where the frame fills the width. */
export function previewAspectRatio(project: Pick<Project, 'videoResolution'> | null | undefined): string | null {
  const { width, height } = projectFrameSize(project);
  return height > width ? `${width} / ${height}` : null;
}
