import { vi } from 'vitest';

// jsdom lays nothing out. A test gives the elements it cares about a box: their scroll and
// client sizes (a size may be a function, for content that grows), the overflow style they
// compute, and scrolling clamped as a browser clamps it.
export interface ScrollBox {
  scrollHeight?: number | (() => number);
  clientHeight?: number;
  scrollWidth?: number;
  clientWidth?: number;
  overflowY?: string;
  overflowX?: string;
  top?: number;
  left?: number;
}

type Live = ScrollBox & { top: number; left: number };

const boxes = new WeakMap<Element, Live>();
const size = (v: number | (() => number) | undefined) => (typeof v === 'function' ? v() : (v ?? 0));
const PROPS = ['scrollHeight', 'clientHeight', 'scrollWidth', 'clientWidth', 'scrollTop', 'scrollLeft'] as const;

export function scrollBox<E extends HTMLElement>(element: E, shape: ScrollBox): E {
  boxes.set(element, { ...shape, top: shape.top ?? 0, left: shape.left ?? 0 });
  return element;
}

/** The live box of an element, to change its sizes or position behind its back. */
export const boxOf = (element: Element): Live | undefined => boxes.get(element);

function define(name: string, get: (b: Live) => number, set?: (b: Live, v: number) => void) {
  Object.defineProperty(HTMLElement.prototype, name, {
    configurable: true,
    get(this: HTMLElement) {
      const b = boxes.get(this);
      return b ? get(b) : 0;
    },
    set(this: HTMLElement, v: number) {
      const b = boxes.get(this);
      if (b && set) set(b, v);
    },
  });
}

// Call in beforeEach; removeScrollBoxes in afterEach.
export function installScrollBoxes(): void {
  define('scrollHeight', (b) => size(b.scrollHeight));
  define('clientHeight', (b) => b.clientHeight ?? 0);
  define('scrollWidth', (b) => b.scrollWidth ?? 0);
  define('clientWidth', (b) => b.clientWidth ?? 0);
  define(
    'scrollTop',
    (b) => b.top,
    (b, v) => (b.top = Math.max(0, Math.min(v, size(b.scrollHeight) - (b.clientHeight ?? 0)))),
  );
  define(
    'scrollLeft',
    (b) => b.left,
    (b, v) => (b.left = Math.max(0, Math.min(v, (b.scrollWidth ?? 0) - (b.clientWidth ?? 0)))),
  );
  vi.spyOn(window, 'getComputedStyle').mockImplementation(
    (el: Element) =>
      ({ overflowY: boxes.get(el)?.overflowY ?? 'visible', overflowX: boxes.get(el)?.overflowX ?? 'visible' }) as CSSStyleDeclaration,
  );
}

export function removeScrollBoxes(): void {
  for (const name of PROPS) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
}
