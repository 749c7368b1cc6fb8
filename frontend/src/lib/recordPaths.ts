// Where a path read from a record (a task record, a storyboard, an override, a clip index) may
// lead. A record is data: its paths must not point the page at files the user never gave it. An
// http(s) address is used as it is; a relative path without ".." (and without a scheme or a
// drive), or an absolute path under the project folder, is used inside the project; anything else
// is refused.

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');

export const isWebUrl = (value: unknown): boolean => typeof value === 'string' && /^https?:\/\/\S+$/i.test(value.trim());

const slashes = (path: string) => path.replace(/\\/g, '/');
const isAbsolute = (path: string) => path.startsWith('/') || /^[A-Za-z]:\//.test(path);
// No climbing out, no other scheme ("file:", "data:") and no drive.
const safeRelative = (path: string) =>
  !!path && !path.includes('\0') && !isAbsolute(path) && !/^[A-Za-z][\w+.-]*:/.test(path) && !path.split('/').some((part) => part === '..');

export type RecordPath = { kind: 'url'; url: string } | { kind: 'local'; relative: string };

/** A path read from a record, when it may be used (absolute ones made relative); else null. */
export function recordPath(projectPath: string | null | undefined, path: unknown): RecordPath | null {
  const value = text(path);
  if (!value) return null;
  if (isWebUrl(value)) return { kind: 'url', url: value };
  const normal = slashes(value);
  if (!isAbsolute(normal)) {
    const relative = normal.replace(/^\.\//, '');
    return safeRelative(relative) ? { kind: 'local', relative } : null;
  }
  const dir = slashes(text(projectPath)).replace(/\/+$/, '');
  if (!dir) return null;
  const windows = /^[A-Za-z]:\//.test(dir);
  const inside = windows ? normal.toLowerCase().startsWith(`${dir.toLowerCase()}/`) : normal.startsWith(`${dir}/`);
  if (!inside) return null;
  const relative = normal.slice(dir.length + 1).replace(/^\/+/, '');
  return safeRelative(relative) ? { kind: 'local', relative } : null;
}

/** The absolute form of a relative project path. */
export const absoluteInProject = (projectPath: string | null | undefined, relative: string) =>
  `${text(projectPath).replace(/[\\/]+$/, '')}/${relative}`;
