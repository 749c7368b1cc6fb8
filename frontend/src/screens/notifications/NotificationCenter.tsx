import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui';
import { useNotifications, type HistoryTab } from './context';
import { HistoryPanel } from './HistoryPanel';

// The centre behind the bell: announcements and notifications, each tab loading its history
// when it becomes active.
export function NotificationCenter() {
  const { t } = useTranslation('translation', { keyPrefix: 'notification.center' });
  const { historyOpen, historyTab, closeHistory, setHistoryTab, notifications } = useNotifications();
  const unreadNotifications = notifications.queue.length > 0;
  const unreadId = useId();
  return (
    <Dialog open={historyOpen} onOpenChange={(open) => !open && closeHistory()}>
      <DialogContent closeLabel={t('close')} className="w-[min(44rem,calc(100vw-2rem))]">
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription className="sr-only">{t('description')}</DialogDescription>
        </DialogHeader>
        <Tabs value={historyTab} onValueChange={(tab) => setHistoryTab(tab as HistoryTab)}>
          <TabsList>
            <TabsTrigger value="announcements">{t('announcements')}</TabsTrigger>
            <TabsTrigger value="notifications" aria-describedby={unreadNotifications ? unreadId : undefined}>
              {t('notifications')}
              {unreadNotifications && (
                <span aria-hidden data-testid="notification-tab-dot" className="size-2 rounded-full bg-destructive" />
              )}
            </TabsTrigger>
          </TabsList>
          <span id={unreadId} hidden>
            {t('unreadNotifications')}
          </span>
          <TabsContent value="announcements">
            <HistoryPanel kind="announcements" />
          </TabsContent>
          <TabsContent value="notifications">
            <HistoryPanel kind="notifications" />
          </TabsContent>
        </Tabs>
      </DialogContent>
    </Dialog>
  );
}
