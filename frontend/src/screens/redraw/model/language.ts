import { addTextFamily, tableText } from '../../../i18n';
import en from '../../../i18n/families/redraw.en.json';
import zh from '../../../i18n/families/redraw.zh.json';
import type { TextLanguage } from '../../assets';

// The redraw family's texts travel with its chunk: they join the text tables when this
// module is first evaluated. The pure model looks them up by the interface language; components use
// the same keys through i18next and import this module before their first draw.
addTextFamily({ zh, en });

/** The text of `key` under the family's `redraw.` root, Chinese when English lacks it, placeholders filled. */
export const redrawText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  tableText(language, `redraw.${key}`, vars);
