// The texts of the player's information line and clock. A value that is missing or makes no
// sense shows as two hyphens.

export const MISSING = '--';

const positive = (value: number | null | undefined): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

// Steps of 1024; whole numbers for bytes and from 100 up, one decimal from 10, else two.
export function formatBytes(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) return MISSING;
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const decimals = unit === 0 || value >= 100 ? 0 : value >= 10 ? 1 : 2;
  return `${value.toFixed(decimals)} ${UNITS[unit]}`;
}

// "45s" under a minute, else "1m 01s".
export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return MISSING;
  const whole = Math.round(seconds);
  if (whole < 60) return `${whole}s`;
  return `${Math.floor(whole / 60)}m ${String(whole % 60).padStart(2, '0')}s`;
}

export function formatResolution(width: number | null | undefined, height: number | null | undefined): string {
  return positive(width) && positive(height) ? `${width} x ${height}` : MISSING;
}

// Whole rates without decimals (25.001 is "25 fps"), others with two (29.97).
export function formatFrameRate(fps: number | null | undefined): string {
  if (!positive(fps)) return MISSING;
  const whole = Math.round(fps);
  return Math.abs(fps - whole) <= 0.005 ? `${whole} fps` : `${fps.toFixed(2)} fps`;
}

// MM:SS of whole seconds; "00:00" until there is a positive time.
export function formatClock(seconds: number | null | undefined): string {
  if (!positive(seconds)) return '00:00';
  const whole = Math.floor(seconds);
  return `${String(Math.floor(whole / 60)).padStart(2, '0')}:${String(whole % 60).padStart(2, '0')}`;
}
