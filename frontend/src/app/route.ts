// The route of this window, read once from its own URL: which kind of window it is and what it
// shows. Pure apart from the stored lists, which are read from the storage passed in.

export type View = 'projects' | 'workspace' | 'video-player' | 'image-preview' | 'customer-service' | 'credits-detail' | 'recharge';

const VIEWS: readonly View[] = ['projects', 'workspace', 'video-player', 'image-preview', 'customer-service', 'credits-detail', 'recharge'];

export interface RouteMediaItem {
  source: string;
  title: string | null;
  localPath: string | null;
  resourceUrl: string | null;
}

export interface Route {
  view: View;
  projectId: string;
  src: string;
  title: string;
  localPath: string;
  resourceUrl: string;
  /** The video playlist: the inline one, else the stored one. */
  playlist: RouteMediaItem[];
  playlistKey: string;
  /** The image gallery: the inline one, else the stored one. */
  gallery: RouteMediaItem[];
  galleryKey: string;
  currentIndex: number;
  /** Off only for `autoAdvance=0`. */
  autoAdvance: boolean;
}

const textOrNull = (value: unknown) => (typeof value === 'string' ? value : null);

// Entries without a text `source` are dropped; text that is not a JSON list gives no items.
export function parseMediaItems(text: string | null | undefined): RouteMediaItem[] {
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: an address whose media list is not JSON shows no list
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed
    .filter(
      (entry: unknown): entry is Record<string, unknown> =>
        !!entry && typeof entry === 'object' && typeof (entry as Record<string, unknown>).source === 'string',
    )
    .map((entry) => ({
      source: entry.source as string,
      title: textOrNull(entry.title),
      localPath: textOrNull(entry.localPath),
      resourceUrl: textOrNull(entry.resourceUrl),
    }));
}

function stored(storage: Pick<Storage, 'getItem'> | undefined, key: string): string | null {
  if (!key || !storage) return null;
  try {
    return storage.getItem(key);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: storage the page may not use remembers nothing
    return null;
  }
}

// The inline list when it yields at least one item, else the one stored under the key.
function mediaList(inline: string | null, key: string, storage: Pick<Storage, 'getItem'> | undefined): RouteMediaItem[] {
  const items = parseMediaItems(inline);
  return items.length > 0 ? items : parseMediaItems(stored(storage, key));
}

function wholeNumber(value: string | null): number {
  const number = Number(value ?? '');
  return Number.isFinite(number) ? Math.trunc(number) : 0;
}

const defaultStorage = (): Storage | undefined => {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: storage the page may not use remembers nothing
    return undefined;
  }
};

export function readRoute(search: string, storage: Pick<Storage, 'getItem'> | undefined = defaultStorage()): Route {
  const query = new URLSearchParams(search);
  const text = (key: string) => query.get(key) ?? '';
  const view = query.get('view');
  return {
    // An absent or unknown kind is the main window's.
    view: VIEWS.includes(view as View) ? (view as View) : 'projects',
    projectId: text('projectId'),
    src: text('src'),
    title: text('title'),
    localPath: text('localPath'),
    resourceUrl: text('resourceUrl'),
    playlist: mediaList(query.get('playlist'), text('playlistKey'), storage),
    playlistKey: text('playlistKey'),
    gallery: mediaList(query.get('gallery'), text('galleryKey'), storage),
    galleryKey: text('galleryKey'),
    currentIndex: wholeNumber(query.get('currentIndex')),
    autoAdvance: query.get('autoAdvance') !== '0',
  };
}

// The player opened on its own: no sign-in in front of it.
export const isBarePlayer = (route: Route) => route.view === 'video-player' && route.src.trim() !== '';

// The screen of a signed-in window: a kind that lacks what it shows is the main window.
export function applicationView(route: Route): View {
  switch (route.view) {
    case 'workspace':
      return route.projectId.trim() !== '' ? 'workspace' : 'projects';
    case 'video-player':
    case 'image-preview':
      return route.src.trim() !== '' ? route.view : 'projects';
    default:
      return route.view;
  }
}
