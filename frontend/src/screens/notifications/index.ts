// What the main window mounts of the announcements and notifications.
import './language'; // the family's texts, before anything of it is evaluated

export { NotificationsProvider, type NotificationsProviderProps } from './NotificationsProvider';
export { NotificationBell, type NotificationBellProps } from './NotificationBell';
export { useNotifications, type HistoryTab, type NotificationsValue } from './context';
