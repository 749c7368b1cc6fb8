import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { emit, invoke, listen } from '../../shell';
import { distributionProfile } from '../edition';
import {
  DARK_QUERY,
  REDUCED_MOTION_QUERY,
  THEME_CHANGED_EVENT,
  adoptableBroadcast,
  applyAppearance,
  isTheme,
  newInstanceId,
  readStoredTheme,
  resolveAppearance,
  storeTheme,
  systemPrefersDark,
  type Theme,
} from './theme';

export interface PointerPosition {
  clientX: number;
  clientY: number;
}

interface ThemeState {
  theme: Theme;
  setTheme(theme: Theme, event?: PointerPosition): void;
}

const ThemeContext = createContext<ThemeState | null>(null);

type ViewTransitionDocument = Document & { startViewTransition?: (update: () => void) => unknown };

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(REDUCED_MOTION_QUERY).matches;
}

// The theme of this page, kept in step with the stored choice, the system appearance, the
// native title bar and every other window of the program.
export function ThemeProvider({
  children,
  defaultTheme = 'system',
  storageKey = distributionProfile.themeStorageKey,
}: {
  children: ReactNode;
  defaultTheme?: Theme;
  storageKey?: string;
}) {
  const [theme, setThemeState] = useState<Theme>(() => readStoredTheme(storageKey, defaultTheme));
  const [instanceId] = useState(newInstanceId);
  const themeRef = useRef(theme);
  themeRef.current = theme;

  // Every change, the first one included: store, paint, follow the system, tell the window.
  useEffect(() => {
    storeTheme(storageKey, theme);
    applyAppearance(resolveAppearance(theme, systemPrefersDark()));
    invoke('set_window_theme', { theme }).catch((error: unknown) => {
      console.debug('Failed to set native window theme:', error);
    });
    if (theme !== 'system' || typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia(DARK_QUERY);
    const follow = (e: MediaQueryListEvent) => applyAppearance(e.matches ? 'dark' : 'light');
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, [theme, storageKey]);

  // Changes made elsewhere are adopted without animation and without a broadcast of our own.
  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | undefined;
    listen<unknown>(THEME_CHANGED_EVENT, (e) => {
      const adopted = adoptableBroadcast(e.payload, instanceId, storageKey);
      if (adopted && active) setThemeState(adopted);
    }).then(
      (remove) => {
        // The page may have gone before the shell confirmed the listener.
        if (active) unlisten = remove;
        else remove();
      },
      (error: unknown) => console.debug('Failed to listen for theme changes:', error),
    );
    const onStorage = (e: StorageEvent) => {
      if (e.key === storageKey && isTheme(e.newValue)) setThemeState(e.newValue);
    };
    window.addEventListener('storage', onStorage);
    return () => {
      active = false;
      unlisten?.();
      window.removeEventListener('storage', onStorage);
    };
  }, [instanceId, storageKey]);

  const setTheme = useCallback(
    (next: Theme, event?: PointerPosition) => {
      if (!isTheme(next) || next === themeRef.current) return;
      const root = document.documentElement;
      root.style.setProperty('--theme-transition-x', `${event ? event.clientX : window.innerWidth / 2}px`);
      root.style.setProperty('--theme-transition-y', `${event ? event.clientY : window.innerHeight / 2}px`);
      themeRef.current = next;
      const doc = document as ViewTransitionDocument;
      if (typeof doc.startViewTransition === 'function' && !prefersReducedMotion()) {
        // The new appearance grows as a circle from the pointer (see the style sheet).
        doc.startViewTransition(() => {
          flushSync(() => setThemeState(next));
          applyAppearance(resolveAppearance(next, systemPrefersDark()));
        });
      } else {
        setThemeState(next);
      }
      const payload = { origin: instanceId, storageKey, theme: next };
      emit(THEME_CHANGED_EVENT, payload).catch((error: unknown) => {
        console.debug('Failed to broadcast theme change:', error);
      });
    },
    [instanceId, storageKey],
  );

  const value = useMemo(() => ({ theme, setTheme }), [theme, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeState {
  const state = useContext(ThemeContext);
  if (!state) throw new Error('useTheme must be used within a ThemeProvider');
  return state;
}
