// Readers of a cloud task's record. Workflows put their outputs in `resultData` (an object, a
// JSON text or a bare URL) or on the record itself, under names that differ from one workflow
// to the next; these readers look in the places and under the names they use.

type Fields = Record<string, unknown>;

const isObject = (value: unknown): value is Fields => value !== null && typeof value === 'object' && !Array.isArray(value);

const fieldsOf = (value: unknown): Fields => (isObject(value) ? value : {});

// `resultData` when it is an object, else an empty object.
export function taskResultData(record: unknown): Fields {
  return fieldsOf(fieldsOf(record).resultData);
}

// As taskResultData, but a JSON text in `resultData` is read too.
function parsedResultData(record: unknown): Fields {
  const data = fieldsOf(record).resultData;
  if (typeof data !== 'string') return fieldsOf(data);
  try {
    return fieldsOf(JSON.parse(data));
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: a result text that is not JSON holds no fields; a reader that needs one fails on its absence
    return {};
  }
}

// A value as a field reader sees it: trimmed text, numbers and booleans as text, a list or an
// object as its JSON text (callers that want the structure parse it back), else nothing.
function fieldText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value.trim();
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  if (typeof value === 'object') return JSON.stringify(value);
  return '';
}

function firstField(sources: Fields[], keys: readonly string[]): string {
  for (const key of keys) {
    for (const source of sources) {
      const text = fieldText(source[key]);
      if (text) return text;
    }
  }
  return '';
}

// The first non-empty value among the keys, key by key, each looked up in the result data
// before the record.
export function taskResultField(record: unknown, keys: readonly string[]): string {
  return firstField([taskResultData(record), fieldsOf(record)], keys);
}

const LIST_KEYS = ['images', 'videos', 'audios', 'files', 'items', 'outputs', 'results'] as const;

export function snakeCase(key: string): string {
  return key.replace(/([a-z0-9])([A-Z])/g, '$1_$2').toLowerCase();
}

const isVideoKey = (key: string) => ['videourl', 'video'].includes(key.replace(/_/g, '').toLowerCase());

function urlCandidates(key: string): string[] {
  const keys = [
    key,
    snakeCase(key),
    'resultUrl',
    'result_url',
    'url',
    'outputUrl',
    'output_url',
    'downloadUrl',
    'download_url',
    'fileUrl',
    'file_url',
  ];
  if (isVideoKey(key)) keys.push('videoUrl', 'video_url', 'video', 'mp4Url', 'mp4_url');
  return [...new Set(keys.filter((k) => k !== ''))];
}

// Only texts count as addresses; a number or an object under "url" is not one.
function textUnder(source: Fields, keys: readonly string[]): string {
  for (const candidate of keys) {
    const value = source[candidate];
    if (typeof value === 'string' && value.trim()) return value.trim();
  }
  return '';
}

// The address of a result: a bare http(s) `resultData` wins; then the usual URL names, in the
// result data (a JSON text read too), on the record, and in the result data's lists of
// outputs (a text element, or an element's URL field). The empty text when there is none.
export function taskResultUrl(record: unknown, key: string): string {
  const raw = fieldsOf(record).resultData;
  if (typeof raw === 'string' && /^https?:\/\//i.test(raw.trim())) return raw.trim();
  const keys = urlCandidates(key);
  const data = parsedResultData(record);
  const direct = textUnder(data, keys) || textUnder(fieldsOf(record), keys);
  if (direct) return direct;
  for (const listKey of LIST_KEYS) {
    const list = data[listKey];
    if (!Array.isArray(list)) continue;
    for (const item of list) {
      if (typeof item === 'string' && item.trim()) return item.trim();
      if (isObject(item)) {
        const found = textUnder(item, keys);
        if (found) return found;
      }
    }
  }
  return '';
}

// The first non-empty field among the keys in the result data, the record, and then the
// objects of the result data's output lists.
export function taskResultFieldDeep(record: unknown, keys: readonly string[], listKeys: readonly string[]): string {
  const data = taskResultData(record);
  const direct = firstField([data, fieldsOf(record)], keys);
  if (direct) return direct;
  for (const listKey of listKeys) {
    const list = data[listKey];
    if (!Array.isArray(list)) continue;
    for (const item of list) {
      if (!isObject(item)) continue;
      const found = firstField([item], keys);
      if (found) return found;
    }
  }
  return '';
}

const CHAT_KEYS = ['response', 'content', 'text', 'result', 'output', 'message'] as const;
const CHAT_OBJECT_KEYS = [...CHAT_KEYS, 'rawResponse', 'data'] as const;

// The text inside a language-model answer, however deeply the workflow wrapped it.
export function normalizeChatText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value.trim();
  if (Array.isArray(value)) {
    for (const item of value) {
      const text = normalizeChatText(item);
      if (text) return text;
    }
    return JSON.stringify(value);
  }
  if (typeof value === 'object') {
    const fields = value as Fields;
    for (const key of CHAT_OBJECT_KEYS) {
      if (!(key in fields)) continue;
      const text = normalizeChatText(fields[key]);
      if (text) return text;
    }
    return JSON.stringify(value);
  }
  return String(value).trim();
}

// The reply of a chat task: its result data, else the first answer-like field of the record.
export function extractChatResponse(record: unknown): string {
  const fields = fieldsOf(record);
  const fromData = normalizeChatText(fields.resultData);
  if (fromData) return fromData;
  for (const key of CHAT_KEYS) {
    const text = normalizeChatText(fields[key]);
    if (text) return text;
  }
  return '';
}
