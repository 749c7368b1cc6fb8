import type { Clock, RandomSource, TimerHandle } from '../model/clock';

export interface PollingOptions {
  clock: Clock;
  random: RandomSource;
  /** The wait before the next reload, from the count of failures in a row. */
  delay(failures: number, visible: boolean, random: RandomSource): number;
  /** On focus, or when the page is shown again, reload at once if the last success is this old. */
  staleAfterMs: number;
  /** Rejects on failure (the reload logs it). */
  refresh(): Promise<unknown>;
}

export interface PollingLoop {
  stop(): void;
}

const isVisible = () => document.visibilityState !== 'hidden';

// Reloads on a timer that backs off after failures, and at once when the user comes back to a
// window whose data is stale. Only one reload runs at a time; stopping clears every timer and
// listener, and a reload that answers after the stop schedules nothing.
export function startPolling(options: PollingOptions): PollingLoop {
  const { clock, random, delay, staleAfterMs, refresh } = options;
  let failures = 0;
  let lastSuccess = clock.now();
  let timer: TimerHandle = null;
  let running = false;
  let stopped = false;

  const clear = () => {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  };

  const schedule = () => {
    clear();
    if (!stopped && !running) timer = clock.setTimeout(() => void run(), delay(failures, isVisible(), random));
  };

  const run = async () => {
    if (running || stopped) return;
    clear();
    running = true;
    try {
      await refresh();
      failures = 0;
      lastSuccess = clock.now();
    } catch {
      failures += 1;
    } finally {
      running = false;
    }
    schedule();
  };

  const runIfStale = () => {
    if (clock.now() - lastSuccess >= staleAfterMs) void run();
  };

  const onFocus = () => runIfStale();
  const onVisibility = () => {
    schedule();
    if (isVisible()) runIfStale();
  };

  window.addEventListener('focus', onFocus);
  document.addEventListener('visibilitychange', onVisibility);
  schedule();

  return {
    stop() {
      stopped = true;
      clear();
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    },
  };
}
