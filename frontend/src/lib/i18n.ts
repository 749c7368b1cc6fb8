import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import en from '../locales/en.json';
import zhCN from '../locales/zh-CN.json';

export const UI_LANGUAGE_STORAGE_KEY = 'quorvel.uiLanguage';
export const DEFAULT_UI_LANGUAGE = 'zh-CN';

// English when the chosen language begins with "en"; Chinese otherwise.
export function resolveLanguage(stored: string | null): 'en' | 'zh-CN' {
  return (stored ?? DEFAULT_UI_LANGUAGE).toLowerCase().startsWith('en') ? 'en' : 'zh-CN';
}

export function createI18n(language = resolveLanguage(window.localStorage.getItem(UI_LANGUAGE_STORAGE_KEY))) {
  const instance = i18next.createInstance();
  void instance.use(initReactI18next).init({
    lng: language,
    fallbackLng: 'zh-CN',
    resources: { 'zh-CN': { translation: zhCN }, en: { translation: en } },
    interpolation: { escapeValue: false },
    initAsync: false,
  });
  return instance;
}
