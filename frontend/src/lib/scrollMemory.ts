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

export interface RestoreResult {
  /** Something was scrolled. */
  moved: boolean;
  /** Some element stands short of its remembered place because its content is not that long yet. */
  short: boolean;
}

// Puts back what is remembered, each value clamped to what the content allows now.
export function restoreScrollPlaces(store: ScrollMemoryStore, scopeKey: string, container: HTMLElement): RestoreResult {
  const result: RestoreResult = { moved: false, short: false };
  for (const element of scrollCandidates(container)) {
    const entry = store.get(scopeKey, scrollElementKey(container, element));
    if (!entry) continue;
    const wantTop = stored(entry.top);
    const wantLeft = stored(entry.left);
    const top = Math.min(wantTop, Math.max(0, element.scrollHeight - element.clientHeight));
    const left = Math.min(wantLeft, Math.max(0, element.scrollWidth - element.clientWidth));
    if (top < wantTop || left < wantLeft) result.short = true;
    if (element.scrollTop !== top) {
      element.scrollTop = top;
      result.moved = true;
    }
    if (element.scrollLeft !== left) {
      element.scrollLeft = left;
      result.moved = true;
    }
  }
  return result;
}

/** restoreScrollPlaces, telling only whether anything moved. */
export function restoreScrollPositions(store: ScrollMemoryStore, scopeKey: string, container: HTMLElement): boolean {
  return restoreScrollPlaces(store, scopeKey, container).moved;
}

type Cancel = () => void;

/** Ends an attachment; by default it saves every position first (with the 0/0 rule). */
export type DetachScrollMemory = (options?: { save?: boolean }) => void;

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
// whenever the content changes, at most MAX_RESTORE_TRIES times in all; but while a place is still
// short of the remembered one because the content is still loading (a section reads its files
// for longer than ten frames), each change of the content tries once more, until the place is
// reached or the user scrolls it elsewhere.
export function attachScrollMemory(container: HTMLElement, scopeKey: string, store: ScrollMemoryStore = scrollMemory): DetachScrollMemory {
  // Where the candidates stand as this scope takes the container over. A container kept from
  // another scope still shows that scope's place, clamped by the browser to the new content, and
  // the browser reports the clamp as a scroll a moment later: a scroll that leaves an element
  // where it stood here is that report, not the user's, and is not this scope's place.
  const carried = new Map<Element, ScrollPosition>();
  for (const element of scrollCandidates(container)) {
    if (element.scrollTop > 0 || element.scrollLeft > 0) carried.set(element, { left: element.scrollLeft, top: element.scrollTop });
  }
  let tries = 0;
  let short = false;
  let pending: Cancel | null = null;
  let restoring: Cancel | null = null;
  let looping = true;
  let attached = true;

  const schedule = (fromLoop: boolean) => {
    if (!attached || pending) return;
    if (tries >= MAX_RESTORE_TRIES && (fromLoop || !short)) return;
    pending = nextFrame(() => {
      pending = null;
      tries += 1;
      const restored = restoreScrollPlaces(store, scopeKey, container);
      short = restored.short;
      if (restored.moved) {
        looping = false;
        carried.clear();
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
    if (!(target instanceof HTMLElement)) return;
    const stood = carried.get(target);
    if (stood) {
      if (stood.top === target.scrollTop && stood.left === target.scrollLeft) return;
      carried.delete(target);
    }
    // The user took over: where they scroll to is the place from now on.
    short = false;
    saveScrollPosition(store, scopeKey, container, target);
  };

  container.addEventListener('scroll', onScroll, true);
  // Content may also grow without nodes being added (pictures and fonts arriving): while a place
  // is still short, a change of size of the container's children tries once more as well.
  const resizes = typeof ResizeObserver === 'function' ? new ResizeObserver(() => short && schedule(false)) : null;
  const watchSizes = () => {
    if (resizes) for (const child of Array.from(container.children)) resizes.observe(child);
  };
  const observer =
    typeof MutationObserver === 'function'
      ? new MutationObserver(() => {
          watchSizes();
          schedule(false);
        })
      : null;
  observer?.observe(container, { childList: true, subtree: true });
  watchSizes();
  schedule(true);

  return ({ save = true } = {}) => {
    if (!attached) return;
    attached = false;
    pending?.();
    restoring?.();
    pending = restoring = null;
    observer?.disconnect();
    resizes?.disconnect();
    container.removeEventListener('scroll', onScroll, true);
    if (save) saveScrollPositions(store, scopeKey, container, true);
  };
}
