import { CHAR_LIMIT, englishNoun, RECOMMENDED_MAX_CHARS, WORD_LIMIT, type ScriptTextLanguage } from './constants';

// How long a script text is: Chinese characters, or English words when Chinese characters make
// up less than a tenth of its non-blank characters.

export type CountUnit = 'char' | 'word';

export interface ScriptMeasure {
  wordCount: number;
  countUnit: CountUnit;
  /** 1500 for characters, 3000 for words. */
  limit: number;
  isOverLimit: boolean;
}

/** A run of ASCII letters and digits, continued by groups of ' ’ or - and more of them. */
export const ENGLISH_WORD = /[A-Za-z0-9]+(?:['’-][A-Za-z0-9]+)*/g;

export const isChineseCode = (code: number) => code >= 0x4e00 && code <= 0x9fff;

// The characters JavaScript's \s matches.
function isBlankCode(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

// Non-blank characters (a surrogate pair is one) and Chinese characters.
function characterCounts(text: string): { nonBlank: number; chinese: number } {
  let nonBlank = 0;
  let chinese = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code >= 0xdc00 && code <= 0xdfff) continue;
    if (isBlankCode(code)) continue;
    nonBlank += 1;
    if (isChineseCode(code)) chinese += 1;
  }
  return { nonBlank, chinese };
}

export function countEnglishWords(text: string): number {
  let n = 0;
  const pattern = new RegExp(ENGLISH_WORD.source, 'g');
  while (pattern.exec(text)) n += 1;
  return n;
}

export function countChinese(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i += 1) if (isChineseCode(text.charCodeAt(i))) n += 1;
  return n;
}

/** The unit a text is counted in. */
export function unitOf(text: string): CountUnit {
  const { nonBlank, chinese } = characterCounts(text);
  if (nonBlank === 0) return 'char';
  return chinese < 0.1 * nonBlank ? 'word' : 'char';
}

export const countIn = (text: string, unit: CountUnit) => (unit === 'word' ? countEnglishWords(text) : countChinese(text));

export const limitOf = (unit: CountUnit) => (unit === 'word' ? WORD_LIMIT : CHAR_LIMIT);

export function measureScriptText(text: string): ScriptMeasure {
  const trimmed = text.trim();
  const { nonBlank, chinese } = characterCounts(trimmed);
  const countUnit: CountUnit = nonBlank > 0 && chinese < 0.1 * nonBlank ? 'word' : 'char';
  const wordCount = nonBlank === 0 ? 0 : countUnit === 'word' ? countEnglishWords(trimmed) : chinese;
  const limit = limitOf(countUnit);
  return { wordCount, countUnit, limit, isOverLimit: wordCount > limit };
}

// The unit's name: 字 / 词, chars / words.
export function unitText(unit: CountUnit, lang: ScriptTextLanguage): string {
  if (lang === 'en') return unit === 'word' ? 'words' : 'chars';
  return unit === 'word' ? '词' : '字';
}

/** "共1200字" / "1200 chars"; "1 word". */
export function countText(measure: Pick<ScriptMeasure, 'wordCount' | 'countUnit'>, lang: ScriptTextLanguage): string {
  const n = measure.wordCount;
  if (lang === 'en') return measure.countUnit === 'word' ? `${n} ${englishNoun(n, 'word')}` : `${n} chars`;
  return `共${n}${unitText(measure.countUnit, lang)}`;
}

// The length line of the file list; over the limit it names the excess.
export function lengthLine(measure: ScriptMeasure, lang: ScriptTextLanguage, flagged = measure.isOverLimit): string {
  const u = unitText(measure.countUnit, lang);
  const excess = measure.wordCount - measure.limit;
  if (lang === 'en') {
    const base = `${measure.wordCount} ${u}`;
    return flagged ? `${base} · ${excess} over the recommendation` : base;
  }
  const base = `共 ${measure.wordCount.toLocaleString('zh-CN')} ${u}`;
  return flagged ? `${base} · 超出 ${excess} ${u}` : base;
}

export function overLimitTooltip(measure: ScriptMeasure, lang: ScriptTextLanguage): string {
  const u = unitText(measure.countUnit, lang);
  return lang === 'en'
    ? `Current part length is ${measure.wordCount} ${u}, above the recommended ${measure.limit} ${u}`
    : `当前分集长度为 ${measure.wordCount} ${u}，超过建议长度 ${measure.limit} ${u}`;
}

export function overLimitWarning(measure: ScriptMeasure, lang: ScriptTextLanguage): string {
  const u = unitText(measure.countUnit, lang);
  if (lang === 'en') return `Storyboard quality may drop when parts exceed ${measure.limit} ${u}.`;
  if (measure.countUnit === 'char' && measure.limit === CHAR_LIMIT) {
    return `超过${CHAR_LIMIT}字分镜生成效果会变差（强烈建议不要超过${RECOMMENDED_MAX_CHARS}汉字）`;
  }
  return `超过${measure.limit}${u}分镜生成效果会变差`;
}
