// JSON text that is the same for equal values whatever order their object keys were written in:
// keys sorted by UTF-16 code units (plain string comparison), no white space, everything else as
// `JSON.stringify` writes it (so `undefined` members are left out and non-finite numbers are null).
// Used where a value's text feeds a digest that must not change when a file is rewritten.

function write(value: unknown, inArray: boolean): string | undefined {
  if (value !== null && typeof value === 'object' && typeof (value as { toJSON?: unknown }).toJSON === 'function') {
    return write((value as { toJSON: () => unknown }).toJSON(), inArray);
  }
  if (Array.isArray(value)) return `[${value.map((item) => write(item, true) ?? 'null').join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const members: string[] = [];
    for (const key of Object.keys(value).sort()) {
      const text = write((value as Record<string, unknown>)[key], false);
      if (text !== undefined) members.push(`${JSON.stringify(key)}:${text}`);
    }
    return `{${members.join(',')}}`;
  }
  const text = JSON.stringify(value) as string | undefined;
  return text === undefined && inArray ? 'null' : text;
}

/** The canonical JSON text of a value; `undefined` (or a function) at the top answers "". */
export function canonicalJson(value: unknown): string {
  return write(value, false) ?? '';
}
