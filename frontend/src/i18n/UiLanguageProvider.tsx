import type { i18n as I18n } from 'i18next';
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import {
  distributionProfile,
  normalizeUiLanguage,
  persistUiLanguage,
  tableLanguage,
  type UiLanguage,
} from '../services/edition';
import { startPageLanguage } from './texts';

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
}: {
  children: ReactNode;
  i18n?: I18n;
  initialLanguage?: UiLanguage;
}) {
  const [page] = useState(() => {
    if (i18n) return { i18n, uiLanguage: initialLanguage ?? (i18n.language === 'en' ? 'en-US' : 'zh-CN') };
    return startPageLanguage();
  });
  const [uiLanguage, setUiLanguage] = useState<UiLanguage>(page.uiLanguage);

  // Only the interface changes: the account, region and edition stay as they are.
  const changeUiLanguage = useCallback(
    (language: string) => {
      const next = normalizeUiLanguage(language, distributionProfile.region);
      void page.i18n.changeLanguage(tableLanguage(next));
      document.documentElement.lang = next;
      persistUiLanguage(next);
      setUiLanguage(next);
    },
    [page],
  );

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
