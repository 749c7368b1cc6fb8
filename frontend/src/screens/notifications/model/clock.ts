// Time as the notification hooks see it. Tests hand in a clock they advance by hand and a
// seeded random source, so every delay can be checked without waiting.

export type TimerHandle = unknown;

export interface Clock {
  now(): number;
  setTimeout(run: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
};

/** A number in [0, 1). */
export type RandomSource = () => number;
