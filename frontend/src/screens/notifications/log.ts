import { errorText } from '../../lib/errorText';
import { frontendLog } from '../../services/native';

export const NOTIFICATIONS_LOG_TARGET = 'frontend.notifications';

// Failures here never reach the user (the queues keep what they had); they go to the log.
export function logFailure(what: string, error: unknown, extra?: Record<string, unknown>): void {
  void frontendLog.error(`${what} failed`, { ...extra, error: errorText(error) }, NOTIFICATIONS_LOG_TARGET);
}
