// Tolerant readers for the values of the script part files. The files are written by language-model
// tasks and by older versions of the studio, so a field may hold a string, a number, null or nothing
// at all, and a list may mix names with objects that carry the name.

/** A JSON object (not an array), else null. */
export function asRecord(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/** The objects of an array, in order; nothing when the value is not an array. */
export function recordsOf(value: unknown): Record<string, unknown>[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((item) => {
    const record = asRecord(item);
    return record ? [record] : [];
  });
}

/** The value itself when it is a string, "" for null or absent, else its string form. */
export function readText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value === null || value === undefined) return '';
  return String(value);
}

/** The first of `keys` whose text is not blank, trimmed; "" when none is. */
export function firstText(record: Record<string, unknown> | null | undefined, keys: readonly string[]): string {
  if (!record) return '';
  for (const key of keys) {
    const text = readText(record[key]).trim();
    if (text) return text;
  }
  return '';
}

/** The non-empty texts of an array, trimmed; nothing when the value is not an array. */
export function readTextList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.map((item) => readText(item).trim()).filter((text) => text !== '');
}

const NAME_KEYS = ['name', '名称', '名字'] as const;

/** The names of an array: an object's `name` (or `名称`, `名字`), any other item's text; blanks dropped. */
export function readNameList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value
    .map((item) => {
      const record = asRecord(item);
      return record ? firstText(record, NAME_KEYS) : readText(item).trim();
    })
    .filter((name) => name !== '');
}

// "fasle" is a misspelling older task replies wrote; it has always meant no.
const YES = new Set(['true', '1', 'yes', 'y', '是']);
const NO = new Set(['false', 'fasle', '0', 'no', 'n', '否']);

/** A yes/no value: booleans as they are, 1 and 0, and the usual yes and no words; anything else is not set. */
export function readYesNo(value: unknown): boolean | undefined {
  if (typeof value === 'boolean') return value;
  if (value === 1) return true;
  if (value === 0) return false;
  if (typeof value !== 'string') return undefined;
  const word = value.trim().toLowerCase();
  if (YES.has(word)) return true;
  if (NO.has(word)) return false;
  return undefined;
}

/** A finite number, or a text that is wholly one; else undefined. */
export function readNumber(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value !== 'string' || value.trim() === '') return undefined;
  const number = Number(value.trim());
  return Number.isFinite(number) ? number : undefined;
}

/** The whole seconds of a duration (fractions dropped), 0 when it is not a positive number. */
export function wholeSeconds(value: unknown): number {
  const number = readNumber(value);
  return number !== undefined && number > 0 ? Math.floor(number) : 0;
}

// Characters no file system of the studio's platforms accepts in a name; each becomes "_" on its own
// so two names that differ only there stay apart.
const UNSAFE_CHARACTER = /[\\/:*?"<>|]/g;

/** An asset name as a file stem: trimmed, unsafe characters as "_", no leading or trailing dots; "asset" when empty. */
export function sanitiseAssetName(value: unknown): string {
  const name = readText(value)
    .trim()
    .replace(UNSAFE_CHARACTER, '_')
    .replace(/^\.+|\.+$/g, '');
  return name || 'asset';
}

/** The English text when the interface language is English, else the Chinese. */
export function bilingualText(language: string | null | undefined, zh: string, en: string): string {
  return (language ?? '').toLowerCase().startsWith('en') ? en : zh;
}
