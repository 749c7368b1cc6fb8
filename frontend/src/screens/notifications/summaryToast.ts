import type { TFunction } from 'i18next';
import { toast } from 'sonner';

export const SUMMARY_TOAST_ID = 'quorvel-notification-summary';

// One summary at a time: a newer count replaces the toast on screen.
export function showSummaryToast(t: TFunction, count: number, onView: () => void): void {
  toast(t(count === 1 ? 'notification.toast.summaryOne' : 'notification.toast.summary', { count }), {
    id: SUMMARY_TOAST_ID,
    duration: 10_000,
    position: 'bottom-right',
    action: { label: t('notification.toast.view'), onClick: onView },
  });
}
