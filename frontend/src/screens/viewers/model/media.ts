// A picture or video of a viewer window. `source` is what the page loads: an asset address for
// a local file, else the remote address.
export interface MediaItem {
  source: string;
  title?: string | null;
  localPath?: string | null;
  resourceUrl?: string | null;
}

export const nonBlank = (value: string | null | undefined): string | undefined =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;

// The items that can be shown; when none can, the single item of the address.
export function usableItems(list: readonly MediaItem[] | undefined, single: MediaItem): MediaItem[] {
  const usable = (list ?? []).filter((item) => !!item && nonBlank(item.source) !== undefined);
  return usable.length > 0 ? usable : [single];
}

// A whole index inside the list; 0 for anything that is not a number.
export function clampIndex(index: number | undefined, length: number): number {
  const whole = Number.isFinite(index) ? Math.trunc(index as number) : 0;
  return Math.min(Math.max(whole, 0), Math.max(length - 1, 0));
}

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

const lastSegment = (text: string) =>
  text
    .split(/[\\/]/)
    .filter((part) => part !== '')
    .pop() ?? '';

// The file name of an item: the last segment of its decoded local path, else of its source
// (without the query of an address).
export function mediaFileName(item: MediaItem): string {
  const local = nonBlank(item.localPath);
  if (local) return lastSegment(decoded(local));
  const source = nonBlank(item.source);
  return source ? lastSegment(decoded(source.replace(/[?#].*$/, ''))) : '';
}
