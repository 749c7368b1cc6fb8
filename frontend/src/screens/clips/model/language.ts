import { addTextFamily, tableText } from '../../../i18n';
import en from '../../../i18n/families/clips.en.json';
import zh from '../../../i18n/families/clips.zh.json';
import type { TextLanguage } from '../../assets';

// The video clips family's texts travel with its chunk: they join the text tables when this module
// is first evaluated. The pure model looks them up by the interface language; components use the
// same keys through i18next and import this module before their first draw.
addTextFamily({ zh, en });

/** The text of `key` under the family's `clips.` root, Chinese when English lacks it, placeholders filled. */
export const clipsText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  tableText(language, `clips.${key}`, vars);
