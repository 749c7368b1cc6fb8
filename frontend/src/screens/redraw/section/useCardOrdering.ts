import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';

// Ordering mode of the episode list: a card is picked up by pressing and holding it, dragged over
// the others (a line marks where it will land: before the card under the pointer over that card's
// upper half, after it over the lower half) and put down on release. From the keyboard, Up and
// Down move the focused card by one place. The working order stays here until it is saved.

/** How long a card must be held before it follows the pointer. */
export const HOLD_MS = 200;
/** A press that wanders further than this before the hold ends is not a drag. */
const HOLD_SLOP_PX = 8;
/** The attribute naming a card's file; the drop target is found by it. */
export const ORDERING_CARD_ATTRIBUTE = 'data-episode-card';

export type DropPlace = 'before' | 'after';

export interface DropTarget {
  fileName: string;
  place: DropPlace;
}

/** The order with `moved` put before or after `target`; unchanged when either is unknown or both are one. */
export function moveBeside(order: readonly string[], moved: string, target: DropTarget): string[] {
  if (moved === target.fileName || !order.includes(moved) || !order.includes(target.fileName)) return [...order];
  const rest = order.filter((name) => name !== moved);
  const at = rest.indexOf(target.fileName) + (target.place === 'after' ? 1 : 0);
  return [...rest.slice(0, at), moved, ...rest.slice(at)];
}

/** The order with `moved` one place up (-1) or down (+1); unchanged at either end. */
export function moveByStep(order: readonly string[], moved: string, step: -1 | 1): string[] {
  const from = order.indexOf(moved);
  const to = from + step;
  if (from < 0 || to < 0 || to >= order.length) return [...order];
  const next = [...order];
  [next[from], next[to]] = [next[to], next[from]];
  return next;
}

/** A working order kept in step with the list: names gone are dropped, new ones join at the end. */
export function reconcileOrder(order: readonly string[], names: readonly string[]): string[] {
  const present = new Set(names);
  const kept = order.filter((name) => present.has(name));
  const known = new Set(kept);
  return [...kept, ...names.filter((name) => !known.has(name))];
}

const sameOrder = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((name, i) => name === b[i]);

const cardOf = (element: Element | null | undefined) => element?.closest<HTMLElement>(`[${ORDERING_CARD_ATTRIBUTE}]`) ?? null;

/** The card under a point: the topmost element there when the page can tell, else the event's target. */
function cardAt(x: number, y: number, target: EventTarget | null): HTMLElement | null {
  const hit = typeof document.elementFromPoint === 'function' ? document.elementFromPoint(x, y) : null;
  return cardOf(hit) ?? (target instanceof Element ? cardOf(target) : null);
}

interface Press {
  fileName: string;
  pointerId: number;
  x: number;
  y: number;
  held: boolean;
  timer: ReturnType<typeof setTimeout> | null;
}

export interface CardOrdering {
  /** The working order (the list's order outside ordering mode). */
  order: string[];
  /** Whether the working order differs from the list's. */
  changed: boolean;
  /** The card following the pointer. */
  dragging: string | null;
  dropTarget: DropTarget | null;
  /** The last keyboard move, for a polite announcement. */
  lastMove: { fileName: string; position: number } | null;
  onCardPointerDown(fileName: string, event: ReactPointerEvent<HTMLElement>): void;
  onCardKeyDown(fileName: string, event: KeyboardEvent<HTMLElement>): void;
  /** Whether a click that ends a drag should be ignored (it is not a selection). */
  takeDragClick(): boolean;
}

/**
 * The ordering of `names` while `active`. Leaving ordering mode (or a new list while it is off)
 * puts the working order back to the list's. Timers and window listeners end with the component.
 */
export function useCardOrdering(names: readonly string[], active: boolean): CardOrdering {
  const [order, setOrder] = useState<string[]>(() => [...names]);
  const [dragging, setDragging] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<DropTarget | null>(null);
  const [lastMove, setLastMove] = useState<{ fileName: string; position: number } | null>(null);
  const press = useRef<Press | null>(null);
  const dropRef = useRef<DropTarget | null>(null);
  const swallowClick = useRef(false);
  const focusAfterMove = useRef<string | null>(null);
  const namesKey = names.join('\n');

  // Outside ordering mode the order is the list's; inside, the list's changes join the working order.
  useEffect(() => {
    const current = namesKey ? namesKey.split('\n') : [];
    setOrder((previous) => (active ? reconcileOrder(previous, current) : current));
    if (!active) setLastMove(null);
  }, [namesKey, active]);

  const endPress = useCallback(() => {
    const current = press.current;
    if (current?.timer) clearTimeout(current.timer);
    press.current = null;
    dropRef.current = null;
    setDragging(null);
    setDropTarget(null);
  }, []);

  // Window listeners follow a press until it ends; they and the hold timer go with the component.
  useEffect(() => {
    const onMove = (event: PointerEvent) => {
      const current = press.current;
      if (!current || event.pointerId !== current.pointerId) return;
      if (!current.held) {
        if (Math.hypot(event.clientX - current.x, event.clientY - current.y) > HOLD_SLOP_PX) endPress();
        return;
      }
      event.preventDefault();
      const card = cardAt(event.clientX, event.clientY, event.target);
      const fileName = card?.getAttribute(ORDERING_CARD_ATTRIBUTE) ?? null;
      let next: DropTarget | null = null;
      if (card && fileName && fileName !== current.fileName) {
        const rect = card.getBoundingClientRect();
        next = { fileName, place: event.clientY < rect.top + rect.height / 2 ? 'before' : 'after' };
      }
      const previous = dropRef.current;
      if (previous?.fileName === next?.fileName && previous?.place === next?.place) return;
      dropRef.current = next;
      setDropTarget(next);
    };
    const onUp = (event: PointerEvent) => {
      const current = press.current;
      if (!current || event.pointerId !== current.pointerId) return;
      const target = dropRef.current;
      if (current.held) {
        swallowClick.current = true;
        if (target) setOrder((previous) => moveBeside(previous, current.fileName, target));
      }
      endPress();
    };
    const onCancel = (event: PointerEvent) => {
      if (press.current && event.pointerId === press.current.pointerId) endPress();
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
      const current = press.current;
      if (current?.timer) clearTimeout(current.timer);
      press.current = null;
    };
  }, [endPress]);

  // Ordering mode ended: a press under way is dropped.
  useEffect(() => {
    if (!active) {
      endPress();
      swallowClick.current = false;
    }
  }, [active, endPress]);

  const onCardPointerDown = useCallback(
    (fileName: string, event: ReactPointerEvent<HTMLElement>) => {
      swallowClick.current = false;
      if (!active || event.button !== 0 || press.current) return;
      // Presses on the card's own buttons stay theirs, and so do presses in its menu (drawn
      // elsewhere in the page but still inside the card for React's events).
      if (!(event.target instanceof Node) || !event.currentTarget.contains(event.target)) return;
      if (event.target instanceof Element && event.target.closest('[data-no-drag]')) return;
      const started: Press = { fileName, pointerId: event.pointerId, x: event.clientX, y: event.clientY, held: false, timer: null };
      started.timer = setTimeout(() => {
        if (press.current !== started) return;
        started.held = true;
        started.timer = null;
        setDragging(fileName);
      }, HOLD_MS);
      press.current = started;
    },
    [active],
  );

  const onCardKeyDown = useCallback(
    (fileName: string, event: KeyboardEvent<HTMLElement>) => {
      if (!active || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
      event.preventDefault();
      const step = event.key === 'ArrowUp' ? -1 : 1;
      const next = moveByStep(order, fileName, step);
      if (sameOrder(next, order)) return;
      focusAfterMove.current = fileName;
      setOrder(next);
      setLastMove({ fileName, position: next.indexOf(fileName) + 1 });
    },
    [active, order],
  );

  // A card moved from the keyboard keeps the focus wherever its element ends up.
  useLayoutEffect(() => {
    const fileName = focusAfterMove.current;
    if (!fileName) return;
    focusAfterMove.current = null;
    const card = [...document.querySelectorAll<HTMLElement>(`[${ORDERING_CARD_ATTRIBUTE}]`)].find(
      (element) => element.getAttribute(ORDERING_CARD_ATTRIBUTE) === fileName,
    );
    const focusable = card?.querySelector<HTMLElement>('[data-card-focus]');
    if (focusable && document.activeElement !== focusable) focusable.focus();
  }, [order]);

  const takeDragClick = useCallback(() => {
    const swallow = swallowClick.current;
    swallowClick.current = false;
    return swallow;
  }, []);

  return {
    order,
    changed: !sameOrder(order, names),
    dragging,
    dropTarget,
    lastMove,
    onCardPointerDown,
    onCardKeyDown,
    takeDragClick,
  };
}
