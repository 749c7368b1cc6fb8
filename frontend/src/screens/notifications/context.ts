import { createContext, useContext } from 'react';
import type { MessageQueue, QueueState } from './data/messageQueue';
import type { Clock } from './model/clock';
import type { MessageKind } from './model/records';

export type HistoryTab = MessageKind;

export interface NotificationsValue {
  announcements: QueueState;
  notifications: QueueState;
  queues: Record<MessageKind, MessageQueue>;
  /** The language the cloud is asked to write in. */
  lang: string;
  historyOpen: boolean;
  historyTab: HistoryTab;
  openHistory(tab: HistoryTab): void;
  closeHistory(): void;
  setHistoryTab(tab: HistoryTab): void;
  clock: Clock;
}

export const NotificationsContext = createContext<NotificationsValue | null>(null);

export function useNotifications(): NotificationsValue {
  const value = useContext(NotificationsContext);
  if (!value) throw new Error('useNotifications must be used within NotificationsProvider');
  return value;
}
