// Local wall-clock stamps "YYYY-MM-DD HH:MM:SS" as the studio writes them into project files.

const two = (value: number) => String(value).padStart(2, '0');

export function formatLocalTimestamp(date: Date = new Date()): string {
  return (
    `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ` +
    `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`
  );
}

const STAMP = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;

// The moment a stamp names, or null for anything but exactly that form with real calendar and
// clock values (no trimming, no 24:00, no 31st of a 30-day month).
export function parseLocalTimestamp(text: unknown): Date | null {
  if (typeof text !== 'string') return null;
  const match = STAMP.exec(text);
  if (!match) return null;
  const [year, month, day, hours, minutes, seconds] = match.slice(1).map(Number);
  const date = new Date(year, month - 1, day, hours, minutes, seconds);
  // Out-of-range fields roll over into the next unit; the round trip shows it.
  return formatLocalTimestamp(date) === text ? date : null;
}
