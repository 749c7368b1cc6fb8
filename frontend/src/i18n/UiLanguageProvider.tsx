import type { i18n as I18n } from 'i18next';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { distributionProfile, normalizeUiLanguage, persistUiLanguage, tableLanguage, type UiLanguage } from '../services/edition';
import { startPageLanguage } from './texts';

/** Told to every window when the interface language changes in one of them. */
export const UI_LANGUAGE_CHANGED_EVENT = 'quorvel-ui-language-changed';

/** How a window tells the others of its new language and hears theirs (the shell's events). */
export interface UiLanguageChannel {
  emit(uiLanguage: UiLanguage): Promise<void>;
  listen(handler: (uiLanguage: unknown) => void): Promise<() => void>;
}

interface UiLanguageState {
  uiLanguage: UiLanguage;
  changeUiLanguage(language: string): void;
}

const UiLanguageContext = createContext<UiLanguageState | null>(null);

// Holds the page's interface language. Without an instance it uses the page's own, chosen at
// load; tests pass their own.
export function UiLanguageProvider({
  children,
  i18n,
  initialLanguage,
  channel,
}: {
  children: ReactNode;
  i18n?: I18n;
  initialLanguage?: UiLanguage;
  /** Without one, other windows are followed through the shared storage alone. */
  channel?: UiLanguageChannel;
}) {
  const [page] = useState(() => {
    if (i18n) return { i18n, uiLanguage: initialLanguage ?? (i18n.language === 'en' ? 'en-US' : 'zh-CN') };
    return startPageLanguage();
  });
  const [uiLanguage, setUiLanguage] = useState<UiLanguage>(page.uiLanguage);
  const current = useRef(uiLanguage);

  const show = useCallback(
    (next: UiLanguage) => {
      if (next === current.current) return;
      current.current = next;
      void page.i18n.changeLanguage(tableLanguage(next));
      document.documentElement.lang = next;
      setUiLanguage(next);
    },
    [page],
  );

  // Only the interface changes: the account, region and edition stay as they are. Every other
  // open window follows.
  const changeUiLanguage = useCallback(
    (language: string) => {
      const next = normalizeUiLanguage(language, distributionProfile.region);
      persistUiLanguage(next);
      show(next);
      channel?.emit(next).catch((error: unknown) => {
        console.debug('Failed to broadcast the interface language:', error);
      });
    },
    [show, channel],
  );

  // A choice made in another window is shown here as it is; it was stored there already.
  useEffect(() => {
    const adopt = (value: unknown) => {
      if (value === 'zh-CN' || value === 'en-US') show(value);
    };
    let active = true;
    let unlisten: (() => void) | undefined;
    channel?.listen(adopt).then(
      (remove) => {
        if (active) unlisten = remove;
        else remove();
      },
      (error: unknown) => console.debug('Failed to listen for interface language changes:', error),
    );
    const onStorage = (e: StorageEvent) => {
      if (e.key === distributionProfile.uiLanguageStorageKey) adopt(e.newValue?.trim());
    };
    window.addEventListener('storage', onStorage);
    return () => {
      active = false;
      unlisten?.();
      window.removeEventListener('storage', onStorage);
    };
  }, [show, channel]);

  const value = useMemo(() => ({ uiLanguage, changeUiLanguage }), [uiLanguage, changeUiLanguage]);
  return (
    <I18nextProvider i18n={page.i18n}>
      <UiLanguageContext.Provider value={value}>{children}</UiLanguageContext.Provider>
    </I18nextProvider>
  );
}

export function useUiLanguage(): UiLanguageState {
  const state = useContext(UiLanguageContext);
  if (!state) throw new Error('useUiLanguage must be used within UiLanguageProvider');
  return state;
}
