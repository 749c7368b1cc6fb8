import { invoke } from '../../shell';

// Notifications of the signed-in account, and the live stream that announces new ones.

// The desktop client's kind, as the cloud knows it; every notification and announcement call
// carries it.
export const notificationClient = 'desktop';

export interface NotificationItem {
  announcementId?: string;
  title: string;
  [field: string]: unknown;
}

export interface NotificationHistory {
  rows: NotificationItem[];
  total: number;
}

// The cloud answers with a list, or with a page whose `rows` holds it.
function rowsOf(answer: unknown): unknown[] {
  if (Array.isArray(answer)) return answer;
  const rows = answer !== null && typeof answer === 'object' ? (answer as { rows?: unknown }).rows : undefined;
  return Array.isArray(rows) ? rows : [];
}

// Items without a title cannot be shown; ids are kept as text whatever the cloud sent.
function listable(answer: unknown): NotificationItem[] {
  const items: NotificationItem[] = [];
  for (const row of rowsOf(answer)) {
    if (row === null || typeof row !== 'object') continue;
    const item = row as Record<string, unknown>;
    if (typeof item.title !== 'string' || item.title.trim() === '') continue;
    const id = item.announcementId;
    items.push({ ...item, title: item.title, announcementId: id === undefined || id === null ? undefined : String(id) });
  }
  return items;
}

export const notificationCenter = {
  listUnread: async (lang: string, pageNum = 1, pageSize = 50) =>
    listable(await invoke<unknown>('quorvel_notification_list_unread', { client: notificationClient, lang, pageNum, pageSize })),
  markRead: (id: string, lang: string) => invoke<unknown>('quorvel_notification_mark_read', { id, client: notificationClient, lang }),
  listHistory: async (lang: string, pageNum = 1, pageSize = 50): Promise<NotificationHistory> => {
    const answer = await invoke<unknown>('quorvel_notification_list_history', {
      client: notificationClient,
      lang,
      pageNum,
      pageSize,
    });
    const total = answer !== null && typeof answer === 'object' ? (answer as { total?: unknown }).total : undefined;
    const count = typeof total === 'number' || (typeof total === 'string' && total.trim()) ? Number(total) : Number.NaN;
    return { rows: listable(answer), total: Number.isFinite(count) ? count : 0 };
  },
  startStream: () => invoke<number>('quorvel_notification_stream_start'),
  stopStream: (generation: number) => invoke<null>('quorvel_notification_stream_stop', { generation }),
};
