// jsdom has no media queries: this stand-in answers the two the page asks (dark appearance,
// reduced motion) from settings a test can change, and tells listeners of a change.
type Listener = (event: MediaQueryListEvent) => void;

const state = { dark: false, reducedMotion: false };
const listeners = new Map<string, Set<Listener>>();

function matches(query: string): boolean {
  if (query.includes('prefers-color-scheme: dark')) return state.dark;
  if (query.includes('prefers-reduced-motion: reduce')) return state.reducedMotion;
  return false;
}

function mediaQueryList(query: string): MediaQueryList {
  const set = listeners.get(query) ?? new Set<Listener>();
  listeners.set(query, set);
  return {
    media: query,
    get matches() {
      return matches(query);
    },
    onchange: null,
    addEventListener: (_type: string, listener: Listener) => void set.add(listener),
    removeEventListener: (_type: string, listener: Listener) => void set.delete(listener),
    addListener: (listener: Listener) => void set.add(listener),
    removeListener: (listener: Listener) => void set.delete(listener),
    dispatchEvent: () => true,
  } as unknown as MediaQueryList;
}

export function installMatchMedia(): void {
  state.dark = false;
  state.reducedMotion = false;
  listeners.clear();
  window.matchMedia = mediaQueryList;
}

export function setSystemDark(dark: boolean): void {
  state.dark = dark;
  for (const [query, set] of listeners) {
    if (!query.includes('prefers-color-scheme')) continue;
    for (const listener of [...set]) listener({ matches: dark, media: query } as MediaQueryListEvent);
  }
}

export function setReducedMotion(reduced: boolean): void {
  state.reducedMotion = reduced;
}

export function mediaListenerCount(fragment: string): number {
  let count = 0;
  for (const [query, set] of listeners) if (query.includes(fragment)) count += set.size;
  return count;
}
