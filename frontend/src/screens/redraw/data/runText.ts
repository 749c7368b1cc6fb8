import type { TextLanguage } from '../../assets';
import { redrawText } from '../model/language';

// The texts of the import, ordering and deletion runs.

export const runText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  redrawText(language, `runs.${key}`, vars);
