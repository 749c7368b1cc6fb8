import { newFileKind } from './mediaKinds';

// Files dropped on a reference zone. A desktop window reports the drag itself (paths and the
// pointer in physical pixels); a page in a browser reads the HTML drop: the files' paths where
// the browser gives them, `text/uri-list` file addresses and `text/plain` lines. Only media
// files of a reference kind become items.

// A `file:` address as a local path: percent-escapes decoded, "/C:/x" as "C:/x", a host other
// than localhost as a network share. Null for anything else.
export function fileUrlToPath(text: string): string | null {
  const value = text.trim();
  if (!/^file:/i.test(value)) return null;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a text that is no file address gives no path
    return null;
  }
  let path: string;
  try {
    path = decodeURIComponent(url.pathname);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a text that is no file address gives no path
    return null;
  }
  if (/^\/[A-Za-z]:([\\/]|$)/.test(path)) path = path.slice(1);
  const host = url.hostname;
  if (host && host.toLowerCase() !== 'localhost') return `//${host}${path}`;
  return path || null;
}

const lines = (text: string) => text.split(/\r\n|\r|\n/).map((line) => line.trim());

/** The file addresses of a `text/uri-list`, comment lines ("#…") skipped. */
export function pathsFromUriList(text: string): string[] {
  return lines(text)
    .filter((line) => line && !line.startsWith('#'))
    .map(fileUrlToPath)
    .filter((path): path is string => path !== null);
}

/** Each non-empty line of plain text: a `file:` address, or a path (quotes around it dropped). */
export function pathsFromPlainText(text: string): string[] {
  return lines(text)
    .filter(Boolean)
    .map((line) => (/^file:/i.test(line) ? fileUrlToPath(line) : line.replace(/^"(.*)"$/, '$1').trim()))
    .filter((path): path is string => Boolean(path));
}

export interface DroppedData {
  /** Paths of the dropped files, where the browser tells them. */
  filePaths: readonly string[];
  uriList: string;
  plainText: string;
}

/** Every distinct media path of a drop, in the order files, address list, text. */
export function mediaPathsOfDrop(data: DroppedData): string[] {
  const all = [...data.filePaths, ...pathsFromUriList(data.uriList), ...pathsFromPlainText(data.plainText)];
  return onlyMediaPaths(all);
}

export function onlyMediaPaths(paths: readonly string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of paths) {
    const path = raw.trim();
    if (!path || seen.has(path) || !newFileKind(path)) continue;
    seen.add(path);
    out.push(path);
  }
  return out;
}

/** What an HTML drop carries, read from its DataTransfer. */
export function droppedDataOf(transfer: DataTransfer): DroppedData {
  const filePaths = Array.from(transfer.files ?? [])
    .map((file) => (file as File & { path?: unknown }).path)
    .filter((path): path is string => typeof path === 'string' && path.trim() !== '');
  const read = (type: string) => {
    try {
      return transfer.getData(type) ?? '';
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a drag type the browser will not give reads as no text
      return '';
    }
  };
  return { filePaths, uriList: read('text/uri-list'), plainText: read('text/plain') };
}

// Zones hit by the pointer of a desktop drag.

export interface ZoneBox<Z extends string = string> {
  id: Z;
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The zone under a point in page (CSS) pixels; the later zone wins where two overlap. */
export function zoneAt<Z extends string>(zones: readonly ZoneBox<Z>[], x: number, y: number): Z | null {
  let hit: Z | null = null;
  for (const zone of zones) {
    if (x >= zone.left && x <= zone.right && y >= zone.top && y <= zone.bottom) hit = zone.id;
  }
  return hit;
}

export interface FileDragInput {
  kind: 'enter' | 'over' | 'drop' | 'leave';
  paths: readonly string[];
  position: { x: number; y: number } | null;
}

export interface DragTracking<Z extends string = string> {
  /** Zone under the pointer now (highlighted). */
  hovered: Z | null;
  /** Last zone the pointer was over during this drag. */
  lastHovered: Z | null;
  /** Paths the drag announced on entering, for a drop that carries none. */
  paths: readonly string[];
}

export const idleDrag = <Z extends string>(): DragTracking<Z> => ({ hovered: null, lastHovered: null, paths: [] });

export interface DragStep<Z extends string> {
  state: DragTracking<Z>;
  drop?: { zone: Z; paths: string[] };
}

// One desktop drag event. `locate` turns the physical position into a zone; a drop outside
// every zone goes to the zone last hovered; leaving clears everything.
export function trackFileDrag<Z extends string>(
  state: DragTracking<Z>,
  event: FileDragInput,
  locate: (position: { x: number; y: number }) => Z | null,
): DragStep<Z> {
  if (event.kind === 'leave') return { state: idleDrag() };
  const zone = event.position ? locate(event.position) : null;
  const paths = event.paths.length > 0 ? event.paths : state.paths;
  if (event.kind === 'drop') {
    const target = zone ?? state.lastHovered;
    const media = onlyMediaPaths(paths);
    return { state: idleDrag(), drop: target && media.length > 0 ? { zone: target, paths: media } : undefined };
  }
  return { state: { hovered: zone, lastHovered: zone ?? state.lastHovered, paths } };
}

/** A physical position in CSS pixels of the page. */
export function toPagePixels(position: { x: number; y: number }, devicePixelRatio: number): { x: number; y: number } {
  const ratio = Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return { x: position.x / ratio, y: position.y / ratio };
}
