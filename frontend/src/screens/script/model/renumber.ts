import { DOWNSTREAM_FOLDER, SCRIPT_PART_FOLDER } from './constants';
import { isScriptPartFile, partNumberOf, type ScriptPartFile } from './files';

// Deleting episodes from the part list and numbering the rest 1, 2, 3 … again, together with
// the downstream files (storyboards, voices, wardrobes of assets/script) of every part number
// whose text changes.

export interface RenumberEntry {
  file: ScriptPartFile;
  deleted: boolean;
  originalPartNumber: number;
  /** 0 for a deleted file. */
  nextPartNumber: number;
  /** The name it is saved under: unchanged for a deleted file. */
  nextName: string;
}

const PART_IN_NAME = /(_part)(\d+)(\.txt)$/i;
const pad2 = (n: number) => String(n).padStart(2, '0');

export const renamedPart = (name: string, n: number) =>
  name.replace(PART_IN_NAME, (_all, part: string, _digits, ext: string) => `${part}${pad2(n)}${ext}`);

// One entry per part file, in list order.
export function planRenumbering(files: readonly ScriptPartFile[], deletedNames: ReadonlySet<string>): RenumberEntry[] {
  let next = 0;
  return files
    .filter((file) => isScriptPartFile(file.name))
    .map((file) => {
      const deleted = deletedNames.has(file.name);
      const originalPartNumber = partNumberOf(file.name) ?? 0;
      if (deleted) return { file, deleted, originalPartNumber, nextPartNumber: 0, nextName: file.name };
      next += 1;
      return { file, deleted, originalPartNumber, nextPartNumber: next, nextName: renamedPart(file.name, next) };
    });
}

export const isRenamed = (entry: RenumberEntry) => !entry.deleted && entry.nextName !== entry.file.name;

/** The old number of every deleted file; old and new numbers of every kept file renamed. */
export function affectedPartNumbers(plan: readonly RenumberEntry[]): Set<number> {
  const affected = new Set<number>();
  for (const entry of plan) {
    if (entry.deleted) affected.add(entry.originalPartNumber);
    else if (isRenamed(entry)) {
      affected.add(entry.originalPartNumber);
      affected.add(entry.nextPartNumber);
    }
  }
  return affected;
}

// "part" with optional leading zeros and the number, after the start or "_" and before a
// non-digit or the end; any letter case. Numbers of 0 or less never match.
export function matchesPartNumber(name: string, numbers: ReadonlySet<number>): boolean {
  for (const match of name.matchAll(/(?:^|_)part(\d+)(?!\d)/gi)) {
    const n = Number(match[1]);
    if (n > 0 && numbers.has(n)) return true;
  }
  return false;
}

export const downstreamFiles = (names: readonly string[], numbers: ReadonlySet<number>) =>
  names.filter((name) => matchesPartNumber(name, numbers));

export interface RenumberSteps {
  /** Kept files under their new names, in ascending new number. */
  writes: { relativePath: string; content: string }[];
  /** One call: downstream files and every old part name that no new name reuses. */
  deletions: string[];
}

// Writes first, then deletions: a new number never exceeds the old one, so every write lands on
// a deleted file's name or one already rewritten, and no kept text is ever only in memory.
export function renumberSteps(plan: readonly RenumberEntry[], downstreamNames: readonly string[]): RenumberSteps {
  const kept = plan.filter((e) => !e.deleted).sort((a, b) => a.nextPartNumber - b.nextPartNumber);
  const newNames = new Set(kept.map((e) => e.nextName));
  return {
    writes: kept.filter(isRenamed).map((e) => ({ relativePath: `${SCRIPT_PART_FOLDER}/${e.nextName}`, content: e.file.content })),
    deletions: [
      ...downstreamNames.map((name) => `${DOWNSTREAM_FOLDER}/${name}`),
      ...plan.filter((e) => !newNames.has(e.file.name)).map((e) => `${SCRIPT_PART_FOLDER}/${e.file.name}`),
    ],
  };
}
