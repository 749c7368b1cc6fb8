import { ArrowLeft } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { Button, cn, focusRing, Spinner } from '../../ui';
import { useNotifications } from './context';
import { PAGE_SIZE, sources } from './data/sources';
import { logFailure } from './log';
import type { MessageKind, MessageRecord } from './model/records';

interface PanelTexts {
  loading: string;
  empty: string;
  markFailed: string;
  markAllFailed: string;
}

const TEXTS: Record<MessageKind, PanelTexts> = {
  announcements: {
    loading: 'loadingAnnouncements',
    empty: 'emptyAnnouncements',
    markFailed: 'markAnnouncementFailed',
    markAllFailed: 'markAllAnnouncementsFailed',
  },
  notifications: {
    loading: 'loadingNotifications',
    empty: 'emptyNotifications',
    markFailed: 'markNotificationFailed',
    markAllFailed: 'markAllNotificationsFailed',
  },
};

// One tab of the centre: the first history page with each record marked read or unread.
// Announcements open in a detail view; notifications expand in place. Opening an unread record
// marks it read. Contents are plain text, never markup.
export function HistoryPanel({ kind }: { kind: MessageKind }) {
  const { t } = useTranslation('translation', { keyPrefix: 'notification.center' });
  const texts = TEXTS[kind];
  const { queues, lang } = useNotifications();
  const queue = queues[kind];
  const source = sources[kind];
  const [rows, setRows] = useState<MessageRecord[]>([]);
  const [unreadIds, setUnreadIds] = useState<ReadonlySet<string>>(new Set());
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [markingAll, setMarkingAll] = useState(false);
  const [opened, setOpened] = useState<MessageRecord | null>(null);
  const [expanded, setExpanded] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    const [history, unread] = await Promise.allSettled([source.listHistory(lang, 1), source.listUnread(lang)]);
    if (!mounted.current) return;
    if (history.status === 'rejected') logFailure(`${kind} history`, history.reason);
    if (unread.status === 'rejected') logFailure(`${kind} unread list`, unread.reason);
    setRows(history.status === 'fulfilled' ? history.value.rows : []);
    const unreadRecords = unread.status === 'fulfilled' ? unread.value : queue.getSnapshot().queue;
    setUnreadIds(new Set(unreadRecords.map((r) => r.id)));
  }, [kind, lang, queue, source]);

  useEffect(() => {
    setLoading(true);
    void load().finally(() => mounted.current && setLoading(false));
  }, [load]);

  const reload = async () => {
    setRefreshing(true);
    await load();
    if (mounted.current) setRefreshing(false);
  };

  const markRead = async (record: MessageRecord) => {
    try {
      await queue.markReadFromHistory(record, lang);
      if (!mounted.current) return;
      setUnreadIds((ids) => {
        const next = new Set(ids);
        next.delete(record.id);
        return next;
      });
    } catch (error) {
      logFailure(`${kind} mark read`, error, { id: record.id });
      toast.error(t(texts.markFailed));
    }
  };

  // Pages through the unread list, marking each page read at once, until a short or empty page.
  const markAll = async () => {
    setMarkingAll(true);
    const marked = new Set<string>();
    try {
      for (;;) {
        const page = await source.listUnread(lang, PAGE_SIZE);
        // A page of records already marked in this run means the cloud has not caught up: stop.
        if (page.length === 0 || page.every((r) => marked.has(r.id))) break;
        await Promise.all(page.map((r) => source.markRead(r.id, r.lang ?? lang)));
        for (const r of page) marked.add(r.id);
        queue.drop(page.map((r) => r.id));
        if (page.length < PAGE_SIZE) break;
      }
    } catch (error) {
      logFailure(`${kind} mark all read`, error);
      toast.error(t(texts.markAllFailed));
    }
    if (!mounted.current) return;
    setMarkingAll(false);
    await reload();
  };

  if (kind === 'announcements' && opened) {
    return (
      <article className="flex flex-col gap-3" aria-labelledby="announcement-detail-title">
        <Button variant="ghost" size="sm" className="self-start" onClick={() => setOpened(null)}>
          <ArrowLeft aria-hidden />
          {t('back')}
        </Button>
        <h3 id="announcement-detail-title" className="text-base font-semibold break-words">
          {opened.title}
        </h3>
        <p className="text-sm break-words whitespace-pre-wrap">{opened.content}</p>
      </article>
    );
  }

  const open = (record: MessageRecord) => {
    const unread = unreadIds.has(record.id);
    if (kind === 'announcements') setOpened(record);
    else {
      const opening = expanded !== record.id;
      setExpanded(opening ? record.id : null);
      if (!opening) return;
    }
    if (unread) void markRead(record);
  };

  return (
    <div className="flex flex-col gap-3">
      <div className="flex justify-end gap-2">
        <Button variant="outline" size="sm" disabled={refreshing || loading} onClick={() => void reload()}>
          {refreshing ? t('refreshing') : t('refresh')}
        </Button>
        <Button size="sm" disabled={markingAll || unreadIds.size === 0} onClick={() => void markAll()}>
          {markingAll ? t('markingAll') : t('markAll')}
        </Button>
      </div>
      {loading ? (
        <p className="flex items-center gap-2 py-6 text-sm text-muted-foreground" role="status">
          <Spinner />
          {t(texts.loading)}
        </p>
      ) : rows.length === 0 ? (
        <p className="py-6 text-center text-sm text-muted-foreground">{t(texts.empty)}</p>
      ) : (
        <ul className="flex max-h-[60vh] flex-col gap-1 overflow-y-auto">
          {rows.map((record) => {
            const unread = unreadIds.has(record.id);
            const isExpanded = kind === 'notifications' && expanded === record.id;
            return (
              <li key={record.id} className="rounded-md border">
                <button
                  type="button"
                  aria-expanded={kind === 'notifications' ? isExpanded : undefined}
                  onClick={() => open(record)}
                  className={cn('flex w-full items-center gap-2 rounded-md px-3 py-2 text-left text-sm hover:bg-muted', focusRing)}
                >
                  <span className={cn('min-w-0 flex-1 truncate', unread && 'font-semibold')}>{record.title}</span>
                  <span
                    className={cn(
                      'shrink-0 rounded px-1.5 text-xs',
                      unread ? 'border border-destructive text-destructive' : 'bg-muted text-muted-foreground',
                    )}
                  >
                    {unread ? t('unread') : t('read')}
                  </span>
                </button>
                {isExpanded && (
                  <p className="border-t px-3 py-2 text-sm break-words whitespace-pre-wrap text-muted-foreground">{record.content}</p>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
