// Which notifications the summary toast has already counted. Kept in local storage, which every
// window and every reload of the program share, so a batch is announced once: a reload that
// finds the same unread notifications says nothing, and one with new ones counts only those.

export const ANNOUNCED_KEY = 'QuorVel:notifications:announced';
/** As many ids as the live stream's batcher remembers; the oldest are forgotten first. */
const LIMIT = 500;

export type AnnouncedStorage = Pick<Storage, 'getItem' | 'setItem'>;

export function browserAnnouncedStorage(): AnnouncedStorage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: storage refused to this page remembers nothing
    return null;
  }
}

function readIds(storage: AnnouncedStorage): string[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(ANNOUNCED_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === 'string') : [];
  } catch (error) {
    console.warn('[notifications] the announced ids could not be read', error);
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: a lost memory announces the unread batch once more
    return [];
  }
}

/**
 * The ids of `ids` not announced before, remembered from now on. Without storage every id is
 * new, as it was before anything was remembered.
 */
export function takeUnannounced(storage: AnnouncedStorage | null, ids: readonly string[]): string[] {
  if (!storage) return [...ids];
  const known = readIds(storage);
  const seen = new Set(known);
  const fresh = ids.filter((id) => !seen.has(id));
  if (fresh.length === 0) return fresh;
  try {
    storage.setItem(ANNOUNCED_KEY, JSON.stringify([...known, ...fresh].slice(-LIMIT)));
  } catch (error) {
    console.warn('[notifications] the announced ids could not be kept', error);
  }
  return fresh;
}
