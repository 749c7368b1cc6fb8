import { useEffect, useMemo, useState } from 'react';

// Where the toast stacks sit. A toast is drawn above everything, open dialogs included, so a
// stack that would lie over a button of an open dialog moves along its edge (down from the top,
// up from the bottom) to the nearest place where it covers none; where there is no such place it
// stays where it was.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** One stack of toasts: the edge it grows from, its width across the window and its height. */
export interface ToastStack {
  edge: 'top' | 'bottom';
  left: number;
  right: number;
  height: number;
}

/** Space kept between a moved stack and the button it clears. */
export const CLEARANCE = 8;

const across = (stack: ToastStack, box: Box) => box.right > stack.left && box.left < stack.right;

/**
 * The stack's distance from its edge: `base` when it covers no box there, else the smallest
 * distance beyond `base` at which it covers none and still lies inside the window, else `base`.
 */
export function stackOffset(stack: ToastStack, boxes: readonly Box[], viewportHeight: number, base: number): number {
  const inWay = boxes.filter((box) => across(stack, box));
  const span = (offset: number) =>
    stack.edge === 'top'
      ? { top: offset, bottom: offset + stack.height }
      : { top: viewportHeight - offset - stack.height, bottom: viewportHeight - offset };
  const free = (offset: number) => {
    const { top, bottom } = span(offset);
    return top >= 0 && bottom <= viewportHeight && inWay.every((box) => box.bottom <= top || box.top >= bottom);
  };
  const candidates = [base, ...inWay.map((box) => (stack.edge === 'top' ? box.bottom + CLEARANCE : viewportHeight - box.top + CLEARANCE))]
    .filter((offset) => offset >= base)
    .sort((a, b) => a - b);
  return candidates.find(free) ?? base;
}

export interface EdgeOffsets {
  top: number;
  bottom: number;
}

// sonner's own measures: the gap between stacked toasts, how many show, and the width below
// which the stacks span the window (with their narrow offsets).
const TOAST_GAP = 14;
const VISIBLE_TOASTS = 3;
const NARROW_WIDTH = 600;

const BUTTONS = 'button, a[href], [role="button"], input[type="submit"], input[type="button"]';

// The buttons of the open dialogs as they show: each cut to its dialog (a long dialog scrolls its
// own content, and a button scrolled out of it is not on screen).
function dialogButtons(document: Document): Box[] {
  const boxes: Box[] = [];
  for (const dialog of document.querySelectorAll<HTMLElement>('[role="dialog"], [role="alertdialog"]')) {
    if (dialog.closest('[data-sonner-toaster]')) continue;
    const frame = dialog.getBoundingClientRect();
    for (const button of dialog.querySelectorAll<HTMLElement>(BUTTONS)) {
      const r = button.getBoundingClientRect();
      const box = {
        left: Math.max(r.left, frame.left),
        top: Math.max(r.top, frame.top),
        right: Math.min(r.right, frame.right),
        bottom: Math.min(r.bottom, frame.bottom),
      };
      if (box.right > box.left && box.bottom > box.top) boxes.push(box);
    }
  }
  return boxes;
}

/** The offsets of the page's toast stacks now, from the bases of a wide or a narrow window. */
export function measuredOffsets(document: Document, wide: EdgeOffsets, narrow: EdgeOffsets): EdgeOffsets {
  const view = document.defaultView;
  const width = view?.innerWidth ?? 0;
  const height = view?.innerHeight ?? 0;
  const base = width <= NARROW_WIDTH ? narrow : wide;
  const offsets = { ...base };
  const toasters = document.querySelectorAll<HTMLElement>('[data-sonner-toaster]');
  if (toasters.length === 0) return offsets;
  const buttons = dialogButtons(document);
  if (buttons.length === 0) return offsets;
  for (const toaster of toasters) {
    const toasts = [...toaster.querySelectorAll<HTMLElement>('[data-sonner-toast]')].filter((t) => t.dataset.removed !== 'true');
    if (toasts.length === 0) continue;
    const front = toasts.find((t) => t.dataset.front === 'true') ?? toasts[0];
    const place = toaster.getBoundingClientRect();
    const edge = toaster.dataset.yPosition === 'bottom' ? 'bottom' : 'top';
    const stack: ToastStack = {
      edge,
      left: place.left,
      right: place.right,
      height: front.getBoundingClientRect().height + TOAST_GAP * (Math.min(toasts.length, VISIBLE_TOASTS) - 1),
    };
    offsets[edge] = Math.max(offsets[edge], stackOffset(stack, buttons, height, base[edge]));
  }
  return offsets;
}

const sameOffsets = (a: EdgeOffsets, b: EdgeOffsets) => a.top === b.top && a.bottom === b.bottom;

/**
 * The offsets for the toast host, measured again whenever a toast or a dialog comes, goes or
 * changes, and when the window is resized. `wide` and `narrow` are the places of the stacks
 * when nothing is in the way; left and right are kept at the host's own.
 */
export function useToastOffsets(wide: EdgeOffsets, narrow: EdgeOffsets) {
  const [offsets, setOffsets] = useState<EdgeOffsets>(() =>
    typeof window !== 'undefined' && window.innerWidth <= NARROW_WIDTH ? narrow : wide,
  );
  const { top: wideTop, bottom: wideBottom } = wide;
  const { top: narrowTop, bottom: narrowBottom } = narrow;
  useEffect(() => {
    const wideBase = { top: wideTop, bottom: wideBottom };
    const narrowBase = { top: narrowTop, bottom: narrowBottom };
    let frame = 0;
    const measure = () => {
      frame = 0;
      const next = measuredOffsets(document, wideBase, narrowBase);
      setOffsets((current) => (sameOffsets(current, next) ? current : next));
    };
    const soon = () => {
      if (frame === 0) frame = window.requestAnimationFrame(measure);
    };
    const observer = new MutationObserver(soon);
    observer.observe(document.body, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ['data-state', 'data-front', 'data-removed', 'data-mounted', 'open', 'hidden'],
    });
    window.addEventListener('resize', soon);
    soon();
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', soon);
      if (frame !== 0) window.cancelAnimationFrame(frame);
    };
  }, [wideTop, wideBottom, narrowTop, narrowBottom]);
  // Measured for the width the window has: the host's other set of offsets is not in use then.
  return useMemo(() => ({ offset: { ...offsets }, mobileOffset: { ...offsets } }), [offsets]);
}
