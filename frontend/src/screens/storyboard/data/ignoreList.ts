import { isJsonObject } from '../../../lib/aiJson';
import { trimName } from '../../../lib/names';
import { queueFileWrite } from '../../../lib/writeQueue';
import { formatProjectJson, projectFileQueueKey, updateKindList, type AssetKind, type AssetRecord, type ListStore } from '../../assets';
import type { IgnoreSets } from '../model/matching';
import { addEntryIfAbsent, upsertEntry } from '../model/newAssets';
import { IGNORE_LIST_PATH } from '../model/shots';

// The names the user chose to ignore as new assets, and the new entries written into the asset
// lists. Every change reads the file fresh and writes it inside that file's write queue, the
// same queue the assets page uses, so two changes (from any screen) never undo each other.

const KINDS: readonly AssetKind[] = ['character', 'scene', 'prop'];

export const emptyIgnoreSets = (): IgnoreSets => ({ character: new Set(), scene: new Set(), prop: new Set() });

function namesOf(value: unknown): Set<string> {
  if (!Array.isArray(value)) return new Set();
  return new Set(value.map(trimName).filter(Boolean));
}

/** The ignore list of a file's text: trimmed names per kind; anything but an object reads as empty sets. */
export function parseIgnoreList(text: string): IgnoreSets {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return emptyIgnoreSets();
  }
  if (!isJsonObject(value)) return emptyIgnoreSets();
  return { character: namesOf(value.character), scene: namesOf(value.scene), prop: namesOf(value.prop) };
}

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The file's text: each kind's names sorted, two-space JSON and a closing line break. */
export function formatIgnoreList(sets: IgnoreSets): string {
  return formatProjectJson(Object.fromEntries(KINDS.map((kind) => [kind, [...sets[kind]].sort(byCodeUnits)])));
}

export type IgnoreStore = ListStore;

/** The project's ignore list; a missing or unreadable file reads as empty sets. */
export async function readIgnoreList(store: IgnoreStore, projectId: string): Promise<IgnoreSets> {
  try {
    return parseIgnoreList(await store.readProjectTextFile(projectId, IGNORE_LIST_PATH));
  } catch {
    return emptyIgnoreSets();
  }
}

/** Ignore sets a change may edit. */
export type EditableIgnoreSets = Record<AssetKind, Set<string>>;

const copySets = (sets: IgnoreSets): EditableIgnoreSets => ({
  character: new Set(sets.character),
  scene: new Set(sets.scene),
  prop: new Set(sets.prop),
});

/**
 * Changes the ignore list in its write queue: `change` gets the sets read when the step runs
 * (its own copy) and answers false to leave the file alone. Answers the sets as they stand afterwards.
 */
export function updateIgnoreList(
  store: IgnoreStore,
  projectId: string,
  change: (sets: EditableIgnoreSets) => boolean,
): Promise<IgnoreSets> {
  return queueFileWrite(projectFileQueueKey(projectId, IGNORE_LIST_PATH), async () => {
    const sets = copySets(await readIgnoreList(store, projectId));
    if (change(sets)) await store.writeProjectTextFile(projectId, IGNORE_LIST_PATH, formatIgnoreList(sets));
    return sets;
  });
}

export interface KindName {
  kind: AssetKind;
  name: string;
}

/** Adds the names to the ignore list; the file is written only when one was new. */
export const ignoreNames = (store: IgnoreStore, projectId: string, items: readonly KindName[]) =>
  updateIgnoreList(store, projectId, (sets) => {
    let changed = false;
    for (const { kind, name } of items) {
      const text = trimName(name);
      if (!text || sets[kind].has(text)) continue;
      sets[kind].add(text);
      changed = true;
    }
    return changed;
  });

/** Takes the names off the ignore list; the file is written only when one was there. */
export const unignoreNames = (store: IgnoreStore, projectId: string, items: readonly KindName[]) =>
  updateIgnoreList(store, projectId, (sets) => {
    let changed = false;
    for (const { kind, name } of items) changed = sets[kind].delete(trimName(name)) || changed;
    return changed;
  });

// ---- new entries in the asset lists ---------------------------------------------------------

export interface NewEntry {
  kind: AssetKind;
  entry: AssetRecord;
}

/**
 * Appends each entry to its kind's list unless the list has one of that name; each list file is
 * read fresh and written (when it gained something) in its own write queue. Answers how many were appended.
 */
export async function addEntriesIfAbsent(store: ListStore, projectId: string, entries: readonly NewEntry[]): Promise<number> {
  const counts = await Promise.all(
    KINDS.map(async (kind) => {
      const own = entries.filter((e) => e.kind === kind);
      if (own.length === 0) return 0;
      let added = 0;
      await updateKindList(store, projectId, kind, (current) => {
        const list = [...current];
        added = own.filter((e) => addEntryIfAbsent(list, { ...e.entry })).length;
        return added > 0 ? list : null;
      });
      return added;
    }),
  );
  return counts.reduce((sum, n) => sum + n, 0);
}

/** Puts a designed entry into its kind's list (read fresh, in the file's write queue); true when the file changed. */
export async function upsertDesignedEntry(store: ListStore, projectId: string, kind: AssetKind, entry: AssetRecord): Promise<boolean> {
  const written = await updateKindList(store, projectId, kind, (current) => {
    const list = [...current];
    return upsertEntry(list, kind, { ...entry }) ? list : null;
  });
  return written !== null;
}
