import { DEFAULT_SPLIT_LENGTH, englishNoun, MAX_SPLIT_LENGTH, MIN_SPLIT_LENGTH, type ScriptTextLanguage } from './constants';
import type { SplitOutcome } from './episodeSplit';
import { endOfLastSplitMarker, normalizeLineEnds, removeLengthMarkers } from './markers';
import { ENGLISH_WORD, isChineseCode, unitOf, unitText, type CountUnit } from './measure';

// Marking parts by length: a length marker after the first line break at which the text since
// the previous marker reaches N characters (or words). Markers go only at line ends, so a long
// text without line breaks cannot be cut.

export interface LengthSplitOutcome extends SplitOutcome {
  inserted: number;
}

export const lengthMarker = (n: number, unit: CountUnit) => (unit === 'word' ? `---${n} words split---` : `---${n}字分割---`);

/** 100 to 5000; a value that is no number gives 900. */
export function clampSplitLength(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : Number.NaN;
  if (!Number.isFinite(n)) return DEFAULT_SPLIT_LENGTH;
  return Math.round(Math.min(MAX_SPLIT_LENGTH, Math.max(MIN_SPLIT_LENGTH, n)));
}

// counts[i] = how many counted units (Chinese characters, or English words by their end) lie
// in text[0, i). Between two line starts that is exactly the count of the text between them,
// since no word runs over a line break.
function cumulativeCounts(text: string, unit: CountUnit): Uint32Array {
  const counts = new Uint32Array(text.length + 1);
  if (unit === 'char') {
    let n = 0;
    for (let i = 0; i < text.length; i += 1) {
      if (isChineseCode(text.charCodeAt(i))) n += 1;
      counts[i + 1] = n;
    }
    return counts;
  }
  const ends = new Uint8Array(text.length + 1);
  const pattern = new RegExp(ENGLISH_WORD.source, 'g');
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) ends[m.index + m[0].length] = 1;
  let n = 0;
  for (let i = 0; i <= text.length; i += 1) {
    n += ends[i];
    counts[i] = n;
  }
  return counts;
}

// The first position q >= from with counts[q] >= target, or -1.
function firstReaching(counts: Uint32Array, from: number, target: number): number {
  if (counts[counts.length - 1] < target) return -1;
  let lo = from;
  let hi = counts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (counts[mid] >= target) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

function messageOf(inserted: number, outcome: 'inserted' | 'short' | 'noBreak', n: number, unit: CountUnit, lang: ScriptTextLanguage) {
  const u = unitText(unit, lang);
  if (lang === 'en') {
    if (outcome === 'inserted') return `Inserted ${inserted} automatic split ${englishNoun(inserted, 'marker')}.`;
    if (outcome === 'short') return `The remaining text is under ${n} ${u}, so no split marker is needed.`;
    return `No line break was found after ${n} ${u}, so no split marker can be inserted.`;
  }
  if (outcome === 'inserted') return `已插入 ${inserted} 个自动分割标记。`;
  if (outcome === 'short') return `剩余内容不足${n}${u}，无需插入分割标记。`;
  return `第${n}${u}后未找到换行符，无法插入分割标记。`;
}

export function insertLengthMarkers(input: string, length: number, lang: ScriptTextLanguage = 'zh'): LengthSplitOutcome {
  const text = removeLengthMarkers(normalizeLineEnds(input)).trim();
  if (!text) {
    const message = lang === 'en' ? 'Script text is empty, so no split markers can be inserted.' : '文本内容为空，无法插入分割标记。';
    return { text, message, success: false, inserted: 0 };
  }
  const n = length;
  const unit = unitOf(text);
  const counts = cumulativeCounts(text, unit);
  const total = counts[text.length];
  const cuts: number[] = [];
  let position = endOfLastSplitMarker(text);
  while (total - counts[position] > n) {
    const reach = firstReaching(counts, position, counts[position] + n);
    // The line break must end a stretch that counts at least N: at reach - 1 or later.
    const lineBreak = reach < 0 ? -1 : text.indexOf('\n', Math.max(position, reach - 1));
    if (lineBreak < 0) break;
    cuts.push(lineBreak + 1);
    position = lineBreak + 1;
  }

  const marker = `${lengthMarker(n, unit)}\n`;
  const parts: string[] = [];
  let from = 0;
  for (const at of cuts) {
    parts.push(text.slice(from, at), marker);
    from = at;
  }
  parts.push(text.slice(from));

  const remainderShort = total - counts[position] <= n;
  const outcome = cuts.length > 0 ? 'inserted' : remainderShort ? 'short' : 'noBreak';
  return {
    text: parts.join(''),
    message: messageOf(cuts.length, outcome, n, unit, lang),
    success: cuts.length > 0 || remainderShort,
    inserted: cuts.length,
  };
}
