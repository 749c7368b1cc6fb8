import { useEffect, useRef, useState } from 'react';

// The progress shown while a cloud video renders. The service reports progress rarely and
// coarsely, so the bar also advances on an estimate: about a minute of rendering per second of
// video. Neither ever claims the last 5 %: only the finished task does.

export const RENDER_PROGRESS_CAP = 95;
const START_PERCENT = 2;
const ESTIMATE_SPAN = 93;
const RENDER_MS_PER_VIDEO_SECOND = 60_000;
export const RENDER_PROGRESS_TICK_MS = 1_000;
export const RENDER_PROGRESS_MIN_TICK_MS = 250;

const finite = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

/**
 * The estimate after `elapsedMs` of rendering a video of `durationSeconds`. A duration that is
 * not a positive number counts as one second (the shortest render, the fastest estimate).
 */
export function renderProgressEstimate(elapsedMs: number, durationSeconds: number): number {
  const elapsed = Math.max(0, finite(elapsedMs) ?? 0);
  const duration = finite(durationSeconds) !== undefined && durationSeconds > 0 ? durationSeconds : 1;
  return Math.min(RENDER_PROGRESS_CAP, START_PERCENT + (elapsed / (duration * RENDER_MS_PER_VIDEO_SECOND)) * ESTIMATE_SPAN);
}

/** The larger of the estimate and the service's own figure, never above the cap. */
export function shownRenderProgress(estimate: number, remote?: number | null): number {
  const values = [finite(estimate) ?? 0, finite(remote) ?? 0];
  return Math.min(RENDER_PROGRESS_CAP, Math.max(0, ...values));
}

export interface RenderProgressInput {
  /** Milliseconds since the epoch when rendering began; nothing while no render runs. */
  startedAtMs?: number | null;
  durationSeconds: number;
  /** The service's last reported percent. */
  remotePercent?: number | null;
  /** Recompute period (1 s unless given; never below 250 ms). */
  tickMs?: number;
  now?: () => number;
}

/** The percent to show, recomputed on a timer while a render runs; null while none runs. */
export function useRenderProgress({
  startedAtMs,
  durationSeconds,
  remotePercent,
  tickMs = RENDER_PROGRESS_TICK_MS,
  now = Date.now,
}: RenderProgressInput): number | null {
  const running = typeof startedAtMs === 'number' && Number.isFinite(startedAtMs);
  const clock = useRef(now);
  clock.current = now;
  const [estimate, setEstimate] = useState(() => (running ? renderProgressEstimate(now() - startedAtMs, durationSeconds) : 0));

  useEffect(() => {
    if (!running) return undefined;
    const update = () => setEstimate(renderProgressEstimate(clock.current() - startedAtMs, durationSeconds));
    update();
    const timer = setInterval(update, Math.max(RENDER_PROGRESS_MIN_TICK_MS, tickMs));
    return () => clearInterval(timer);
  }, [running, startedAtMs, durationSeconds, tickMs]);

  return running ? shownRenderProgress(estimate, remotePercent) : null;
}
