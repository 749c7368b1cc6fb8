import { useCallback, useEffect, useRef, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';

// Mouse dragging of a horizontal strip. A press becomes a drag only past a few pixels, so a plain
// click on a tile still previews it; the click that ends a drag is swallowed.

export const DRAG_THRESHOLD_PX = 4;
export const CLICK_AFTER_DRAG_MS = 250;

export function useDragScroll(strip: RefObject<HTMLElement | null>) {
  const press = useRef<{ x: number; left: number; dragging: boolean } | null>(null);
  const dragEndedAt = useRef(-Infinity);
  const detach = useRef<(() => void) | null>(null);

  useEffect(() => () => detach.current?.(), []);

  const onMouseDown = useCallback(
    (event: ReactMouseEvent) => {
      const element = strip.current;
      if (event.button !== 0 || !element) return;
      press.current = { x: event.clientX, left: element.scrollLeft, dragging: false };
      const move = (moveEvent: MouseEvent) => {
        const state = press.current;
        if (!state) return;
        const dx = moveEvent.clientX - state.x;
        if (!state.dragging && Math.abs(dx) <= DRAG_THRESHOLD_PX) return;
        state.dragging = true;
        moveEvent.preventDefault();
        element.scrollLeft = state.left - dx;
      };
      const up = () => {
        if (press.current?.dragging) dragEndedAt.current = performance.now();
        press.current = null;
        detach.current?.();
      };
      detach.current?.();
      window.addEventListener('mousemove', move);
      window.addEventListener('mouseup', up);
      detach.current = () => {
        window.removeEventListener('mousemove', move);
        window.removeEventListener('mouseup', up);
        detach.current = null;
      };
    },
    [strip],
  );

  const onClickCapture = useCallback((event: ReactMouseEvent) => {
    if (performance.now() - dragEndedAt.current < CLICK_AFTER_DRAG_MS) {
      event.preventDefault();
      event.stopPropagation();
    }
  }, []);

  return { onMouseDown, onClickCapture };
}

/** Scrolls the strip just enough for the tile to be wholly visible. */
export function revealInStrip(strip: HTMLElement, tile: HTMLElement): void {
  const left = tile.offsetLeft - strip.offsetLeft;
  const right = left + tile.offsetWidth;
  const viewLeft = strip.scrollLeft;
  const viewRight = viewLeft + strip.clientWidth;
  if (left >= viewLeft && right <= viewRight && strip.clientWidth > 0) return;
  const target = left < viewLeft ? left : Math.max(0, right - strip.clientWidth);
  if (typeof strip.scrollTo === 'function') strip.scrollTo({ left: target, behavior: 'smooth' });
  else strip.scrollLeft = target;
}
