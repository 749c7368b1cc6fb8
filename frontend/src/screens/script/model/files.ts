import { measureScriptText, type ScriptMeasure } from './measure';

// The files of the script part folder: one per episode (name ending "_part" + digits + ".txt"),
// plus the background and origin files the native side writes.

export interface ScriptPartFile extends ScriptMeasure {
  name: string;
  content: string;
}

const PART_NAME = /_part(\d+)\.txt$/i;
const BACKGROUND_NAME = /(?:_背景信息|_background_info)\.txt$/i;

export const isScriptPartFile = (name: string) => PART_NAME.test(name);
export const isBackgroundFile = (name: string) => BACKGROUND_NAME.test(name);

/** The number after "_part", or null for a file that is not a part. */
export function partNumberOf(name: string): number | null {
  const match = PART_NAME.exec(name);
  return match ? Number(match[1]) : null;
}

export const scriptPartFile = (name: string, content: string): ScriptPartFile => ({
  name,
  content,
  ...measureScriptText(content),
});

const two = (value: number) => String(value).padStart(2, '0');

// The name of the copy that keeps a part's text when the user writes over a version changed on
// disk: "<stem>.on-disk-<YYYYmmdd-HHMMSS>[-N]<ext>" beside it, in local time. No part pattern
// matches it ("_part" + digits must end the stem), so the copy is never taken for an episode.
export function onDiskCopyName(name: string, at: Date, n = 1): string {
  const dot = name.lastIndexOf('.');
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  const stamp =
    `${at.getFullYear()}${two(at.getMonth() + 1)}${two(at.getDate())}-` +
    `${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}`;
  return `${stem}.on-disk-${stamp}${n > 1 ? `-${n}` : ''}${ext}`;
}

/** Only part files are flagged as over the limit. */
export const isFlaggedOverLimit = (file: ScriptPartFile) => file.isOverLimit && isScriptPartFile(file.name);

const collator = new Intl.Collator('zh-CN', { numeric: true });

// Background files first, then the parts by number, then the rest by name.
function rank(name: string): number {
  if (isBackgroundFile(name)) return 0;
  if (isScriptPartFile(name)) return 1;
  return 2;
}

export function compareScriptFileNames(a: string, b: string): number {
  const ra = rank(a);
  const rb = rank(b);
  if (ra !== rb) return ra - rb;
  if (ra === 1) {
    const byNumber = (partNumberOf(a) ?? 0) - (partNumberOf(b) ?? 0);
    if (byNumber !== 0) return byNumber;
  }
  return collator.compare(a, b);
}

export function sortScriptFiles<T extends string | { name: string }>(files: readonly T[]): T[] {
  const nameOf = (f: T) => (typeof f === 'string' ? f : f.name);
  return [...files].sort((a, b) => compareScriptFileNames(nameOf(a), nameOf(b)));
}
