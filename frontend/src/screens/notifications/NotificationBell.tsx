import { Bell } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../ui';
import { useNotifications } from './context';

export const BELL_RING_MS = 900;

export interface NotificationBellProps {
  className?: string;
}

// The header's bell: a red dot while anything is unread, a short ring when a reload brings new
// records, and a click opens the centre on the announcements.
export function NotificationBell({ className }: NotificationBellProps) {
  const { t } = useTranslation('translation', { keyPrefix: 'notification.bell' });
  const { announcements, notifications, openHistory, clock } = useNotifications();
  const unread = announcements.queue.length > 0 || notifications.queue.length > 0;
  const [ringing, setRinging] = useState(false);
  const descriptionId = useId();

  const tokens = useRef({ a: 0, n: 0 });
  const a = announcements.newArrivalToken;
  const n = notifications.newArrivalToken;
  useEffect(() => {
    const rose = (a > tokens.current.a && a > 0) || (n > tokens.current.n && n > 0);
    tokens.current = { a, n };
    if (!rose) return;
    setRinging(true);
    const timer = clock.setTimeout(() => setRinging(false), BELL_RING_MS);
    return () => clock.clearTimeout(timer);
  }, [a, n, clock]);

  return (
    <button
      type="button"
      aria-label={t('label')}
      aria-describedby={unread ? descriptionId : undefined}
      title={t('label')}
      data-ringing={ringing || undefined}
      onClick={() => openHistory('announcements')}
      className={cn(
        'relative inline-flex size-8 shrink-0 items-center justify-center rounded-full text-foreground hover:bg-muted',
        focusRing,
        className,
      )}
    >
      <Bell aria-hidden className={cn('size-4', ringing && 'animate-bounce motion-reduce:animate-none')} />
      {unread && (
        <>
          <span
            aria-hidden
            data-testid="notification-unread-dot"
            className="absolute top-1 right-1 size-2 rounded-full bg-destructive ring-2 ring-card"
          />
          <span id={descriptionId} className="sr-only">
            {t('unread')}
          </span>
        </>
      )}
    </button>
  );
}
