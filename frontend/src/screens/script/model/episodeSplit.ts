import { BACKGROUND_MARKER, englishNoun, splitMarker, type ScriptTextLanguage } from './constants';
import { highestSplitMarker, normalizeLineEnds, removeLengthMarkers } from './markers';

// Marking episodes at their titles: one split marker in front of every "第…集", "第…章",
// "Ep N" or "Episode N" that has none just before it. The search is not anchored to word
// starts, so "step 2" in a sentence counts as a title as well.

export interface SplitOutcome {
  text: string;
  message: string;
  success: boolean;
}

export interface EpisodeSplitOutcome extends SplitOutcome {
  inserted: number;
  titles: number;
}

const TITLE = /第\s*[一二三四五六七八九十百\d]+\s*[集章]|Ep\s*\d+|Episode\s*\d+/gi;
/** How far before a title an existing split marker makes it already split. */
const MARKER_LOOKBACK = 100;
const MARKER_HEAD = '---分割标记';

const titlePositions = (text: string) => [...text.matchAll(new RegExp(TITLE.source, 'gi'))].map((m) => m.index ?? 0);

const MESSAGES = {
  empty: {
    zh: '文本内容为空，无法进行分集分拆。',
    en: 'Script text is empty, so episodes cannot be auto split.',
  },
  noTitles: {
    zh: '未找到集数标记，请检查标题是否包含“第一集”“第一章”“Ep 1”或“Episode 1”等格式。',
    en: 'No episode titles found. Use formats like "Episode 1", "Ep 1", "第一集", or "第一章".',
  },
} as const;

function doneMessage(inserted: number, titles: number, lang: ScriptTextLanguage): string {
  if (lang === 'en') {
    return `Auto split episodes completed: inserted ${inserted} split ${englishNoun(inserted, 'marker')} and detected ${titles} ${englishNoun(titles, 'episode')}.`;
  }
  return `自动分集分拆完成：插入了 ${inserted} 个分割标记，分出 ${titles} 集。`;
}

export function autoSplitByEpisodeTitles(input: string, lang: ScriptTextLanguage = 'zh'): EpisodeSplitOutcome {
  let text = removeLengthMarkers(normalizeLineEnds(input));
  if (!text.trim()) return { text, message: MESSAGES.empty[lang], success: false, inserted: 0, titles: 0 };

  let titles = titlePositions(text);
  if (titles.length === 0) return { text, message: MESSAGES.noTitles[lang], success: false, inserted: 0, titles: 0 };

  // A preface before the first title becomes the background.
  if (text.slice(0, titles[0]).trim() && !text.includes(BACKGROUND_MARKER)) {
    text = `${BACKGROUND_MARKER}\n${text.trimStart()}`;
    titles = titlePositions(text);
  }

  // From the last title to the first, so the numbers run downwards through the text; a marker
  // only ever goes in after the titles still to come, so their positions hold.
  let k = highestSplitMarker(text);
  const inserts: { at: number; n: number }[] = [];
  for (let i = titles.length - 1; i >= 0; i -= 1) {
    const at = titles[i];
    if (text.slice(Math.max(0, at - MARKER_LOOKBACK), at).includes(MARKER_HEAD)) continue;
    k += 1;
    inserts.push({ at, n: k });
  }
  inserts.reverse();
  const parts: string[] = [];
  let from = 0;
  for (const { at, n } of inserts) {
    parts.push(text.slice(from, at), `${splitMarker(n)}\n`);
    from = at;
  }
  parts.push(text.slice(from));

  return {
    text: parts.join(''),
    message: doneMessage(inserts.length, titles.length, lang),
    success: true,
    inserted: inserts.length,
    titles: titles.length,
  };
}
