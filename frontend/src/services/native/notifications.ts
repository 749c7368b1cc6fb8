import { invoke } from '../../shell';

// Announcements the cloud publishes to signed-in users. The answers are passed through as the
// cloud sent them: a list, or a page whose `rows` holds it (the history also carries `total`).

export interface AnnouncementListArgs {
  client: string;
  lang: string;
  pageNum?: number;
  pageSize?: number;
}

export const announcementApi = {
  listUnread: ({ client, lang, pageNum = 1, pageSize = 50 }: AnnouncementListArgs) =>
    invoke<unknown>('quorvel_announcement_list_unread', { client, lang, pageNum, pageSize }),
  listHistory: ({ client, lang, pageNum = 1, pageSize = 50 }: AnnouncementListArgs) =>
    invoke<unknown>('quorvel_announcement_list_history', { client, lang, pageNum, pageSize }),
  markRead: (id: string, client: string, lang: string) => invoke<unknown>('quorvel_announcement_mark_read', { id, client, lang }),
};
