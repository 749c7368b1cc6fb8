import { nonBlank, type MediaItem } from './media';

// Where "view the original" goes for an item. A local file is handed to the system only when it
// is an absolute path to a picture: the preview never asks the system to run or open anything
// else. Otherwise a web address goes to the browser.

export type OriginalTarget = { kind: 'local'; path: string } | { kind: 'external'; url: string } | { kind: 'none' };

const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'webp', 'avif', 'gif', 'bmp']);

// A drive letter and a slash or backslash, a leading slash, or a leading double backslash.
export const isAbsolutePath = (path: string) => /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('/') || path.startsWith('\\\\');

export function isImagePath(path: string): boolean {
  const name = path.split(/[\\/]/).pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot > 0 && IMAGE_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

const isWebUrl = (text: string) => /^https?:\/\//i.test(text);

export function originalTarget(item: MediaItem): OriginalTarget {
  const path = nonBlank(item.localPath) ?? nonBlank(item.source);
  if (path && isAbsolutePath(path) && isImagePath(path)) return { kind: 'local', path };
  const url = [nonBlank(item.resourceUrl), nonBlank(item.source)].find((candidate) => candidate && isWebUrl(candidate));
  return url ? { kind: 'external', url } : { kind: 'none' };
}
