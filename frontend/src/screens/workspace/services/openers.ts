// The viewer windows a section opens: the video player over a playlist and the image preview
// over a gallery the preview asks this window for.
import { mediaWindowId, openWindowOfKind, windowLabel, type MediaWindowItem } from '../../../services/windows';
import { convertFileSrc, emitTo, listen, type Unlisten } from '../../../shell';
import { GALLERY_REQUEST_EVENT, GALLERY_RESPONSE_EVENT } from '../../viewers';

export interface WorkspaceMediaItem {
  source?: string;
  title?: string | null;
  localPath?: string | null;
  resourceUrl?: string | null;
  isLocalFile?: boolean;
}

export interface OpenVideoPlayerInput extends WorkspaceMediaItem {
  playlistItems?: readonly WorkspaceMediaItem[];
  currentIndex?: number;
  autoAdvance?: boolean;
  /** The caller tells a failure to open in its own words. */
  quiet?: boolean;
}

export interface OpenImagePreviewInput extends WorkspaceMediaItem {
  previewItems?: readonly WorkspaceMediaItem[];
  currentIndex?: number;
}

export const WINDOW_CREATED_EVENT = 'quorvel://window-created';
export const WINDOW_DESTROYED_EVENT = 'quorvel://window-destroyed';

const nonBlank = (value: string | null | undefined) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined);

// What a page loads for the item: a local file through the shell's address for it.
const pageSource = (source: string | undefined, isLocalFile: boolean | undefined) => {
  const text = nonBlank(source);
  if (text === undefined) return undefined;
  return isLocalFile ? convertFileSrc(text) : text;
};

// The items a window can show: converted, without those that have no source.
export function pageItems(items: readonly WorkspaceMediaItem[] | undefined): MediaWindowItem[] {
  const out: MediaWindowItem[] = [];
  for (const item of items ?? []) {
    const source = item ? pageSource(item.source, item.isLocalFile) : undefined;
    if (source === undefined) continue;
    out.push({ source, title: item.title ?? null, localPath: item.localPath ?? null, resourceUrl: item.resourceUrl ?? null });
  }
  return out;
}

const wholeIndex = (index: number | undefined) => (Number.isFinite(index) ? Math.max(0, Math.trunc(index as number)) : 0);

// The chosen entry, each value falling back to the opener's own.
function chosenItem(entry: MediaWindowItem | undefined, own: WorkspaceMediaItem) {
  return {
    source: entry?.source ?? pageSource(own.source, own.isLocalFile),
    title: nonBlank(entry?.title) ?? nonBlank(own.title),
    localPath: nonBlank(entry?.localPath) ?? nonBlank(own.localPath),
    resourceUrl: nonBlank(entry?.resourceUrl) ?? nonBlank(own.resourceUrl),
  };
}

/**
 * A player window for the chosen video; an open player of the same media is closed first, so
 * one media has one player. Rejects (after the failure toast) when the window cannot be made.
 */
export async function openVideoPlayer(input: OpenVideoPlayerInput): Promise<void> {
  const playlist = pageItems(input.playlistItems);
  const index = wholeIndex(input.currentIndex);
  const item = chosenItem(playlist[index], input);
  if (item.source === undefined) throw new Error('no video to play');
  await openWindowOfKind('video-player', {
    id: mediaWindowId(item),
    // Without a title the kind's own ("QuorVel 视频播放器").
    title: item.title,
    quiet: input.quiet,
    params: {
      src: item.source,
      title: item.title,
      localPath: item.localPath,
      resourceUrl: item.resourceUrl,
      playlist: playlist.length > 1 ? JSON.stringify(playlist) : undefined,
      currentIndex: Number.isFinite(input.currentIndex) ? String(index) : undefined,
      autoAdvance: input.autoAdvance === false ? '0' : undefined,
    },
  });
}

/**
 * A preview window for the chosen picture; an open preview of the same picture is closed first.
 * With more than one picture the preview asks this window for the rest (the gallery exchange).
 */
export async function openImagePreview(input: OpenImagePreviewInput): Promise<void> {
  const items = pageItems(input.previewItems);
  const index = Math.min(wholeIndex(input.currentIndex), Math.max(items.length - 1, 0));
  const item = chosenItem(items[index], input);
  if (item.source === undefined) throw new Error('no picture to show');
  const id = mediaWindowId(item);
  let galleryKey: string | undefined;
  if (items.length > 1) {
    galleryKey = makeGalleryKey();
    galleries.register(galleryKey, windowLabel('image-preview', id), items);
    // Without the listener the preview shows the one picture: better than no preview.
    if (!(await galleries.start())) {
      galleries.unregister(galleryKey);
      galleryKey = undefined;
    }
  }
  try {
    await openWindowOfKind('image-preview', {
      id,
      params: {
        src: item.source,
        title: item.title,
        localPath: item.localPath,
        resourceUrl: item.resourceUrl,
        galleryKey,
        currentIndex: String(index),
      },
    });
  } catch (error) {
    if (galleryKey) galleries.unregister(galleryKey);
    throw error;
  }
}

// ---- galleries -------------------------------------------------------------------------------

export const GALLERY_KEY_PREFIX = 'image-preview-gallery-';

export function makeGalleryKey(now: number = Date.now(), random: () => number = Math.random): string {
  const tail = random().toString(36).slice(2, 10) || '0';
  return `${GALLERY_KEY_PREFIX}${now}-${tail}`;
}

interface Gallery {
  /** The preview window the gallery was opened for: the only one it is handed to. */
  label: string;
  items: MediaWindowItem[];
  /** Its window has been created (until then, a destroyed window of that label is an older one). */
  live: boolean;
}

interface GalleryRequest {
  galleryKey?: unknown;
  targetLabel?: unknown;
}

// The galleries this window opened previews with. A preview names the key in its address and
// asks for the items; the answer goes only to the window the gallery was opened for, so another
// window cannot read a gallery by naming itself. A key goes when its window is destroyed or fails
// to open. One set of listeners serves the window's whole life; one that failed to start is
// started again by the next opening.
export class GalleryRegistry {
  private readonly galleries = new Map<string, Gallery>();
  private starting: Promise<boolean> | null = null;
  private unlistens: Unlisten[] = [];

  register(key: string, label: string, items: MediaWindowItem[]): void {
    this.galleries.set(key, { label, items: [...items], live: false });
  }

  unregister(key: string): void {
    this.galleries.delete(key);
  }

  keys(): string[] {
    return [...this.galleries.keys()];
  }

  labelOf(key: string): string | undefined {
    return this.galleries.get(key)?.label;
  }

  windowCreated(label: string): void {
    for (const gallery of this.galleries.values()) if (gallery.label === label) gallery.live = true;
  }

  // Replacing a preview destroys the old window after the new gallery was registered: that one
  // waits for its own window.
  windowDestroyed(label: string): void {
    for (const [key, gallery] of this.galleries) if (gallery.label === label && gallery.live) this.galleries.delete(key);
  }

  // Whom to answer a request, and with what; null when it is not to be answered.
  answerFor(request: unknown): { target: string; payload: { galleryKey: string; items: MediaWindowItem[] } } | null {
    const { galleryKey, targetLabel } = (request !== null && typeof request === 'object' ? request : {}) as GalleryRequest;
    if (typeof galleryKey !== 'string' || galleryKey === '' || typeof targetLabel !== 'string' || targetLabel === '') return null;
    const gallery = this.galleries.get(galleryKey);
    if (!gallery || gallery.label !== targetLabel) return null;
    return { target: gallery.label, payload: { galleryKey, items: gallery.items } };
  }

  /** Starts the listeners once; false when they could not be started (the next call tries again). */
  start(): Promise<boolean> {
    this.starting ??= this.listenAll().then(
      () => true,
      () => {
        // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: listeners that did not start answer false and are tried again on the next call
        this.starting = null;
        return false;
      },
    );
    return this.starting;
  }

  /** Stops listening and forgets every gallery (the window's page is going away). */
  stop(): void {
    for (const unlisten of this.unlistens) unlisten();
    this.unlistens = [];
    this.starting = null;
    this.galleries.clear();
  }

  private async listenAll(): Promise<void> {
    const registered = await Promise.allSettled([
      listen<unknown>(GALLERY_REQUEST_EVENT, ({ payload }) => {
        const answer = this.answerFor(payload);
        if (answer) void emitTo(answer.target, GALLERY_RESPONSE_EVENT, answer.payload).catch(() => undefined);
      }),
      listen<{ label?: unknown }>(WINDOW_CREATED_EVENT, ({ payload }) => {
        if (typeof payload?.label === 'string') this.windowCreated(payload.label);
      }),
      listen<{ label?: unknown }>(WINDOW_DESTROYED_EVENT, ({ payload }) => {
        if (typeof payload?.label === 'string') this.windowDestroyed(payload.label);
      }),
    ]);
    const started = registered.flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []));
    const failure = registered.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (!failure) {
      this.unlistens = started;
      return;
    }
    for (const unlisten of started) unlisten();
    throw failure.reason;
  }
}

/** This window's galleries. */
export const galleries = new GalleryRegistry();
