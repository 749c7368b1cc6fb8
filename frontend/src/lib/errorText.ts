// The text to show or log for anything a promise rejected with or a function threw: native
// commands reject with plain texts, the page's own code with Error objects, and some libraries
// with records that carry the text under one of a few keys, sometimes one level down in
// `payload`.

const TEXT_KEYS = ['message', 'error', 'detail'] as const;

function nonBlankText(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

// The first of message/error/detail that is present decides: a present but empty field does not
// fall through to the next key.
function firstTextField(record: Record<string, unknown>): string | undefined {
  for (const key of TEXT_KEYS) {
    const field = record[key];
    if (field !== undefined && field !== null) return nonBlankText(field);
  }
  return undefined;
}

export function errorText(value: unknown): string {
  if (value === undefined || value === null || value === '') return '';
  if (typeof value === 'string') return value;
  if (typeof value !== 'object') return '';
  if (value instanceof Error && nonBlankText(value.message)) return value.message;
  const record = value as Record<string, unknown>;
  const own = firstTextField(record);
  if (own !== undefined) return own;
  const payload = record.payload;
  const payloadText = nonBlankText(payload);
  if (payloadText !== undefined) return payloadText;
  if (payload !== null && typeof payload === 'object') return firstTextField(payload as Record<string, unknown>) ?? '';
  return '';
}
