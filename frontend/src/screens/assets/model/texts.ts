import { tableText } from '../../../i18n';

// The family's own interface texts for the pure model: cards and form descriptors are built
// with texts already chosen, so the model looks them up in the text tables (every `assets`
// family pair merged) by the interface language (the page caches its cards per language).
// Components use the same keys through i18next.

export type TextLanguage = 'zh' | 'en';

/** "en…" is English; anything else, absent included, Chinese. */
export function textLanguage(uiLanguage: string | null | undefined): TextLanguage {
  return typeof uiLanguage === 'string' && uiLanguage.trim().toLowerCase().startsWith('en') ? 'en' : 'zh';
}

/**
 * The text of `key` (under the family's `assets.` root) in the language, Chinese when the
 * English tree lacks it, placeholders filled.
 */
export const assetText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}): string =>
  tableText(language, `assets.${key}`, vars);

/** The one line that says a file or folder could not be read and shows as empty (the workspace's text). */
export const displayFallbackText = (language: TextLanguage, fallback: { path: string; reason: string }): string =>
  tableText(language, 'workspaceServices.displayFallback.line', { path: fallback.path, reason: fallback.reason });
