import { isJsonObject } from '../../../lib/aiJson';
import { absoluteInProject, recordPath } from '../../../lib/recordPaths';
import type { TextLanguage } from '../../assets';
import { DEFAULT_VIDEO_PROFILE, VIDEO_BASE_FOLDERS, videoProfileFolders } from '../../workspace';
import { clipsText } from './language';

// Older versions kept each non-standard video profile's group files and clips in folders of their
// own. Those files move into the shared folders; a file whose name is taken there stays where it
// is. The index files are then pointed at the moved files, and only at those: a path of a file
// that stayed behind would otherwise name another clip of the same name.

/** A legacy folder and the shared folder its files move to. */
export interface LegacyFolder {
  source: string;
  target: string;
}

/** A file to move, both paths project-relative. */
export interface LegacyFile {
  source: string;
  target: string;
}

/** The profile's legacy folders; none for the standard profile. */
export function legacyFolders(profile: unknown): LegacyFolder[] {
  if (profile === DEFAULT_VIDEO_PROFILE) return [];
  const own = videoProfileFolders(profile);
  return [
    { source: own.groupScripts, target: VIDEO_BASE_FOLDERS.groupScripts },
    { source: own.videos, target: VIDEO_BASE_FOLDERS.videos },
    { source: own.mergedVideos, target: VIDEO_BASE_FOLDERS.mergedVideos },
  ].filter((folder) => folder.source !== '');
}

/** What a migration did: the files moved, those left (their name taken), and "<file>：<error>" lines. */
export interface MigrationResult {
  moved: LegacyFile[];
  skipped: LegacyFile[];
  failures: string[];
}

const TAKEN = ['目标项目文件已存在', 'target project file already exists'];

/** Whether a move error says the target exists (the file then counts as skipped). */
export const isTargetTakenError = (message: string) => TAKEN.some((text) => message.toLowerCase().includes(text));

const fileNameOf = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/** The failure line of a file: its name, "：" and the error. */
export const migrationFailureLine = (file: LegacyFile, error: string) => `${fileNameOf(file.source)}：${error}`;

const lower = (path: string) => path.toLowerCase();

/**
 * An index value pointed at the shared folder, when it names a moved file (compared ignoring
 * case; absolute paths inside the project too, which stay absolute); else null.
 */
export function movedIndexValue(
  value: string,
  moved: readonly LegacyFile[],
  folders: readonly LegacyFolder[],
  projectPath: string,
): string | null {
  const path = recordPath(projectPath, value);
  if (path?.kind !== 'local') return null;
  const relative = path.relative;
  if (!moved.some((file) => lower(file.source) === lower(relative))) return null;
  const folder = folders.find((candidate) => lower(relative).startsWith(`${lower(candidate.source)}/`));
  if (!folder) return null;
  const next = `${folder.target}${relative.slice(folder.source.length)}`;
  const trimmed = value.trim().replace(/\\/g, '/');
  return /^(\/|[A-Za-z]:\/)/.test(trimmed) ? absoluteInProject(projectPath, next) : next;
}

/** An index file's value with every text value (at any depth) that names a moved file pointed at the shared folder. */
export function rewriteMovedPaths(
  value: unknown,
  moved: readonly LegacyFile[],
  folders: readonly LegacyFolder[],
  projectPath: string,
): { value: unknown; changed: boolean } {
  let changed = false;
  const walk = (item: unknown): unknown => {
    if (typeof item === 'string') {
      const next = movedIndexValue(item, moved, folders, projectPath);
      if (next === null || next === item) return item;
      changed = true;
      return next;
    }
    if (Array.isArray(item)) return item.map(walk);
    if (isJsonObject(item)) return Object.fromEntries(Object.entries(item).map(([key, entry]) => [key, walk(entry)]));
    return item;
  };
  const next = walk(value);
  return { value: changed ? next : value, changed };
}

/** The message shown after a migration: a warning when files failed, else a success. */
export function migrationOutcome(
  language: TextLanguage,
  result: MigrationResult,
): { kind: 'warning' | 'success'; message: string; status: string } {
  const skipped = result.skipped.length;
  if (result.failures.length > 0) {
    let message = clipsText(language, 'migration.partial', { moved: result.moved.length, failed: result.failures.length });
    if (skipped > 0) message += clipsText(language, 'migration.partialSkipped', { skipped });
    message +=
      clipsText(language, 'migration.failuresLead') + result.failures.slice(0, 3).join(clipsText(language, 'migration.failureSeparator'));
    return { kind: 'warning', message, status: clipsText(language, 'migration.partialStatus') };
  }
  const done = clipsText(language, 'migration.done');
  return {
    kind: 'success',
    message: skipped > 0 ? done + clipsText(language, 'migration.doneSkipped', { count: skipped }) : done,
    status: done,
  };
}
