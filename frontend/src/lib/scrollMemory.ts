// Scroll positions of the scrollable elements inside a container, remembered under a scope key
// and put back when the container is shown again, also while its content is still arriving.
// Memory only: positions survive moving between sections of one window, not a reload.

export interface ScrollPosition {
  left: number;
  top: number;
}

export const MAX_SCROLL_SCOPES = 80;
export const MAX_SCROLL_ENTRIES = 80;
/** Animation frames in which a restore is tried, over a container's whole life. */
export const MAX_RESTORE_TRIES = 10;

// What inside a container may scroll, besides the container itself.
export const SCROLL_CANDIDATE_SELECTOR = [
  '[data-scroll-preserve-id]',
  '[data-testid]',
  '[aria-label]',
  'textarea',
  '.scroll-overlay',
  '.overflow-y-auto',
  '.overflow-y-scroll',
  '.overflow-x-auto',
  '.overflow-x-scroll',
].join(',');

// Scope key -> element key -> position; both maps in use order (oldest first).
export class ScrollMemoryStore {
  private readonly scopes = new Map<string, Map<string, ScrollPosition>>();

  constructor(
    private readonly maxScopes = MAX_SCROLL_SCOPES,
    private readonly maxEntries = MAX_SCROLL_ENTRIES,
  ) {}

  // Using a scope makes it the newest; the oldest beyond the limit go.
  private use(scopeKey: string, create: boolean): Map<string, ScrollPosition> | undefined {
    let scope = this.scopes.get(scopeKey);
    if (scope) this.scopes.delete(scopeKey);
    else if (create) scope = new Map();
    if (!scope) return undefined;
    this.scopes.set(scopeKey, scope);
    for (const oldest of this.scopes.keys()) {
      if (this.scopes.size <= this.maxScopes) break;
      this.scopes.delete(oldest);
    }
    return scope;
  }

  get(scopeKey: string, elementKey: string): ScrollPosition | undefined {
    return this.use(scopeKey, false)?.get(elementKey);
  }

  // `leaving`: a container going away must not trade a remembered place for 0/0 (it may have
  // been emptied while it unmounts).
  save(scopeKey: string, elementKey: string, position: ScrollPosition, leaving = false): void {
    const scope = this.use(scopeKey, true)!;
    if (leaving && position.left === 0 && position.top === 0 && scope.has(elementKey)) return;
    scope.delete(elementKey);
    scope.set(elementKey, { left: position.left, top: position.top });
    for (const oldest of scope.keys()) {
      if (scope.size <= this.maxEntries) break;
      scope.delete(oldest);
    }
  }

  scopeKeys(): string[] {
    return [...this.scopes.keys()];
  }

  entries(scopeKey: string): [string, ScrollPosition][] {
    return [...(this.scopes.get(scopeKey) ?? new Map<string, ScrollPosition>()).entries()];
  }

  clear(): void {
    this.scopes.clear();
  }
}

/** The window's memory. */
export const scrollMemory = new ScrollMemoryStore();

// The container, then its matching descendants in document order, each once.
export function scrollCandidates(container: HTMLElement): HTMLElement[] {
  return [container, ...Array.from(container.querySelectorAll<HTMLElement>(SCROLL_CANDIDATE_SELECTOR))];
}

const attribute = (element: Element, name: string) => {
  const value = element.getAttribute(name);
  return value !== null && value !== '' ? value : undefined;
};

// An element's name inside its container: stable attributes first, else its place in the tree.
export function scrollElementKey(container: Element, element: Element): string {
  if (element === container) return 'root';
  const id = attribute(element, 'data-scroll-preserve-id');
  if (id !== undefined) return `id:${id}`;
  const testId = attribute(element, 'data-testid');
  if (testId !== undefined) return `test:${testId}`;
  const label = attribute(element, 'aria-label');
  if (label !== undefined) return `aria:${label}`;
  const steps: string[] = [];
  for (let node: Element | null = element; node && node !== container; node = node.parentElement) {
    const tag = node.tagName;
    const siblings = node.parentElement ? Array.from(node.parentElement.children).filter((c) => c.tagName === tag) : [node];
    steps.unshift(`${tag.toLowerCase()}:${siblings.indexOf(node)}`);
  }
  return `path:${steps.join('>')}`;
}

const SCROLLING_OVERFLOW = new Set(['auto', 'scroll', 'overlay']);

export function isScrollable(element: HTMLElement): boolean {
  if (element.scrollTop > 0 || element.scrollLeft > 0) return true;
  const style = getComputedStyle(element);
  if (SCROLLING_OVERFLOW.has(style.overflowY) && element.scrollHeight - element.clientHeight > 1) return true;
  return SCROLLING_OVERFLOW.has(style.overflowX) && element.scrollWidth - element.clientWidth > 1;
}

export function saveScrollPosition(
  store: ScrollMemoryStore,
  scopeKey: string,
  container: HTMLElement,
  element: HTMLElement,
  leaving = false,
): void {
  if (!container.contains(element) || !isScrollable(element)) return;
  store.save(scopeKey, scrollElementKey(container, element), { left: element.scrollLeft, top: element.scrollTop }, leaving);
}

export function saveScrollPositions(store: ScrollMemoryStore, scopeKey: string, container: HTMLElement, leaving = false): void {
  for (const element of scrollCandidates(container)) saveScrollPosition(store, scopeKey, container, element, leaving);
}

const stored = (value: number) => (Number.isFinite(value) && value > 0 ? value : 0);

// Puts back what is remembered, each value clamped to what the content allows now. True when
// anything moved.
export function restoreScrollPositions(store: ScrollMemoryStore, scopeKey: string, container: HTMLElement): boolean {
  let moved = false;
  for (const element of scrollCandidates(container)) {
    const entry = store.get(scopeKey, scrollElementKey(container, element));
    if (!entry) continue;
    const top = Math.min(stored(entry.top), Math.max(0, element.scrollHeight - element.clientHeight));
    const left = Math.min(stored(entry.left), Math.max(0, element.scrollWidth - element.clientWidth));
    if (element.scrollTop !== top) {
      element.scrollTop = top;
      moved = true;
    }
    if (element.scrollLeft !== left) {
      element.scrollLeft = left;
      moved = true;
    }
  }
  return moved;
}

type Cancel = () => void;

// The next animation frame, or a zero-delay timer where there are no frames.
export function nextFrame(callback: () => void): Cancel {
  if (typeof globalThis.requestAnimationFrame === 'function') {
    const id = globalThis.requestAnimationFrame(() => callback());
    return () => globalThis.cancelAnimationFrame?.(id);
  }
  const id = setTimeout(callback, 0);
  return () => clearTimeout(id);
}

// Remembers the container's scroll positions under the key until the returned function detaches
// it (which saves them all). Restores are tried frame by frame until something moves, and again
// whenever the content changes, at most MAX_RESTORE_TRIES times in all.
export function attachScrollMemory(container: HTMLElement, scopeKey: string, store: ScrollMemoryStore = scrollMemory): Cancel {
  let tries = 0;
  let pending: Cancel | null = null;
  let restoring: Cancel | null = null;
  let looping = true;
  let attached = true;

  const schedule = (fromLoop: boolean) => {
    if (!attached || pending || tries >= MAX_RESTORE_TRIES) return;
    pending = nextFrame(() => {
      pending = null;
      tries += 1;
      if (restoreScrollPositions(store, scopeKey, container)) {
        looping = false;
        // The scroll events of our own restore arrive until the next frame: they are not the
        // user's, and a clamped intermediate place must not overwrite the remembered one.
        restoring?.();
        restoring = nextFrame(() => (restoring = null));
      } else if (fromLoop && looping) {
        schedule(true);
      }
    });
  };

  const onScroll = (event: Event) => {
    if (restoring) return;
    const target = event.target;
    if (target instanceof HTMLElement) saveScrollPosition(store, scopeKey, container, target);
  };

  container.addEventListener('scroll', onScroll, true);
  const observer = typeof MutationObserver === 'function' ? new MutationObserver(() => schedule(false)) : null;
  observer?.observe(container, { childList: true, subtree: true });
  schedule(true);

  return () => {
    if (!attached) return;
    attached = false;
    pending?.();
    restoring?.();
    pending = restoring = null;
    observer?.disconnect();
    container.removeEventListener('scroll', onScroll, true);
    saveScrollPositions(store, scopeKey, container, true);
  };
}
