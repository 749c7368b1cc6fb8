import { useCallback, useEffect, useRef, useState } from 'react';
import { memberApi } from '../../services/native';
import { readBalanceSummary } from './credits';

export const FIRST_READ_MS = 10_000;
export const SLOW_READ_MS = 60_000;
export const FAST_READ_MS = 10_000;
export const FAST_MODE_MS = 300_000;

// The credit balance while the recharge window is open: first read after 10 s, then every
// minute; in fast mode (a payment may be under way elsewhere) every 10 s for five minutes.
// Failed reads keep the last balance.
export function useBalanceRefresher() {
  const [credits, setCredits] = useState<number | null>(null);
  const fastUntil = useRef(0);
  const timer = useRef<number | undefined>(undefined);
  const live = useRef(true);

  const read = useCallback(async () => {
    try {
      const summary = readBalanceSummary(await memberApi.getBalance());
      if (live.current) setCredits(summary.credits);
    } catch {
      // The next turn tries again.
    }
  }, []);

  const schedule = useCallback(
    (delay: number) => {
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => {
        void read();
        schedule(Date.now() < fastUntil.current ? FAST_READ_MS : SLOW_READ_MS);
      }, delay);
    },
    [read],
  );

  useEffect(() => {
    live.current = true;
    schedule(FIRST_READ_MS);
    return () => {
      live.current = false;
      window.clearTimeout(timer.current);
    };
  }, [schedule]);

  const enterFastMode = useCallback(() => {
    fastUntil.current = Date.now() + FAST_MODE_MS;
    schedule(FAST_READ_MS);
  }, [schedule]);

  return { credits, refresh: read, enterFastMode };
}
