import { invoke } from '../../shell';

// Front-end records go into the native log files under a target per module. Payloads are
// written as JSON with anything credential-like blanked, and cut to a bounded size; logging
// never fails its caller.

export type LogLevel = 'trace' | 'debug' | 'info' | 'warn' | 'error';

export const MAX_PAYLOAD_CHARS = 50_000;
const SECRET_KEY = /authorization|token|password|secret|credential/i;

// A copy of the value as JSON would see it, with every credential-like key's value replaced.
// A cycle fails the way JSON text would fail on it.
function redacted(value: unknown, ancestors: object[]): unknown {
  if (value === null || typeof value !== 'object') return value;
  const withJson = value as { toJSON?: () => unknown };
  if (typeof withJson.toJSON === 'function') return redacted(withJson.toJSON(), ancestors);
  if (ancestors.includes(value)) throw new TypeError('Converting circular structure to JSON');
  ancestors.push(value);
  try {
    if (Array.isArray(value)) return value.map((item) => redacted(item, ancestors));
    if (value instanceof Error) return { name: value.name, message: value.message };
    const copy: Record<string, unknown> = {};
    for (const [key, field] of Object.entries(value)) {
      copy[key] = SECRET_KEY.test(key) ? '[REDACTED]' : redacted(field, ancestors);
    }
    return copy;
  } finally {
    ancestors.pop();
  }
}

export function logMessage(message: string, payload?: unknown): string {
  if (payload === undefined || payload === null) return message;
  let text: string | undefined;
  try {
    text = JSON.stringify(redacted(payload, []));
  } catch (error) {
    return `${message} [payload stringify failed: ${error instanceof Error ? error.message : String(error)}]`;
  }
  if (text === undefined) return message;
  if (text.length > MAX_PAYLOAD_CHARS) text = `${text.slice(0, MAX_PAYLOAD_CHARS)}...[TRUNCATED]`;
  return `${message} ${text}`;
}

async function write(level: LogLevel, message: string, payload?: unknown, target = 'frontend'): Promise<void> {
  try {
    await invoke('app_log', { level, message: logMessage(message, payload), target });
  } catch (failure) {
    const line = `[${target}] ${message}`;
    if (level === 'error') console.error(line, payload, failure);
    else console.log(line, payload, failure);
  }
}

export const frontendLog = {
  trace: (message: string, payload?: unknown, target?: string) => write('trace', message, payload, target),
  debug: (message: string, payload?: unknown, target?: string) => write('debug', message, payload, target),
  info: (message: string, payload?: unknown, target?: string) => write('info', message, payload, target),
  warn: (message: string, payload?: unknown, target?: string) => write('warn', message, payload, target),
  error: (message: string, payload?: unknown, target?: string) => write('error', message, payload, target),
};
