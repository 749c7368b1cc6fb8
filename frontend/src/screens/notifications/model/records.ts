// What the cloud sends about announcements and notifications, reduced to what the screens use.

export type MessageKind = 'announcements' | 'notifications';

export interface MessageRecord {
  id: string;
  title: string;
  /** Plain text; line breaks are kept when shown. */
  content: string;
  /** The language the cloud wrote the record in, passed back when it is marked read. */
  lang: string | null;
}

export interface HistoryPage {
  rows: MessageRecord[];
  total: number;
}

const ID_TEXT = /^[1-9]\d{0,18}$/;

// A record id as the cloud's 64-bit key: a text of 1 to 19 digits without a leading zero, or a
// whole number written in decimal. Anything else cannot be marked read and is dropped.
export function recordIdOf(value: unknown): string | null {
  if (typeof value === 'number') return Number.isSafeInteger(value) && value > 0 ? recordIdOf(String(value)) : null;
  return typeof value === 'string' && ID_TEXT.test(value) ? value : null;
}

// The live stream relays every id as text; a number here did not come from the relay.
export function notificationEventIdOf(payload: unknown): string | null {
  if (payload === null || typeof payload !== 'object') return null;
  const id = (payload as { notificationId?: unknown }).notificationId;
  return typeof id === 'string' && ID_TEXT.test(id) ? id : null;
}

export interface StreamStatus {
  generation: number;
  connected: boolean;
}

export function streamStatusOf(payload: unknown): StreamStatus | null {
  if (payload === null || typeof payload !== 'object') return null;
  const { generation, connected } = payload as { generation?: unknown; connected?: unknown };
  if (typeof generation !== 'number' || !Number.isSafeInteger(generation) || generation <= 0) return null;
  if (typeof connected !== 'boolean') return null;
  return { generation, connected };
}

function rowsOf(answer: unknown): unknown[] {
  if (Array.isArray(answer)) return answer;
  const rows = answer !== null && typeof answer === 'object' ? (answer as { rows?: unknown }).rows : undefined;
  return Array.isArray(rows) ? rows : [];
}

// Records without a usable id or a non-blank title are dropped.
export function messageRecordsOf(answer: unknown): MessageRecord[] {
  const records: MessageRecord[] = [];
  for (const row of rowsOf(answer)) {
    if (row === null || typeof row !== 'object') continue;
    const item = row as Record<string, unknown>;
    const id = recordIdOf(item.announcementId);
    if (id === null || typeof item.title !== 'string' || item.title.trim() === '') continue;
    records.push({
      id,
      title: item.title,
      content: typeof item.content === 'string' ? item.content : '',
      lang: typeof item.lang === 'string' && item.lang.trim() !== '' ? item.lang : null,
    });
  }
  return records;
}

export function historyPageOf(answer: unknown): HistoryPage {
  const total = answer !== null && typeof answer === 'object' ? (answer as { total?: unknown }).total : undefined;
  const count = typeof total === 'number' || (typeof total === 'string' && total.trim() !== '') ? Number(total) : Number.NaN;
  const rows = messageRecordsOf(answer);
  return { rows, total: Number.isFinite(count) ? count : rows.length };
}

// The cloud writes in Chinese or American English.
export function requestLanguage(uiLanguage: string): 'en-US' | 'zh-CN' {
  return uiLanguage.toLowerCase().startsWith('en') ? 'en-US' : 'zh-CN';
}
