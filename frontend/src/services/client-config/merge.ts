// Configuration items in the asked language completed from the region's own language: the
// cloud keeps some fields (and some whole items) only in the language the region started with.

export interface ConfigItem {
  code?: string;
  subtitle?: string | null;
  description?: string | null;
  value?: unknown;
  extra?: unknown;
  [field: string]: unknown;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A JSON object, or the JSON text of one; anything else (arrays included) is not.
function asObject(value: unknown): Record<string, unknown> | null {
  if (isPlainObject(value)) return value;
  if (typeof value !== 'string') return null;
  try {
    const parsed: unknown = JSON.parse(value);
    return isPlainObject(parsed) ? parsed : null;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: a configuration value that is not a JSON object is merged as a plain value
    return null;
  }
}

function mergeValue(own: unknown, fallback: unknown): unknown {
  const ownObject = asObject(own);
  const fallbackObject = asObject(fallback);
  if (ownObject && fallbackObject) return { ...fallbackObject, ...ownObject };
  return own ?? fallback;
}

function codeOf(item: ConfigItem): string | undefined {
  return typeof item.code === 'string' || typeof item.code === 'number' ? String(item.code) : undefined;
}

export function mergeConfigItems(asked: readonly ConfigItem[], fallback: readonly ConfigItem[]): ConfigItem[] {
  const fallbackByCode = new Map<string, ConfigItem>();
  for (const item of fallback) {
    const code = codeOf(item);
    if (code !== undefined && !fallbackByCode.has(code)) fallbackByCode.set(code, item);
  }
  const askedCodes = new Set<string>();
  const merged = asked.map((item) => {
    const code = codeOf(item);
    if (code !== undefined) askedCodes.add(code);
    const other = code === undefined ? undefined : fallbackByCode.get(code);
    if (!other) return item;
    return {
      ...other,
      ...item,
      subtitle: item.subtitle ?? other.subtitle,
      description: item.description ?? other.description,
      value: mergeValue(item.value, other.value),
      extra: mergeValue(item.extra, other.extra),
    };
  });
  const onlyInFallback = fallback.filter((item) => {
    const code = codeOf(item);
    return code === undefined || !askedCodes.has(code);
  });
  return [...merged, ...onlyInFallback];
}
