// Small readers shared by the model lists: configuration items arrive with objects that may be
// JSON texts, and with the same field under several spellings.

export type Fields = Record<string, unknown>;

export function isFields(value: unknown): value is Fields {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** An object, or the JSON text of one (a language the cloud filled in only one place keeps the text). */
export function objectOf(value: unknown): Fields | null {
  if (isFields(value)) return value;
  if (typeof value !== 'string') return null;
  try {
    const parsed: unknown = JSON.parse(value);
    return isFields(parsed) ? parsed : null;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a configuration value that is not JSON shows no details
    return null;
  }
}

/** A trimmed text; numbers count as their text, anything else as "". */
export function textOf(value: unknown): string {
  if (typeof value === 'string') return value.trim();
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

/** The first non-empty text among the keys of the (possibly absent) records, in order. */
export function firstText(...sources: [Fields | null | undefined, ...string[]][]): string {
  for (const [record, ...keys] of sources) {
    if (!record) continue;
    for (const key of keys) {
      const found = textOf(record[key]);
      if (found) return found;
    }
  }
  return '';
}

/**
 * The list of items of a configuration reply: the reply itself when it is a list, else the list
 * an object holds under the first of the keys that holds one. Only object entries count.
 */
export function entriesOf(reply: unknown, keys: readonly string[]): Fields[] {
  let list: unknown = reply;
  if (!Array.isArray(reply)) {
    list = undefined;
    if (isFields(reply)) {
      for (const key of keys) {
        if (Array.isArray(reply[key])) {
          list = reply[key];
          break;
        }
      }
    }
  }
  return Array.isArray(list) ? list.filter(isFields) : [];
}
