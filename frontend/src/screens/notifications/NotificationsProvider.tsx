import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useQuorvelAuth } from '../auth';
import { NotificationsContext, type HistoryTab, type NotificationsValue } from './context';
import { MessageQueue } from './data/messageQueue';
import { startNotificationStream, type NotificationStream } from './data/notificationStream';
import { startPolling } from './data/pollingLoop';
import { announcementSource, notificationSource } from './data/sources';
import { browserAnnouncedStorage, takeUnannounced } from './model/announced';
import { createNotificationBatcher } from './model/batcher';
import { systemClock, type Clock, type RandomSource } from './model/clock';
import { ANNOUNCEMENT_STALE_MS, announcementPollDelay, NOTIFICATION_STALE_MS, notificationPollDelay } from './model/delays';
import { requestLanguage, type MessageRecord } from './model/records';
import { NotificationCenter } from './NotificationCenter';
import { showSummaryToast } from './summaryToast';

export interface NotificationsProviderProps {
  children?: ReactNode;
  /** Timers and the present time; tests pass a clock they drive. */
  clock?: Clock;
  /** The jitter of retry delays; tests pass a seeded one. */
  random?: RandomSource;
}

// The unread announcements and notifications of the signed-in user, for the main window only:
// announcements are polled; notifications come through the native live stream, with polling
// only while the stream is down. Everything stops when the user signs out or the window goes.
export function NotificationsProvider({ children, clock = systemClock, random = Math.random }: NotificationsProviderProps) {
  const { t } = useTranslation();
  const { isAuthenticated, uiLanguage } = useQuorvelAuth();
  const lang = requestLanguage(uiLanguage);
  const [queues] = useState(() => ({
    announcements: new MessageQueue('announcements', announcementSource),
    notifications: new MessageQueue('notifications', notificationSource),
  }));
  const announcements = useSyncExternalStore(queues.announcements.subscribe, queues.announcements.getSnapshot);
  const notifications = useSyncExternalStore(queues.notifications.subscribe, queues.notifications.getSnapshot);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [historyTab, setHistoryTab] = useState<HistoryTab>('announcements');
  const [connected, setConnected] = useState(false);

  // Long-lived callbacks read the latest values through refs, so language changes do not
  // restart the stream.
  const langRef = useRef(lang);
  langRef.current = lang;
  const tRef = useRef(t);
  tRef.current = t;
  const clockRef = useRef(clock);
  clockRef.current = clock;
  const randomRef = useRef(random);
  randomRef.current = random;

  const openHistory = useCallback((tab: HistoryTab) => {
    setHistoryTab(tab);
    setHistoryOpen(true);
  }, []);
  const closeHistory = useCallback(() => setHistoryOpen(false), []);
  // A batch is told once: what an earlier load or window already announced is not counted again.
  const summary = useCallback(
    (records: readonly MessageRecord[]) => {
      const count = takeUnannounced(
        browserAnnouncedStorage(),
        records.map((record) => record.id),
      ).length;
      if (count > 0) showSummaryToast(tRef.current, count, () => openHistory('notifications'));
    },
    [openHistory],
  );

  // Signing out forgets both queues and closes the centre on its first tab.
  useEffect(() => {
    if (isAuthenticated) return;
    queues.announcements.reset();
    queues.notifications.reset();
    setHistoryOpen(false);
    setHistoryTab('announcements');
  }, [isAuthenticated, queues]);

  // Announcements: one load per sign-in and language, then the polling timer.
  useEffect(() => {
    if (!isAuthenticated) return;
    void queues.announcements.bootstrap(lang);
    const loop = startPolling({
      clock: clockRef.current,
      random: () => randomRef.current(),
      delay: announcementPollDelay,
      staleAfterMs: ANNOUNCEMENT_STALE_MS,
      refresh: () => queues.announcements.refreshSilently(langRef.current),
    });
    return () => loop.stop();
  }, [isAuthenticated, lang, queues]);

  // Notifications: the first load (its count as a summary), then the live stream with the
  // batcher that turns bursts of announced ids into one reload.
  const streamLang = useRef<string | null>(null);
  useEffect(() => {
    if (!isAuthenticated) return;
    let disposed = false;
    let stream: NotificationStream | null = null;
    const refreshAndTell = async () => {
      const fresh = await queues.notifications.refreshSilently(langRef.current);
      if (!disposed) summary(fresh);
    };
    const batcher = createNotificationBatcher(clockRef.current, () => refreshAndTell());
    streamLang.current = langRef.current;
    void (async () => {
      await queues.notifications.bootstrap(langRef.current);
      if (disposed) return;
      summary(queues.notifications.getSnapshot().queue);
      stream = startNotificationStream({
        onNotification: (id) => batcher.push(id),
        onConnected: (value) => {
          if (!disposed) setConnected(value);
        },
        onReconnect: () => void refreshAndTell().catch(() => undefined),
      });
    })();
    return () => {
      disposed = true;
      batcher.dispose();
      stream?.stop();
      streamLang.current = null;
      setConnected(false);
    };
  }, [isAuthenticated, queues, summary]);

  // A new interface language reloads the notifications in it (without a summary).
  useEffect(() => {
    if (!isAuthenticated || streamLang.current === null || streamLang.current === lang) return;
    streamLang.current = lang;
    void queues.notifications.bootstrap(lang);
  }, [isAuthenticated, lang, queues]);

  // Polling stands in for the stream while it is not connected.
  useEffect(() => {
    if (!isAuthenticated || connected) return;
    const loop = startPolling({
      clock: clockRef.current,
      random: () => randomRef.current(),
      delay: notificationPollDelay,
      staleAfterMs: NOTIFICATION_STALE_MS,
      refresh: async () => {
        const fresh = await queues.notifications.refreshSilently(langRef.current);
        summary(fresh);
      },
    });
    return () => loop.stop();
  }, [isAuthenticated, connected, queues, summary]);

  const value = useMemo<NotificationsValue>(
    () => ({
      announcements,
      notifications,
      queues,
      lang,
      historyOpen,
      historyTab,
      openHistory,
      closeHistory,
      setHistoryTab,
      clock,
    }),
    [announcements, notifications, queues, lang, historyOpen, historyTab, openHistory, closeHistory, clock],
  );

  return (
    <NotificationsContext.Provider value={value}>
      {children}
      {isAuthenticated && <NotificationCenter />}
    </NotificationsContext.Provider>
  );
}
