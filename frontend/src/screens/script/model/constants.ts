// The fixed values of script parts: where they live, the markers the native split reads, and
// the lengths a part should keep to.

export const SCRIPT_PART_FOLDER = 'assets/pre_clipped';
export const DOWNSTREAM_FOLDER = 'assets/script';

export const BACKGROUND_MARKER = '---背景信息---';
export const splitMarker = (n: number) => `---分割标记${n}---`;

export const CHAR_LIMIT = 1500;
export const WORD_LIMIT = 3000;
/** The hard maximum the Chinese warning names, in Chinese characters. */
export const RECOMMENDED_MAX_CHARS = 2000;

export const DEFAULT_SPLIT_LENGTH = 900;
export const MIN_SPLIT_LENGTH = 100;
export const MAX_SPLIT_LENGTH = 5000;
export const SPLIT_LENGTH_STEP = 100;

/** Texts of this family come in the two interface languages. */
export type ScriptTextLanguage = 'zh' | 'en';

export const languageOfTag = (tag: string | null | undefined): ScriptTextLanguage =>
  typeof tag === 'string' && tag.toLowerCase().startsWith('en') ? 'en' : 'zh';

// "1 marker", "3 markers".
export const englishNoun = (n: number, noun: string) => (n === 1 ? noun : `${noun}s`);
