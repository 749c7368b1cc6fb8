import { mediaWindowId } from './mediaId';
import { openWindowOfKind, type OpenWindowOptions } from './openWindow';

export type WindowLanguage = string;

export interface WorkspaceWindowProject {
  id: string;
  projectName: string;
}

/** One picture or video of a viewer window. `source` is what the page loads. */
export interface MediaWindowItem {
  source: string;
  title?: string | null;
  localPath?: string | null;
  resourceUrl?: string | null;
}

/** The workspace window of a project: created, or retitled and brought to the front. */
export function openWorkspaceWindow(project: WorkspaceWindowProject, uiLanguage?: WindowLanguage): Promise<void> {
  return openWindowOfKind('workspace', {
    id: project.id,
    uiLanguage,
    name: project.projectName,
    params: { projectId: project.id },
  });
}

/** The support window: created, or shown and focused. */
export function openCustomerServiceWindow(uiLanguage?: WindowLanguage): Promise<void> {
  return openWindowOfKind('customer-service', { uiLanguage });
}

/** The credit spending records (one window at a time). */
export const openCreditDetailsWindow = (options: OpenWindowOptions = {}) => openWindowOfKind('credits-detail', options);

/** The recharge window (one at a time), sized for the interface language. */
export const openRechargeWindow = (options: OpenWindowOptions = {}) => openWindowOfKind('recharge', options);

const nonBlank = (value: string | null | undefined) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined);

// The items that can be shown and the chosen one: the whole part of the index, at least 0, at
// most the last item.
function chosen(items: readonly MediaWindowItem[], currentIndex: number | undefined) {
  const list = items.filter((item) => typeof item?.source === 'string' && item.source.trim() !== '');
  const whole = Number.isFinite(currentIndex) ? Math.trunc(currentIndex as number) : 0;
  const index = Math.min(Math.max(whole, 0), Math.max(list.length - 1, 0));
  return { list, index, item: list[index] };
}

const plainItem = (item: MediaWindowItem) => ({
  source: item.source,
  title: item.title ?? null,
  localPath: item.localPath ?? null,
  resourceUrl: item.resourceUrl ?? null,
});

export interface VideoPlayerOptions extends OpenWindowOptions {
  currentIndex?: number;
  /** Go on to the next video when one ends (default true). */
  autoAdvance?: boolean;
  /** Title used when the chosen item has none. */
  title?: string;
}

/** A player window for the chosen video of the list; an open player of the same file is replaced. */
export function openVideoPlayerWindow(items: readonly MediaWindowItem[], options: VideoPlayerOptions = {}): Promise<void> {
  const { list, index, item } = chosen(items, options.currentIndex);
  if (!item) return Promise.reject(new Error('no video to play'));
  const title = nonBlank(item.title) ?? nonBlank(options.title);
  return openWindowOfKind('video-player', {
    ...options,
    id: mediaWindowId(item),
    title,
    params: {
      src: item.source,
      title,
      localPath: nonBlank(item.localPath),
      resourceUrl: nonBlank(item.resourceUrl),
      playlist: list.length > 1 ? JSON.stringify(list.map(plainItem)) : undefined,
      currentIndex: String(index),
      autoAdvance: options.autoAdvance === false ? '0' : undefined,
    },
  });
}

export interface ImagePreviewOptions extends OpenWindowOptions {
  /** Key under which the opening window hands out the whole gallery on request. */
  galleryKey?: string;
  currentIndex?: number;
  /** Title used when the chosen item has none. */
  title?: string;
}

/** A preview window for the chosen picture; an open preview of the same file is replaced. */
export function openImagePreviewWindow(
  items: MediaWindowItem | readonly MediaWindowItem[],
  options: ImagePreviewOptions = {},
): Promise<void> {
  const { index, item } = chosen(Array.isArray(items) ? items : [items as MediaWindowItem], options.currentIndex);
  if (!item) return Promise.reject(new Error('no picture to show'));
  return openWindowOfKind('image-preview', {
    ...options,
    id: mediaWindowId(item),
    title: undefined,
    params: {
      src: item.source,
      title: nonBlank(item.title) ?? nonBlank(options.title),
      localPath: nonBlank(item.localPath),
      resourceUrl: nonBlank(item.resourceUrl),
      galleryKey: nonBlank(options.galleryKey),
      currentIndex: String(index),
    },
  });
}
