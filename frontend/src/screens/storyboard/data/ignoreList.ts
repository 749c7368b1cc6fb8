import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { trimName } from '../../../lib/names';
import {
  KEEP_FILE,
  readForDisplay,
  readProjectJsonFile,
  updateProjectJsonFile,
  type DisplayFallbackSink,
} from '../../../services/projects';
import {
  assetListPath,
  formatProjectJson,
  kindListFileOptions,
  updateKindList,
  type AssetKind,
  type AssetRecord,
  type ListStore,
} from '../../assets';
import type { IgnoreSets } from '../model/matching';
import { addEntryIfAbsent, upsertEntry } from '../model/newAssets';
import { IGNORE_LIST_PATH } from '../model/shots';

// The names the user chose to ignore as new assets, and the new entries written into the asset
// lists. Every change reads the file fresh and writes it inside that file's write queue, the
// same queue the assets page uses, so two changes (from any screen) never undo each other. Keys
// of the ignore list other than the three kinds are not read, and are written back as they were;
// so are the items of a kind's list that are not names (a number, an object of a hand edit).

const KINDS: readonly AssetKind[] = ['character', 'scene', 'prop'];

export const emptyIgnoreSets = (): IgnoreSets => ({ character: new Set(), scene: new Set(), prop: new Set() });

/** A kind's names: its non-blank texts, trimmed. */
function namesOf(value: unknown): Set<string> {
  if (!Array.isArray(value)) return new Set();
  return new Set(value.map((item) => (typeof item === 'string' ? item.trim() : '')).filter(Boolean));
}

/** The items of a kind's list that are not texts, in their order. */
const notNamesOf = (value: unknown): unknown[] => (Array.isArray(value) ? value.filter((item) => typeof item !== 'string') : []);

/** Items of each kind's list kept as they were, after the names. */
export type KeptIgnoreItems = Partial<Record<AssetKind, readonly unknown[]>>;

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

const isKind = (key: string) => (KINDS as readonly string[]).includes(key);

/**
 * The file's text: each kind's names sorted followed by its `kept` items as they were, then the
 * other keys of the file (`others`) as they were, two-space JSON and a closing line break.
 */
export function formatIgnoreList(sets: IgnoreSets, others: JsonObject = {}, kept: KeptIgnoreItems = {}): string {
  const kinds = Object.fromEntries(KINDS.map((kind) => [kind, [...[...sets[kind]].sort(byCodeUnits), ...(kept[kind] ?? [])]]));
  return formatProjectJson({ ...kinds, ...Object.fromEntries(Object.entries(others).filter(([key]) => !isKind(key))) });
}

export type IgnoreStore = ListStore;

/** Ignore sets a change may edit. */
export type EditableIgnoreSets = Record<AssetKind, Set<string>>;

const copySets = (sets: IgnoreSets): EditableIgnoreSets => ({
  character: new Set(sets.character),
  scene: new Set(sets.scene),
  prop: new Set(sets.prop),
});

// The ignore list as a change reads it: the sets to edit, the lists' items that are not names,
// and the whole file for its other keys.
interface IgnoreFile {
  sets: EditableIgnoreSets;
  kept: KeptIgnoreItems;
  others: JsonObject;
}

const emptyIgnoreFile = (): IgnoreFile => ({ sets: copySets(emptyIgnoreSets()), kept: {}, others: {} });

// To be changed the file must be an object whose kinds (where present) are lists.
const ignoreFileShape = (parsed: unknown): IgnoreFile | undefined => {
  if (!isJsonObject(parsed)) return undefined;
  if (KINDS.some((kind) => parsed[kind] !== undefined && !Array.isArray(parsed[kind]))) return undefined;
  return {
    sets: { character: namesOf(parsed.character), scene: namesOf(parsed.scene), prop: namesOf(parsed.prop) },
    kept: { character: notNamesOf(parsed.character), scene: notNamesOf(parsed.scene), prop: notNamesOf(parsed.prop) },
    others: parsed,
  };
};

/**
 * The project's ignore list: a missing file is empty sets; one that cannot be read, is not JSON
 * or is not of the list's form rejects naming it, so nothing is decided on names it lost.
 */
export async function readIgnoreList(store: IgnoreStore, projectId: string, language?: string): Promise<IgnoreSets> {
  const file = await readProjectJsonFile(store, projectId, IGNORE_LIST_PATH, { empty: emptyIgnoreFile, shape: ignoreFileShape, language });
  return file.sets;
}

/** The ignore list for what a page shows only: a file that cannot be read shows as no ignored names, and is told to `tell`. */
export const readIgnoreListForDisplay = (store: IgnoreStore, projectId: string, tell: DisplayFallbackSink): Promise<IgnoreSets> =>
  readForDisplay(() => readIgnoreList(store, projectId), emptyIgnoreSets(), { path: IGNORE_LIST_PATH, tell });

/**
 * Changes the ignore list in its write queue: `change` gets the sets read when the step runs
 * (its own copy) and answers false to leave the file alone. Answers the sets as they stand afterwards.
 * An ignore list that exists but does not parse rejects with an error naming it and stays as it is.
 */
export async function updateIgnoreList(
  store: IgnoreStore,
  projectId: string,
  change: (sets: EditableIgnoreSets) => boolean,
  language?: string,
): Promise<IgnoreSets> {
  let result: IgnoreSets = emptyIgnoreSets();
  await updateProjectJsonFile(
    store,
    projectId,
    IGNORE_LIST_PATH,
    { empty: emptyIgnoreFile, shape: ignoreFileShape, language, format: (file) => formatIgnoreList(file.sets, file.others, file.kept) },
    (file) => {
      result = file.sets;
      return change(file.sets) ? file : KEEP_FILE;
    },
  );
  return result;
}

export interface KindName {
  kind: AssetKind;
  name: string;
}

/** Adds the names to the ignore list; the file is written only when one was new. */
export const ignoreNames = (store: IgnoreStore, projectId: string, items: readonly KindName[], language?: string) =>
  updateIgnoreList(
    store,
    projectId,
    (sets) => {
      let changed = false;
      for (const { kind, name } of items) {
        const text = trimName(name);
        if (!text || sets[kind].has(text)) continue;
        sets[kind].add(text);
        changed = true;
      }
      return changed;
    },
    language,
  );

/** Takes the names off the ignore list; the file is written only when one was there. */
export const unignoreNames = (store: IgnoreStore, projectId: string, items: readonly KindName[], language?: string) =>
  updateIgnoreList(
    store,
    projectId,
    (sets) => {
      let changed = false;
      for (const { kind, name } of items) changed = sets[kind].delete(trimName(name)) || changed;
      return changed;
    },
    language,
  );

/**
 * Reads every file an action is about to change (the kinds' lists, and the ignore list when
 * asked) and rejects with the first damaged one, so an action that would fail on one file
 * changes none of the others either.
 */
export async function checkWritableFiles(
  store: ListStore,
  projectId: string,
  kinds: Iterable<AssetKind>,
  options: { ignoreList?: boolean; language?: string } = {},
): Promise<void> {
  const reads: Promise<unknown>[] = [...new Set(kinds)].map((kind) =>
    readProjectJsonFile(store, projectId, assetListPath(kind), kindListFileOptions(kind, options.language)),
  );
  if (options.ignoreList)
    reads.push(
      readProjectJsonFile(store, projectId, IGNORE_LIST_PATH, {
        empty: emptyIgnoreFile,
        shape: ignoreFileShape,
        language: options.language,
      }),
    );
  await Promise.all(reads);
}

// ---- new entries in the asset lists ---------------------------------------------------------

export interface NewEntry {
  kind: AssetKind;
  entry: AssetRecord;
}

/**
 * Appends each entry to its kind's list unless the list has one of that name; each list file is
 * read fresh and written (when it gained something) in its own write queue. Answers how many were
 * appended. A damaged list file rejects before any list is written.
 */
export async function addEntriesIfAbsent(
  store: ListStore,
  projectId: string,
  entries: readonly NewEntry[],
  language?: string,
): Promise<number> {
  const kinds = KINDS.filter((kind) => entries.some((e) => e.kind === kind));
  await checkWritableFiles(store, projectId, kinds, { language });
  const counts = await Promise.all(
    kinds.map(async (kind) => {
      const own = entries.filter((e) => e.kind === kind);
      let added = 0;
      await updateKindList(
        store,
        projectId,
        kind,
        (current) => {
          const list = [...current];
          added = own.filter((e) => addEntryIfAbsent(list, { ...e.entry })).length;
          return added > 0 ? list : null;
        },
        false,
        language,
      );
      return added;
    }),
  );
  return counts.reduce((sum, n) => sum + n, 0);
}

/** Puts a designed entry into its kind's list (read fresh, in the file's write queue); true when the file changed. */
export async function upsertDesignedEntry(
  store: ListStore,
  projectId: string,
  kind: AssetKind,
  entry: AssetRecord,
  language?: string,
  newShotIds?: readonly string[],
): Promise<boolean> {
  const written = await updateKindList(
    store,
    projectId,
    kind,
    (current) => {
      const list = [...current];
      return upsertEntry(list, kind, { ...entry }, newShotIds) ? list : null;
    },
    false,
    language,
  );
  return written !== null;
}
