import { isEnglishInterface } from '../../lib/interfaceLanguage';
import { STATUS_DICTIONARY, STATUS_REPLACEMENTS, type StatusReplacement } from './statusTexts';

// Status texts of workspace jobs are written in Chinese where they arise; an English interface
// shows them through these rules. The language is the page's own (`<html lang>`), which the
// interface language setting keeps current.

export { isEnglishInterface };

// "3 shots", "1 shot".
export function countedNoun(count: string, noun: string): string {
  return `${count} ${noun}${Number(count) === 1 ? '' : 's'}`;
}

// Dictionary keys also match with quotes, whitespace, Chinese punctuation and dashes left out.
const looseKey = (text: string) => text.replace(/[“”"\s，。：\-–—]/g, '');

const exactTexts = new Map(STATUS_DICTIONARY);
const looseTexts = new Map(STATUS_DICTIONARY.map(([chinese, english]) => [looseKey(chinese), english]));

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');

function compile(row: StatusReplacement): { pattern: RegExp; to: string } {
  const source = row.from
    .split(/(\{[NMX]\}| )/)
    .map((part) => {
      if (part === ' ') return '\\s*';
      if (part === '{N}' || part === '{M}') return `(?<${part[1]}>\\d+)`;
      if (part === '{X}') return '(?<X>.+?)';
      return escapeRegExp(part);
    })
    .join('');
  return { pattern: new RegExp(row.whole ? `^${source}$` : source, row.whole ? 's' : 'g'), to: row.to };
}

const replacements = STATUS_REPLACEMENTS.map(compile);

function fill(template: string, groups: Record<string, string | undefined>): string {
  return template.replace(/\{([NMX])(?: ([^}]+))?\}/g, (_whole, name: string, noun?: string) => {
    const value = groups[name] ?? '';
    return noun ? countedNoun(value, noun) : value;
  });
}

// "任务超时", with a colon and a task number or not, anywhere in a text.
const TIMED_OUT_ANYWHERE = /任务超时(?:\s*[:：]\s*[\w.-]+)?/g;
// A whole text that ends in the timeout, perhaps with a colon and anything after it.
const TIMED_OUT_TEXT = /^([\s\S]*?)任务超时(?:[:：][\s\S]*)?$/;

// The prefix (a job or item name) is kept as written, joined by the separator it used.
function timedOutText(text: string): string | null {
  const match = TIMED_OUT_TEXT.exec(text);
  if (!match) return null;
  const prefix = match[1].trimEnd();
  if (!prefix) return 'Task timed out';
  const base = (cut: RegExp) => prefix.replace(cut, '').trimEnd();
  if (/[·•]$/.test(prefix)) return `${base(/[·•]+$/)} · Task timed out`;
  if (/[-–—]$/.test(prefix)) return `${base(/[-–—]+$/)} - Task timed out`;
  return `${base(/[:：,，|｜]+$/)}: Task timed out`;
}

export function translateStatusText(text: string): string {
  if (!text) return text;
  const known = exactTexts.get(text) ?? looseTexts.get(looseKey(text));
  if (known !== undefined) return known;
  const timedOut = timedOutText(text);
  if (timedOut !== null) return timedOut;
  let out = text.replace(TIMED_OUT_ANYWHERE, 'Task timed out');
  for (const { pattern, to } of replacements) {
    out = out.replace(pattern, (...args: unknown[]) => {
      // With named groups the replacer's last argument holds them.
      const last = args[args.length - 1];
      return fill(to, typeof last === 'object' && last !== null ? (last as Record<string, string | undefined>) : {});
    });
  }
  return out
    .replace(/｜/g, ' | ')
    .replace(/：/g, ': ')
    .replace(/；/g, '; ')
    .replace(/，/g, ', ')
    .replace(/\s{2,}/g, ' ')
    .trim();
}

// A text as the interface shows it: translated in an English interface, else as it is.
export function localizeStatusText<T>(text: T): T {
  return typeof text === 'string' && isEnglishInterface() ? (translateStatusText(text) as T) : text;
}
