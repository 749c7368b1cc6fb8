import { addTextFamily, tableText } from '../../../i18n';
import en from '../../../i18n/families/composition.en.json';
import zh from '../../../i18n/families/composition.zh.json';
import coverEn from '../../../i18n/families/cover.en.json';
import coverZh from '../../../i18n/families/cover.zh.json';
import type { TextLanguage } from '../../assets';

// The episode composition's texts travel with the family's chunk: they join the text tables when
// this module is first evaluated. The pure model and the run look them up by the interface
// language; components use the same keys through i18next and import this module before their
// first draw. The cover section's texts, which only this family shows, come with them.
addTextFamily({ zh, en });
addTextFamily({ zh: coverZh, en: coverEn });

/** The text of `key` under the family's `composition.` root, Chinese when English lacks it, placeholders filled. */
export const compositionText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  tableText(language, `composition.${key}`, vars);
