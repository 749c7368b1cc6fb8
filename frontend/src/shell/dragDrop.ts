import { listen, type ShellEvent, type Unlisten } from './events';

// Files dragged onto a desktop window from the file manager. The desktop shell takes such drags
// away from the web view and reports them to the window's own page as four events; the page
// then gets no HTML drag events for them. Drags without a local file (text, links) stay HTML
// drags. The browser bridge has none of the four events: pages there read HTML drops.
export const DRAG_EVENTS = {
  enter: 'quorvel://drag-enter',
  over: 'quorvel://drag-over',
  drop: 'quorvel://drag-drop',
  leave: 'quorvel://drag-leave',
} as const;

export type FileDragKind = keyof typeof DRAG_EVENTS;

export interface FileDragEvent {
  kind: FileDragKind;
  /** Absolute paths of the dragged files (empty for "leave", and for "over" on some systems). */
  paths: string[];
  /** Pointer position in physical pixels of the window's content (absent for "leave"). */
  position: { x: number; y: number } | null;
}

const KINDS = Object.keys(DRAG_EVENTS) as FileDragKind[];

// The payload as the shell sends it ({paths, position {x, y}}), read without trusting its shape.
export function fileDragEvent(kind: FileDragKind, payload: unknown): FileDragEvent {
  const record = payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>) : {};
  const paths = Array.isArray(record.paths) ? record.paths.filter((p): p is string => typeof p === 'string' && p !== '') : [];
  const at = record.position !== null && typeof record.position === 'object' ? (record.position as Record<string, unknown>) : null;
  const position =
    kind !== 'leave' && at && Number.isFinite(at.x) && Number.isFinite(at.y) ? { x: at.x as number, y: at.y as number } : null;
  return { kind, paths: kind === 'leave' ? [] : paths, position };
}

// Listens to the four drag events of this window; resolves once all four are registered. When
// one cannot be registered, the others are removed again and the promise rejects.
export async function onFileDrag(handler: (event: FileDragEvent) => void): Promise<Unlisten> {
  const registered = await Promise.allSettled(
    KINDS.map((kind) => listen<unknown>(DRAG_EVENTS[kind], (e: ShellEvent<unknown>) => handler(fileDragEvent(kind, e.payload)))),
  );
  const unlistens = registered.flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []));
  const failure = registered.find((r): r is PromiseRejectedResult => r.status === 'rejected');
  if (failure) {
    for (const unlisten of unlistens) unlisten();
    throw failure.reason;
  }
  return () => {
    for (const unlisten of unlistens) unlisten();
  };
}
