// The percent shown while an episode merges. Each episode owns a slice of 0–95; within it the
// percent creeps towards a cap a little below the slice's end while media commands run, and
// jumps to the end when the episode is done.

export const PROGRESS_STEP_MS = 1200;

export interface EpisodeProgressRange {
  start: number;
  cap: number;
  finish: number;
}

/** The slice of episode `index` (0-based) of `total`. */
export function episodeProgressRange(index: number, total: number): EpisodeProgressRange {
  const count = Math.max(1, total);
  const end = Math.max(1, Math.round(((index + 1) / count) * 95));
  const start = Math.min(end, Math.max(2, Math.round((index / count) * 95)));
  return { start, cap: Math.max(start, end - 3), finish: Math.max(start, end) };
}

/** One step towards the cap: larger while far from it, never past it. */
export function nextProgress(percent: number, cap: number): number {
  const gap = cap - percent;
  if (gap <= 0) return percent;
  const step = gap > 30 ? 7 : gap > 15 ? 5 : gap > 6 ? 3 : 1;
  return Math.min(cap, percent + step);
}

export interface EpisodeProgress {
  /** Stops the steps and shows the episode's end. */
  finish(): void;
  /** Stops the steps where they are. */
  stop(): void;
}

/**
 * Shows the start of episode `index` of `total` at once and steps every 1.2 s until the cap,
 * `finish()` or `stop()`.
 */
export function startEpisodeProgress(index: number, total: number, show: (percent: number) => void): EpisodeProgress {
  const range = episodeProgressRange(index, total);
  let percent = range.start;
  let timer: ReturnType<typeof setInterval> | null = null;
  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  show(percent);
  if (percent < range.cap) {
    timer = setInterval(() => {
      percent = nextProgress(percent, range.cap);
      show(percent);
      if (percent >= range.cap) stop();
    }, PROGRESS_STEP_MS);
  }
  return {
    finish: () => {
      stop();
      show(range.finish);
    },
    stop,
  };
}
