import { inBrowser, listen } from '../../shell';

/** A local folder or file the page asked to show, which a browser cannot: where it is. */
export interface PathToShow {
  path: string;
  folder: boolean;
}

// The bridge hands a path it was asked to open back to the pages while the command runs, before
// the command answers: a browser cannot show it, the page can say where it is.
export const PATH_HANDED_OVER_EVENT = 'quorvel://path-handed-over';

const watchers = new Set<(path: PathToShow) => void>();

/** Hears every path a browser could not show that the user asked for; returns the function that stops. */
export function onPathToShow(watcher: (path: PathToShow) => void): () => void {
  watchers.add(watcher);
  return () => void watchers.delete(watcher);
}

function pathOf(payload: unknown): PathToShow | undefined {
  if (payload === null || typeof payload !== 'object') return undefined;
  const { path, folder } = payload as Record<string, unknown>;
  return typeof path === 'string' && path !== '' ? { path, folder: folder === true } : undefined;
}

// Openings run inside `withoutPathNotice`, counted while they start.
let unannounced = 0;

/**
 * Runs an opening of a local folder or file that the user asked for. The desktop shows it; a
 * browser cannot, so there the path the program was handed while the command ran is published
 * to whoever shows it (the window's notice, with the path to copy). A failure is the caller's, as
 * on the desktop. The page listens only while its own command runs: another tab that opens a path
 * at the very same moment could be heard too.
 */
export async function showingLocalPath<T>(open: () => Promise<T>): Promise<T> {
  if (!inBrowser() || unannounced > 0) return open();
  const handed: PathToShow[] = [];
  const unlisten = await listen<unknown>(PATH_HANDED_OVER_EVENT, (event) => {
    const path = pathOf(event.payload);
    if (path) handed.push(path);
  });
  try {
    const answer = await open();
    const shown = handed.at(-1);
    if (shown) for (const watcher of [...watchers]) watcher(shown);
    return answer;
  } finally {
    unlisten();
  }
}

/**
 * An opening the page makes by itself (the folder of a finished merge): the desktop shows it, a
 * browser shows nothing extra. `open` must start its command before it returns.
 */
export function withoutPathNotice<T>(open: () => Promise<T>): Promise<T> {
  unannounced += 1;
  try {
    return open();
  } finally {
    unannounced -= 1;
  }
}
