import { buildAbsoluteProjectPath, type Project } from '../../../services/projects';
import { isManualProject, isRedrawProject } from './projectFiles';

// What a project card shows besides its figures: the style picture, the picture's shape and
// the redraw target line.

const WEB_ADDRESS = /^https?:\/\//i;
const ABSOLUTE = /^(?:[A-Za-z]:[\\/]|\/|\\\\)/;

export type PictureSource = { kind: 'url'; url: string } | { kind: 'file'; path: string };

// The style's own picture: the first of its local path and address that is a web address or
// a local file; a relative path is taken inside the project folder.
export function stylePicture(project: Pick<Project, 'style' | 'projectPath'>): PictureSource | null {
  const style = (project.style ?? {}) as unknown as Record<string, unknown>;
  const candidates = [style.imgPath, style.img_path, style.imgUrl, style.img_url];
  for (const candidate of candidates) {
    const text = typeof candidate === 'string' ? candidate.trim() : '';
    if (!text) continue;
    if (WEB_ADDRESS.test(text)) return { kind: 'url', url: text };
    if (ABSOLUTE.test(text)) return { kind: 'file', path: text };
    const inside = buildAbsoluteProjectPath(project, text);
    if (inside) return { kind: 'file', path: inside };
  }
  return null;
}

export type PreviewFallback = 'free-generation' | 'redraw' | 'style-initial';

export const previewFallback = (project: Pick<Project, 'projectType'>): PreviewFallback =>
  isManualProject(project) ? 'free-generation' : isRedrawProject(project) ? 'redraw' : 'style-initial';

export const styleInitial = (name: string | null | undefined) => Array.from((name ?? '').trim())[0]?.toUpperCase() ?? '风';

// Width over height of the project's pictures: its resolution, else its ratio text "w:h", else
// 16:9.
export function pictureRatio(project: Pick<Project, 'videoResolution'>): number {
  const resolution = project.videoResolution;
  const width = Number(resolution?.width);
  const height = Number(resolution?.height);
  if (width > 0 && height > 0) return width / height;
  const match = /^\s*(\d+(?:\.\d+)?)\s*:\s*(\d+(?:\.\d+)?)\s*$/.exec(resolution?.aspectRatio ?? '');
  if (match && Number(match[1]) > 0 && Number(match[2]) > 0) return Number(match[1]) / Number(match[2]);
  return 16 / 9;
}

// The redraw target as a card has room for: seven characters, the seventh an ellipsis when
// the text is longer.
export function shortRedrawTarget(target: string | null | undefined): string {
  const characters = Array.from((target ?? '').trim());
  return characters.length > 7 ? `${characters.slice(0, 6).join('')}…` : characters.join('');
}
