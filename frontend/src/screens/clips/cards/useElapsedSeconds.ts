import { useEffect, useState } from 'react';

// The seconds a card's timer shows for a running task: whole seconds since the task started, plus
// one, so a task that has just begun reads "1s". The count goes up every second while a task runs.

export const TICK_MS = 1000;

/** Whole seconds from `startedAt` to `now` plus one; never below 1 (a clock set back shows 1). */
export const elapsedSeconds = (startedAt: number, now: number) => Math.max(1, Math.floor((now - startedAt) / TICK_MS) + 1);

/** The running count for a task that started at `startedAt` (milliseconds), or null without a task. */
export function useElapsedSeconds(startedAt: number | null): number | null {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (startedAt === null) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [startedAt]);
  return startedAt === null ? null : elapsedSeconds(startedAt, now);
}
