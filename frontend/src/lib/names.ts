// Asset names as users and AI replies write them, and the forms the studio derives from them:
// an identity for comparing two names, and file-safe stems for building paths. A name never
// reaches a path unchanged: "../x" or "a/b" must stay inside the folder it is written to.

const ZERO_WIDTH = /\u200B|\u200C|\u200D|\uFEFF/g;
// Characters Windows refuses in file names; the same set is used on every platform so a project
// moves between systems unchanged.
const UNSAFE_RUN = /[\\/:*?"<>|]+/g;
const UNSAFE_OR_SPACE_RUN = /(?:[\\/:*?"<>|]|\s)+/g;

/** The value as text (absent as ""), trimmed. */
export function trimName(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value.trim();
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value).trim();
  return '';
}

/** Zero-width characters removed, the ideographic space as a blank, white space collapsed. */
export function cleanName(value: unknown): string {
  return trimName(value)
    .replace(ZERO_WIDTH, '')
    .replace(/\u3000/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

/** The form two names are compared in. */
export function nameIdentityKey(value: unknown): string {
  return cleanName(value).toLowerCase();
}

/** Two names are one asset when their identity keys are equal and not empty. */
export function isSameName(a: unknown, b: unknown): boolean {
  const key = nameIdentityKey(a);
  return key !== '' && key === nameIdentityKey(b);
}

/** The name as a file name: unsafe characters as "_", no leading or trailing dots. */
export function fileSafeName(value: unknown): string {
  const safe = trimName(value)
    .replace(UNSAFE_RUN, '_')
    .replace(/^\.+|\.+$/g, '');
  return safe || 'asset';
}

/** Unsafe characters and white space as "_". */
export function underscoreName(value: unknown): string {
  const name = trimName(value).replace(UNSAFE_OR_SPACE_RUN, '_');
  return name || 'unnamed';
}

/** Only letters, digits, "_" and "-", single underscores, none at either end. */
export function nameToken(value: unknown): string {
  const token = trimName(value)
    .replace(/[^\p{L}\p{N}_-]+/gu, '_')
    .replace(/_+/g, '_')
    .replace(/^_+|_+$/g, '');
  return token || 'NA';
}

/** The stems a name's files may carry: the name itself, then its file-safe form. */
export function candidateStems(value: unknown): string[] {
  const name = trimName(value);
  const safe = fileSafeName(value);
  return name && name !== safe ? [name, safe] : [safe];
}

const chineseCollator = new Intl.Collator('zh-Hans-CN', { numeric: true, sensitivity: 'base' });

/** Names in natural Chinese order: pinyin order for Han characters, numbers by value; ties by code units. */
export const naturalChineseCompare = (a: string, b: string) => chineseCollator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
