import { convertFileSrc } from '../../../shell';

// Page addresses of the project's media files. Card records carry project-relative paths; the
// shell serves a local file under its own address.

/** The absolute path of a project-relative file ("" without either part). */
export function projectFilePath(projectPath: string | null | undefined, relativePath: string | null | undefined): string {
  const root = (projectPath ?? '').trim().replace(/[\\/]+$/, '');
  const relative = (relativePath ?? '').trim().replace(/^[\\/]+/, '');
  if (!root || !relative) return '';
  return `${root}/${relative}`;
}

/** The shell's page address of a local file, undefined when it cannot serve one. */
export function localFileUrl(path: string): string | undefined {
  if (!path) return undefined;
  try {
    return convertFileSrc(path);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a file the shell cannot serve shows no picture
    return undefined;
  }
}

/** The address with the query parameter `v` set, so a regenerated file under the same name is not taken from a cache. */
export function withVersion(url: string, version: string | number): string {
  const separator = url.includes('?') ? '&' : '?';
  return `${url}${separator}v=${encodeURIComponent(String(version))}`;
}

/** Two-digit minutes and seconds ("01:05"); "00:00" for anything not a finite length. */
export function clockText(seconds: number | undefined | null): string {
  const whole = typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${String(Math.floor(whole / 60)).padStart(2, '0')}:${String(whole % 60).padStart(2, '0')}`;
}

/** Minutes and two-digit seconds ("1:05"), the compact player's length; "--:--" when unknown. */
export function shortClockText(seconds: number | undefined | null): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '--:--';
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** Whether an error text reports a timed-out task (the tile then suggests another model). */
export const isTimeoutText = (text: string) => /任务超时|\btimeout\b|\btimed\s*out\b|Task timed out/i.test(text);
