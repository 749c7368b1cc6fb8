import { MANUAL_PROJECT_TYPE, REDRAW_PROJECT_TYPE } from '../../../services/projects';

// What the project cards read of a project's folder, as functions of project-relative paths.
// Every reader treats a failure as nothing found; probes and frame extraction may fail and the
// callers decide what that means.
export interface CardFileSource {
  listFiles(relativeDir: string): Promise<string[]>;
  listDirectories(relativeDir: string): Promise<string[]>;
  readText(relativePath: string): Promise<string | null>;
  /** Seconds of the video at the project-relative path. */
  probeDuration(relativePath: string): Promise<number>;
  /** Writes the first frame of the video into the image path (both project-relative). */
  extractFirstFrame(videoPath: string, imagePath: string): Promise<void>;
}

export { MANUAL_PROJECT_TYPE, REDRAW_PROJECT_TYPE };

export const isManualProject = (project: { projectType?: string | null }) => project.projectType === MANUAL_PROJECT_TYPE;
export const isRedrawProject = (project: { projectType?: string | null }) => project.projectType === REDRAW_PROJECT_TYPE;

const LISTED_VIDEO = /\.(?:mp4|mov|m4v|webm)$/i;
const KNOWN_VIDEO = /\.(?:mp4|avi|mov|m4v|webm)$/i;
const IMAGE = /\.(?:png|jpe?g|webp|avif|gif|bmp)$/i;

export const isListedVideo = (name: string) => LISTED_VIDEO.test(name);
export const isKnownVideo = (name: string) => KNOWN_VIDEO.test(name);
export const isImageFile = (name: string) => IMAGE.test(name);

// A path from a project file, made project-relative with "/" separators; null when it is
// empty, absolute, names a drive or climbs out of the project.
export function insideProjectPath(path: string): string | null {
  const slashed = path.trim().replace(/\\/g, '/');
  if (!slashed || slashed.startsWith('/') || /^[A-Za-z]:/.test(slashed) || slashed.includes('\0')) return null;
  const parts = slashed.split('/').filter((part) => part !== '' && part !== '.');
  if (parts.length === 0 || parts.includes('..')) return null;
  return parts.join('/');
}
