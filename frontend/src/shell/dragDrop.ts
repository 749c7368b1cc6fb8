import type { Unlisten } from './events';

// Files dragged onto a desktop window from the file manager. The desktop shell reports the drag
// to the window's own page as four events; the browser bridge has none (pages read HTML drops).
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

// Listens to the four drag events of this window; resolves once all four are registered.
export async function onFileDrag(_handler: (event: FileDragEvent) => void): Promise<Unlisten> {
  return () => undefined;
}
