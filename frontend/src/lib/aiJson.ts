// JSON out of a language model's reply. Models wrap their answer in a fenced block, put prose
// around it or answer with the bare object; all three are accepted, in that order of trust.

export const AI_EMPTY_REPLY = 'AI 未返回有效内容';
export const AI_INVALID_JSON = 'AI 返回内容不是有效 JSON';

const FENCE = /```(?:json)?([\s\S]*?)```/i;

function parseSpan(text: string, open: string, close: string): { found: boolean; value?: unknown } {
  const start = text.indexOf(open);
  const end = text.lastIndexOf(close);
  if (start < 0 || end <= start) return { found: false };
  // A span that still does not parse fails with the parser's own message.
  return { found: true, value: JSON.parse(text.slice(start, end + 1)) };
}

/** The JSON value of a reply; throws with the texts above when there is none. */
export function parseAiJson(reply: unknown): unknown {
  const text = typeof reply === 'string' ? reply.trim() : '';
  if (!text) throw new Error(AI_EMPTY_REPLY);
  const fenced = FENCE.exec(text);
  const body = fenced ? fenced[1].trim() : text;
  try {
    return JSON.parse(body);
  } catch {
    const object = parseSpan(body, '{', '}');
    if (object.found) return object.value;
    const array = parseSpan(body, '[', ']');
    if (array.found) return array.value;
    throw new Error(AI_INVALID_JSON);
  }
}

export type JsonObject = Record<string, unknown>;

export const isJsonObject = (value: unknown): value is JsonObject => typeof value === 'object' && value !== null && !Array.isArray(value);

const NESTED_KEYS = ['data', 'result', 'output', 'items'] as const;

const objectsOf = (list: unknown[]): JsonObject[] => list.filter(isJsonObject);

function listFrom(value: unknown, key: string): JsonObject[] {
  // A nested text is parsed in turn. Plain text holds no list; text holding JSON that does not
  // parse (a cut-off answer) throws, so a run never takes it for "none".
  if (typeof value === 'string') return /[[{]/.test(value) ? listFrom(parseAiJson(value), key) : [];
  if (Array.isArray(value)) return objectsOf(value);
  if (!isJsonObject(value)) return [];
  // A present list under the key is the answer, even an empty one: the model said "none".
  if (key in value) {
    const own = value[key];
    return Array.isArray(own) ? objectsOf(own) : [];
  }
  for (const nested of NESTED_KEYS) {
    if (!(nested in value)) continue;
    const found = listFrom(value[nested], key);
    if (found.length > 0) return found;
  }
  return [];
}

/**
 * The object entries of the list under `key` in a reply (text or parsed value). Models nest the
 * list under `data`, `result`, `output` or `items`; those are searched in turn. A text that is
 * no JSON throws; a shape without the list gives an empty list.
 */
export function extractAiList(reply: unknown, key: string): JsonObject[] {
  const value = typeof reply === 'string' ? parseAiJson(reply) : reply;
  return listFrom(value, key);
}
