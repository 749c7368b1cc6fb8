import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { createMediaProbe, pageUrlOf, type MediaProbe } from './data/mediaProbe';
import type { MediaKind } from './model/mediaKinds';
import {
  addEntriesByKind,
  addReferenceItems,
  emptyReferenceLists,
  itemsInOrder,
  labelLanguageOf,
  relabelState,
  removeReferenceItem,
  updateReferenceItem,
  type ReferenceEntry,
  type ReferenceItem,
  type ReferenceListKey,
  type ReferenceLists,
  type ReferenceListsState,
} from './model/referenceLists';

// The reference lists of one section, with the follow-up of every new item: a page address
// for pictures, and for videos and audios their length (and a video's first frame).

export interface UseReferenceListsOptions {
  /** The project folder; video first frames go to its thumbnail folder. */
  projectPath?: string | null;
  /** Lists to start from (a section restoring what the user had not sent yet). */
  initialState?: ReferenceListsState;
  /** Told of every change after the first render. */
  onChange?(state: ReferenceListsState): void;
  /** Measurer to use instead of one of its own (tests, or a section sharing one). */
  probe?: MediaProbe;
}

export interface ReferenceListsController {
  state: ReferenceListsState;
  lists: ReferenceLists;
  probe: MediaProbe;
  /** Adds paths or entries to one list; answers the items actually added. */
  add(list: ReferenceListKey, entries: readonly (string | ReferenceEntry)[]): ReferenceItem[];
  /** Adds files to the reference area, each to the list of its kind. */
  addByKind(entries: readonly (string | ReferenceEntry)[]): ReferenceItem[];
  remove(list: ReferenceListKey, id: string): void;
  replace(state: ReferenceListsState): void;
  clear(): void;
  /** Items of the given lists of one kind, in creation order. */
  itemsOfKind(kind: MediaKind, lists?: readonly ReferenceListKey[]): ReferenceItem[];
}

const asEntry = (entry: string | ReferenceEntry): ReferenceEntry => (typeof entry === 'string' ? { path: entry } : entry);

export function useReferenceLists(options: UseReferenceListsOptions = {}): ReferenceListsController {
  const { i18n } = useTranslation();
  const language = labelLanguageOf(i18n.language);
  const [state, setState] = useState<ReferenceListsState>(() => relabelState(options.initialState ?? emptyReferenceLists(), language));
  const current = useRef(state);
  const live = useRef(true);
  const ownProbe = useMemo(() => createMediaProbe(options.projectPath), [options.projectPath]);
  const probe = options.probe ?? ownProbe;
  const onChange = useRef(options.onChange);
  onChange.current = options.onChange;

  const commit = useCallback((next: ReferenceListsState) => {
    if (next === current.current) return;
    current.current = next;
    if (live.current) setState(next);
  }, []);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    onChange.current?.(state);
  }, [state]);

  useEffect(() => commit(relabelState(current.current, language)), [commit, language]);

  const patch = useCallback(
    (id: string, values: Pick<Partial<ReferenceItem>, 'previewUrl' | 'durationSeconds'>) =>
      commit(updateReferenceItem(current.current, id, values)),
    [commit],
  );

  // Pictures show at once; lengths and first frames arrive later.
  const followUp = useCallback(
    (added: ReferenceItem[]) => {
      for (const item of added) {
        if (item.kind === 'image' && !item.previewUrl) {
          const url = pageUrlOf(item.path);
          if (url) patch(item.id, { previewUrl: url });
        }
        if (item.kind !== 'image' && item.durationSeconds === undefined) {
          probe.duration(item.path).then(
            (seconds) => {
              if (typeof seconds === 'number' && Number.isFinite(seconds)) patch(item.id, { durationSeconds: seconds });
            },
            () => undefined,
          );
        }
        if (item.kind === 'video' && !item.previewUrl) {
          void probe.thumbnail(item.path).then((picture) => {
            const url = picture ? pageUrlOf(picture) : undefined;
            if (url) patch(item.id, { previewUrl: url });
          });
        }
      }
    },
    [patch, probe],
  );

  const add = useCallback(
    (list: ReferenceListKey, entries: readonly (string | ReferenceEntry)[]) => {
      const result = addReferenceItems(current.current, list, entries.map(asEntry), language);
      commit(result.state);
      followUp(result.added);
      return result.added;
    },
    [commit, followUp, language],
  );

  const addSorted = useCallback(
    (entries: readonly (string | ReferenceEntry)[]) => {
      const result = addEntriesByKind(current.current, entries.map(asEntry), language);
      commit(result.state);
      const added = result.added;
      followUp(added);
      return added;
    },
    [commit, followUp, language],
  );

  const remove = useCallback(
    (list: ReferenceListKey, id: string) => commit(removeReferenceItem(current.current, list, id, language)),
    [commit, language],
  );

  const replace = useCallback(
    (next: ReferenceListsState) => {
      const labelled = relabelState(next, language);
      commit(labelled);
      followUp(itemsInOrder(labelled.lists));
    },
    [commit, followUp, language],
  );

  const clear = useCallback(() => commit(emptyReferenceLists()), [commit]);

  const itemsOfKind = useCallback(
    (kind: MediaKind, keys?: readonly ReferenceListKey[]) => itemsInOrder(state.lists, keys).filter((item) => item.kind === kind),
    [state],
  );

  return useMemo(
    () => ({ state, lists: state.lists, probe, add, addByKind: addSorted, remove, replace, clear, itemsOfKind }),
    [state, probe, add, addSorted, remove, replace, clear, itemsOfKind],
  );
}
