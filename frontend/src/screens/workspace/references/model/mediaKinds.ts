// Which files count as reference images, videos and audios, judged by the file name's extension
// alone. Addresses often carry a signature or a time mark after the name, so query and fragment
// are left out first.

export type MediaKind = 'image' | 'video' | 'audio';

/** Images taken as new reference files. */
export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'bmp', 'webp'] as const;
/** Images that are recognised in a path already stored somewhere, but not taken as new files. */
export const RECOGNISED_IMAGE_EXTENSIONS = [...IMAGE_EXTENSIONS, 'gif', 'tif', 'tiff'] as const;
export const VIDEO_EXTENSIONS = ['mp4', 'mov', 'm4v', 'avi', 'mkv', 'webm'] as const;
export const AUDIO_EXTENSIONS = ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg'] as const;

const URL_SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;

// The last name of a path or address, without query and fragment. In an address everything
// after the first "?" or "#" is query or fragment; in a local path only the last name is cut,
// so a folder whose name holds a "#" does not hide the file name.
export function fileNameOf(path: string): string {
  const text = path.trim();
  const cut = (value: string) => value.split(/[?#]/, 1)[0];
  const withoutQuery = URL_SCHEME.test(text) ? cut(text) : text;
  const name = withoutQuery.slice(Math.max(withoutQuery.lastIndexOf('/'), withoutQuery.lastIndexOf('\\')) + 1);
  return cut(name);
}

/** Lower-case extension without the dot ("" for none). */
export function extensionOf(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

/** The file name without its extension. */
export function stemOf(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

const has = (list: readonly string[], ext: string) => list.includes(ext);

/** The kind of a file offered as a new reference (picked, dropped): null when it is none. */
export function newFileKind(path: string): MediaKind | null {
  const ext = extensionOf(path);
  if (has(IMAGE_EXTENSIONS, ext)) return 'image';
  if (has(VIDEO_EXTENSIONS, ext)) return 'video';
  if (has(AUDIO_EXTENSIONS, ext)) return 'audio';
  return null;
}

/** The kind of a path met elsewhere (a stored list, a task record): also gif and tiff images. */
export function recognisedKind(path: string): MediaKind | null {
  const ext = extensionOf(path);
  if (has(RECOGNISED_IMAGE_EXTENSIONS, ext)) return 'image';
  return newFileKind(path);
}

export const isWebAddress = (path: string) => /^https?:\/\//i.test(path.trim());
