// Interface texts in Chinese and English: one choice for every window, made before the page's
// first render.
export { addTextFamily, createI18n, tableText, fallbackTableLanguage, startPageLanguage, textTables, type PageLanguage } from './texts';
export { UI_LANGUAGE_CHANGED_EVENT, UiLanguageProvider, useUiLanguage, type UiLanguageChannel } from './UiLanguageProvider';
export { useTranslation } from 'react-i18next';
export type { UiLanguage, TableLanguage } from '../services/edition';
