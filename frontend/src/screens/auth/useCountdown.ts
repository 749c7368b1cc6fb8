import { useCallback, useEffect, useRef, useState } from 'react';

// Seconds left before something may be done again, counting down one step per second.
export function useCountdown(): { seconds: number; start(from: number): void; stop(): void } {
  const [seconds, setSeconds] = useState(0);
  const timer = useRef<number | undefined>(undefined);

  const clear = useCallback(() => {
    window.clearInterval(timer.current);
    timer.current = undefined;
  }, []);

  const stop = useCallback(() => {
    clear();
    setSeconds(0);
  }, [clear]);

  const start = useCallback(
    (from: number) => {
      clear();
      setSeconds(from);
      timer.current = window.setInterval(() => setSeconds((left) => Math.max(0, left - 1)), 1000);
    },
    [clear],
  );

  useEffect(() => {
    if (seconds === 0) clear();
  }, [seconds, clear]);
  useEffect(() => clear, [clear]);

  return { seconds, start, stop };
}
