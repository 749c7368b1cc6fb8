// What the page benchmarks print their numbers with: order statistics of a run's samples, a
// millisecond figure, the machine and its load, and whether a goal was met.
import { cpus, loadavg } from 'node:os';

/** The smallest, median, 95th percentile and largest of `values` (nearest rank). */
export const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
  return { min: sorted[0] ?? 0, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] ?? 0 };
};

/** "12.3 ms", or "—" for a time never seen. */
export const ms = (v) => (v === null || v === undefined ? '—' : `${v.toFixed(1)} ms`);

/** The one, five and fifteen minute load averages. */
export const load = () =>
  loadavg()
    .map((l) => l.toFixed(1))
    .join(' ');

/** The machine line every benchmark starts with. */
export const machine = () => `machine: ${cpus().length} × ${cpus()[0]?.model ?? 'cpu'}; load average ${load()}`;

export const verdict = (ok) => (ok ? 'met' : 'NOT met');
