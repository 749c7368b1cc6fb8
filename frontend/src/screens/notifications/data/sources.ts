import { announcementApi } from '../../../services/native';
import { notificationCenter, notificationClient } from '../../../services/projects';
import { historyPageOf, messageRecordsOf, type HistoryPage, type MessageKind, type MessageRecord } from '../model/records';

export const PAGE_SIZE = 50;

// The three cloud calls each kind of message offers, with answers reduced to records.
export interface MessageSource {
  listUnread(lang: string, pageSize?: number): Promise<MessageRecord[]>;
  listHistory(lang: string, pageNum?: number): Promise<HistoryPage>;
  markRead(id: string, lang: string): Promise<unknown>;
}

export const announcementSource: MessageSource = {
  listUnread: async (lang, pageSize = PAGE_SIZE) =>
    messageRecordsOf(await announcementApi.listUnread({ client: notificationClient, lang, pageNum: 1, pageSize })),
  listHistory: async (lang, pageNum = 1) =>
    historyPageOf(await announcementApi.listHistory({ client: notificationClient, lang, pageNum, pageSize: PAGE_SIZE })),
  markRead: (id, lang) => announcementApi.markRead(id, notificationClient, lang),
};

export const notificationSource: MessageSource = {
  listUnread: async (lang, pageSize = PAGE_SIZE) => messageRecordsOf(await notificationCenter.listUnread(lang, 1, pageSize)),
  listHistory: async (lang, pageNum = 1) => {
    const page = await notificationCenter.listHistory(lang, pageNum, PAGE_SIZE);
    return { rows: messageRecordsOf(page.rows), total: page.total };
  },
  markRead: (id, lang) => notificationCenter.markRead(id, lang),
};

export const sources: Record<MessageKind, MessageSource> = {
  announcements: announcementSource,
  notifications: notificationSource,
};
