import type { ScriptTextLanguage } from './constants';

// The languages a script can be translated into: `value` is what the prompt names.

export interface TranslationLanguage {
  value: string;
  labelZh: string;
  labelEn: string;
}

export const SCRIPT_TRANSLATION_LANGUAGES: readonly TranslationLanguage[] = Object.freeze([
  { value: '中文', labelZh: '中文', labelEn: 'Chinese' },
  { value: '英文', labelZh: '英文', labelEn: 'English' },
  { value: '西班牙语', labelZh: '西班牙语', labelEn: 'Spanish' },
  { value: '法语', labelZh: '法语', labelEn: 'French' },
  { value: '阿拉伯语', labelZh: '阿拉伯语', labelEn: 'Arabic' },
  { value: '葡萄牙语', labelZh: '葡萄牙语', labelEn: 'Portuguese' },
]);

export const DEFAULT_TRANSLATION_LANGUAGE = '中文';

/** A value not in the table is the first row. */
export const translationLanguage = (value: string): TranslationLanguage =>
  SCRIPT_TRANSLATION_LANGUAGES.find((l) => l.value === value) ?? SCRIPT_TRANSLATION_LANGUAGES[0];

export const translationLabel = (language: TranslationLanguage, lang: ScriptTextLanguage) =>
  lang === 'en' ? language.labelEn : language.labelZh;

export const translationPrompt = (value: string, text: string) => `请帮我将剧本翻译成${translationLanguage(value).value}\n\n${text}`;

/** The dialog's new text: the answer trimmed with its line ends normalised; "" when empty. */
export const processedAnswer = (answer: string) => answer.replace(/\r\n?/g, '\n').trim();

export const OPTIMIZE_TASK_CODE = 'llm_script_optimization';
export const TRANSLATE_TASK_CODE = 'llm_script_transfer';
export const SCRIPT_TASK_TIMEOUT_SECONDS = 300;
