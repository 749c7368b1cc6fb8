import { useCallback, useEffect, useRef, useState, type DragEvent, type RefObject } from 'react';
import { hasShell, onFileDrag, type Unlisten } from '../../../shell';
import {
  droppedDataOf,
  idleDrag,
  mediaPathsOfDrop,
  toPagePixels,
  trackFileDrag,
  zoneAt,
  type DragTracking,
  type ZoneBox,
} from './model/dropPaths';

// Drop zones for media files. In the desktop window the shell reports the drag with the
// pointer's position, and the zone under it (else the zone last hovered) takes the drop; a
// browser page gets the HTML drop on the zone itself. Both routes may fire for one drop in
// some shells: the lists refuse a path they already hold, so nothing is added twice.

export interface DropZone<Z extends string> {
  id: Z;
  ref: RefObject<HTMLElement | null>;
  /** A zone that is not shown takes no drop (default true). */
  enabled?: boolean;
}

export interface DropZoneHandlers {
  onDragEnter(event: DragEvent<HTMLElement>): void;
  onDragOver(event: DragEvent<HTMLElement>): void;
  onDragLeave(event: DragEvent<HTMLElement>): void;
  onDrop(event: DragEvent<HTMLElement>): void;
}

export interface FileDropZones<Z extends string> {
  /** The zone a drag hovers now: shown highlighted. */
  activeZone: Z | null;
  handlersFor(zone: Z): DropZoneHandlers;
}

export function useFileDropZones<Z extends string>(
  zones: readonly DropZone<Z>[],
  onDrop: (zone: Z, paths: string[]) => void,
): FileDropZones<Z> {
  const [activeZone, setActiveZone] = useState<Z | null>(null);
  const zonesRef = useRef(zones);
  zonesRef.current = zones;
  const dropRef = useRef(onDrop);
  dropRef.current = onDrop;
  const tracking = useRef<DragTracking<Z>>(idleDrag());

  const enabled = useCallback((zone: Z) => zonesRef.current.some((z) => z.id === zone && z.enabled !== false), []);

  useEffect(() => {
    if (!hasShell()) return;
    let live = true;
    let stop: Unlisten | undefined;
    const locate = (position: { x: number; y: number }) => {
      const point = toPagePixels(position, window.devicePixelRatio);
      const boxes: ZoneBox<Z>[] = [];
      for (const zone of zonesRef.current) {
        const element = zone.ref.current;
        if (zone.enabled === false || !element) continue;
        const rect = element.getBoundingClientRect();
        boxes.push({ id: zone.id, left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom });
      }
      return zoneAt(boxes, point.x, point.y);
    };
    onFileDrag((event) => {
      if (!live) return;
      const step = trackFileDrag(tracking.current, event, locate);
      tracking.current = step.state;
      setActiveZone(step.state.hovered);
      if (step.drop) dropRef.current(step.drop.zone, step.drop.paths);
    }).then(
      (unlisten) => {
        if (live) stop = unlisten;
        else void unlisten();
      },
      () => undefined,
    );
    return () => {
      live = false;
      void stop?.();
    };
  }, []);

  const handlersFor = useCallback(
    (zone: Z): DropZoneHandlers => ({
      onDragEnter(event) {
        if (!enabled(zone)) return;
        event.preventDefault();
        setActiveZone(zone);
      },
      onDragOver(event) {
        if (!enabled(zone)) return;
        event.preventDefault();
        if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
        setActiveZone(zone);
      },
      onDragLeave(event) {
        const next = event.relatedTarget as Node | null;
        if (next && event.currentTarget.contains(next)) return;
        setActiveZone((current) => (current === zone ? null : current));
      },
      onDrop(event) {
        if (!enabled(zone)) return;
        event.preventDefault();
        setActiveZone(null);
        const paths = event.dataTransfer ? mediaPathsOfDrop(droppedDataOf(event.dataTransfer)) : [];
        if (paths.length > 0) dropRef.current(zone, paths);
      },
    }),
    [enabled],
  );

  return { activeZone, handlersFor };
}
