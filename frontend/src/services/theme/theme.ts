// The appearance rules shared by the provider and its tests: valid values, the stored choice,
// the root element's class and the broadcast that keeps every window in step.
export type Theme = 'light' | 'dark' | 'system';
export type Appearance = 'light' | 'dark';

export const THEME_CHANGED_EVENT = 'quorvel-theme-changed';
export const DARK_QUERY = '(prefers-color-scheme: dark)';
export const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

export interface ThemeBroadcast {
  origin: string;
  storageKey: string;
  theme: Theme;
}

export const isTheme = (value: unknown): value is Theme => value === 'light' || value === 'dark' || value === 'system';

export function readStoredTheme(storageKey: string, fallback: Theme): Theme {
  try {
    const value = window.localStorage.getItem(storageKey);
    return isTheme(value) ? value : fallback;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: storage refused to this page remembers no theme, so the default one shows
    return fallback;
  }
}

export function storeTheme(storageKey: string, theme: Theme): void {
  try {
    window.localStorage.setItem(storageKey, theme);
  } catch {
    // The choice still holds for this page.
  }
}

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

export function resolveAppearance(theme: Theme, prefersDark: boolean): Appearance {
  if (theme === 'system') return prefersDark ? 'dark' : 'light';
  return theme;
}

// Exactly one of "light" and "dark" on the root element; every colour follows it.
export function applyAppearance(appearance: Appearance, root: HTMLElement = document.documentElement): void {
  root.classList.remove('light', 'dark');
  root.classList.add(appearance);
}

// Marks this page's broadcasts, so it never reacts to its own.
export function newInstanceId(): string {
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

// A broadcast from another page that this provider adopts, or null.
export function adoptableBroadcast(payload: unknown, ownId: string, storageKey: string): Theme | null {
  if (payload === null || typeof payload !== 'object') return null;
  const { origin, storageKey: key, theme } = payload as Partial<ThemeBroadcast>;
  if (origin === ownId || key !== storageKey || !isTheme(theme)) return null;
  return theme;
}
