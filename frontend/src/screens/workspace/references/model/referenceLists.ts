import { newFileKind, recognisedKind, type MediaKind } from './mediaKinds';

// The four lists of reference material of a video section: files whitelisted with the provider
// ("报白") and the reference images, videos and audios. Every item keeps the place it was created
// in, and its label ("图片2", "视频1") is its running number among all items of its media type
// over the four lists, so a mention in the prompt always names one file.

export const REFERENCE_LIST_KEYS = ['assetWhitelist', 'images', 'videos', 'audios'] as const;
export type ReferenceListKey = (typeof REFERENCE_LIST_KEYS)[number];

export type LabelLanguage = 'zh' | 'en';

export interface ReferenceItem {
  /** "<list>-<order>-<index>-<path>". */
  id: string;
  label: string;
  /** Creation counter, strictly increasing over the four lists. */
  order: number;
  /** Absolute path or web address. */
  path: string;
  kind: MediaKind;
  previewUrl?: string;
  durationSeconds?: number;
}

export type ReferenceLists = Record<ReferenceListKey, ReferenceItem[]>;

export interface ReferenceListsState {
  lists: ReferenceLists;
  nextOrder: number;
}

export interface ReferenceEntry {
  path: string;
  /** Kind when the caller knows it (a project asset); else from the list or the path. */
  kind?: MediaKind;
  previewUrl?: string;
  durationSeconds?: number;
}

const TYPE_WORDS: Record<LabelLanguage, Record<MediaKind, string>> = {
  zh: { image: '图片', video: '视频', audio: '音频' },
  en: { image: 'Image', video: 'Video', audio: 'Audio' },
};

export const labelLanguageOf = (language: string | undefined): LabelLanguage =>
  (language ?? '').toLowerCase().startsWith('en') ? 'en' : 'zh';

export function emptyReferenceLists(): ReferenceListsState {
  return { lists: { assetWhitelist: [], images: [], videos: [], audios: [] }, nextOrder: 1 };
}

/** Every item of the given lists in creation order. */
export function itemsInOrder(lists: ReferenceLists, keys: readonly ReferenceListKey[] = REFERENCE_LIST_KEYS): ReferenceItem[] {
  return keys.flatMap((key) => lists[key]).sort((a, b) => a.order - b.order);
}

// The lists with every label renumbered per media type, in creation order over all four lists.
export function relabel(lists: ReferenceLists, language: LabelLanguage): ReferenceLists {
  const counters: Record<MediaKind, number> = { image: 0, video: 0, audio: 0 };
  const labels = new Map<string, string>();
  for (const item of itemsInOrder(lists)) {
    counters[item.kind] += 1;
    labels.set(item.id, `${TYPE_WORDS[language][item.kind]}${counters[item.kind]}`);
  }
  const out = {} as ReferenceLists;
  for (const key of REFERENCE_LIST_KEYS) {
    const renamed = lists[key].map((item) => {
      const label = labels.get(item.id) ?? item.label;
      return label === item.label ? item : { ...item, label };
    });
    out[key] = renamed.every((item, index) => item === lists[key][index]) ? lists[key] : renamed;
  }
  return out;
}

// The kind an entry has in a list: the three typed lists hold their own kind; the whitelist
// holds images and videos, judged by the path.
function kindIn(list: ReferenceListKey, entry: ReferenceEntry): MediaKind | null {
  if (list === 'images') return 'image';
  if (list === 'videos') return 'video';
  if (list === 'audios') return 'audio';
  const kind = entry.kind ?? recognisedKind(entry.path);
  return kind === 'audio' ? null : kind;
}

export interface AddResult {
  state: ReferenceListsState;
  added: ReferenceItem[];
}

// Adds entries to one list. Paths already in that list (or twice in the batch) and entries of
// a kind the list cannot hold are left out.
export function addReferenceItems(
  state: ReferenceListsState,
  list: ReferenceListKey,
  entries: readonly ReferenceEntry[],
  language: LabelLanguage,
): AddResult {
  const present = new Set(state.lists[list].map((item) => item.path));
  const added: ReferenceItem[] = [];
  let order = state.nextOrder;
  for (const entry of entries) {
    const path = entry.path.trim();
    const kind = path ? kindIn(list, entry) : null;
    if (!kind || present.has(path)) continue;
    present.add(path);
    const item: ReferenceItem = { id: `${list}-${order}-${added.length}-${path}`, label: '', order, path, kind };
    if (entry.previewUrl) item.previewUrl = entry.previewUrl;
    if (entry.durationSeconds !== undefined && Number.isFinite(entry.durationSeconds)) item.durationSeconds = entry.durationSeconds;
    added.push(item);
    order += 1;
  }
  if (added.length === 0) return { state, added };
  const lists = relabel({ ...state.lists, [list]: [...state.lists[list], ...added] }, language);
  const labelled = added.map((item) => lists[list].find((candidate) => candidate.id === item.id) ?? item);
  return { state: { lists, nextOrder: order }, added: labelled };
}

// Files offered to the reference area as a whole (its own picker, a drop) go to the list of
// their kind, in the order given; files of no reference kind are left out.
export function addByKind(state: ReferenceListsState, paths: readonly string[], language: LabelLanguage): AddResult {
  return addEntriesByKind(
    state,
    paths.map((path) => ({ path })),
    language,
  );
}

/** Entries, each to the list of its kind (given, else from the path), in the given order. */
export function addEntriesByKind(state: ReferenceListsState, entries: readonly ReferenceEntry[], language: LabelLanguage): AddResult {
  let current = state;
  const added: ReferenceItem[] = [];
  for (const entry of entries) {
    const kind = entry.kind ?? newFileKind(entry.path);
    if (!kind) continue;
    const result = addReferenceItems(current, `${kind}s`, [{ ...entry, kind }], language);
    current = result.state;
    added.push(...result.added);
  }
  // Labels of the items added first may have moved while later ones were added.
  const ids = new Set(added.map((item) => item.id));
  return { state: current, added: itemsInOrder(current.lists).filter((item) => ids.has(item.id)) };
}

export function removeReferenceItem(
  state: ReferenceListsState,
  list: ReferenceListKey,
  id: string,
  language: LabelLanguage,
): ReferenceListsState {
  const remaining = state.lists[list].filter((item) => item.id !== id);
  if (remaining.length === state.lists[list].length) return state;
  return { ...state, lists: relabel({ ...state.lists, [list]: remaining }, language) };
}

/** Preview or duration learnt after an item was added. */
export function updateReferenceItem(
  state: ReferenceListsState,
  id: string,
  patch: Pick<Partial<ReferenceItem>, 'previewUrl' | 'durationSeconds'>,
): ReferenceListsState {
  let changed = false;
  const lists = {} as ReferenceLists;
  for (const key of REFERENCE_LIST_KEYS) {
    lists[key] = state.lists[key].map((item) => {
      if (item.id !== id) return item;
      changed = true;
      return { ...item, ...patch };
    });
  }
  return changed ? { ...state, lists } : state;
}

export function relabelState(state: ReferenceListsState, language: LabelLanguage): ReferenceListsState {
  const lists = relabel(state.lists, language);
  return REFERENCE_LIST_KEYS.every((key) => lists[key] === state.lists[key]) ? state : { ...state, lists };
}

/** Counts of the reference area (the whitelist apart). */
export const referenceCounts = (lists: ReferenceLists) => ({
  images: lists.images.length,
  videos: lists.videos.length,
  audios: lists.audios.length,
});
