// Durations on the project cards: "H:MM:SS" from one hour on, else "M:SS", in whole seconds.
export function formatDuration(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds) : 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = String(total % 60).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${rest}` : `${minutes}:${rest}`;
}

// Generated clips carry their length in the name ("shot_12.5s.mp4"): the fallback when a probe
// of the file fails.
const NAMED_DURATION = /_(\d+(?:\.\d+)?)s\.[a-z0-9]+$/i;

export function durationFromFileName(path: string): number | null {
  const match = NAMED_DURATION.exec(path);
  if (!match) return null;
  const value = Number(match[1]);
  return Number.isFinite(value) && value > 0 ? value : null;
}
