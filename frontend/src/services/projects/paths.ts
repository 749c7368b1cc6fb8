// Paths inside a project are stored relative to its directory with "/" separators, so a project
// keeps working after it was moved or its storage folder changed. These rules turn whatever a
// screen, a project file or an AI reply holds into that form, and back.

export interface ProjectLocation {
  projectPath?: string | null;
}

const URL_PATTERN = /^https?:\/\//i;

const slashes = (path: string) => path.replace(/\\/g, '/');

// A relative result that climbs out of the project (a ".." segment), carries a NUL or names a
// drive does not lead into the project: it counts as outside, like an absolute path.
function staysInside(relative: string): boolean {
  if (relative.includes('\0')) return false;
  if (/^[A-Za-z]:/.test(relative)) return false;
  return !relative.split('/').includes('..');
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function relativeOf(project: ProjectLocation | null | undefined, path: string): string {
  const dir = slashes((project?.projectPath ?? '').trim()).replace(/\/+$/, '');
  if (dir) {
    if (path === dir) return '';
    if (path.startsWith(`${dir}/`)) return path.slice(dir.length + 1).replace(/^\/+/, '');
    // The project may have been moved: find ".../projects/<its folder name>/..." in the path.
    const name = dir.slice(dir.lastIndexOf('/') + 1);
    if (name) {
      const moved = new RegExp(`(?:^|/)projects/${escapeRegExp(name)}/`, 'i').exec(path);
      if (moved) return path.slice(moved.index + moved[0].length).replace(/^\/+/, '');
    }
  }
  const known = /(?:^|\/)((?:assets|output)\/.+)$/i.exec(path);
  if (known) return known[1];
  if (/^[A-Za-z]:\//.test(path) || path.startsWith('/')) return '';
  return path.replace(/^\/+/, '');
}

// The project-relative form of a path: "" for a path outside the project, a web address as it
// is.
export function toProjectRelativePath(project: ProjectLocation | null | undefined, path: string | null | undefined): string {
  const trimmed = (path ?? '').trim();
  if (!trimmed || URL_PATTERN.test(trimmed)) return trimmed;
  const relative = relativeOf(project, slashes(trimmed));
  return staysInside(relative) ? relative : '';
}

// The absolute path of a project file: "" when there is no project directory or the path lies
// outside the project, a web address as it is.
export function buildAbsoluteProjectPath(project: ProjectLocation | null | undefined, path: string | null | undefined): string {
  const dir = (project?.projectPath ?? '').trim();
  const trimmed = (path ?? '').trim();
  if (!dir || !trimmed) return '';
  if (URL_PATTERN.test(trimmed)) return trimmed;
  const relative = toProjectRelativePath(project, trimmed);
  if (!relative || URL_PATTERN.test(relative)) return relative;
  return `${dir.replace(/[\\/]+$/, '')}/${relative.replace(/^[\\/]+/, '')}`;
}
