// What the main window mounts of the announcements and notifications.
export { NotificationsProvider, type NotificationsProviderProps } from './NotificationsProvider';
export { NotificationBell, type NotificationBellProps } from './NotificationBell';
export { useNotifications, type HistoryTab, type NotificationsValue } from './context';
