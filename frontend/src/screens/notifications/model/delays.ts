import type { RandomSource } from './clock';

const SECOND = 1000;

// Retries spread out by ±15 % so that many clients failing together do not come back together.
function jitter(ms: number, random: RandomSource): number {
  return Math.round(ms * (0.85 + 0.3 * random()));
}

// Announcements: every 3 minutes while the window is seen (12 hidden); after failures 1, 2, 4,
// 8 then 15 minutes, seen or not.
export function announcementPollDelay(failures: number, visible: boolean, random: RandomSource): number {
  if (failures <= 0) return (visible ? 180 : 720) * SECOND;
  return jitter(Math.min(900, 60 * 2 ** Math.min(failures - 1, 4)) * SECOND, random);
}

// Notifications only poll while the live stream is down: every 30 minutes while the window is
// seen (2 hours hidden); after failures the same base doubled up to twice, never above 2 hours.
export function notificationPollDelay(failures: number, visible: boolean, random: RandomSource): number {
  const base = visible ? 1800 : 7200;
  if (failures <= 0) return base * SECOND;
  return jitter(Math.min(7200, base * 2 ** Math.min(failures - 1, 2)) * SECOND, random);
}

/** A refresh on focus happens only when the last good answer is at least this old. */
export const ANNOUNCEMENT_STALE_MS = 45 * SECOND;
export const NOTIFICATION_STALE_MS = 600 * SECOND;
