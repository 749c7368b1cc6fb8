import { useSyncExternalStore } from 'react';
import { IDLE_ROW, type ImportKind, type ImportRowState } from '../model/importRows';

// What the import and SRT dialogs keep while the page lives: each row's chosen file and state,
// the episodes added by hand, and the page's two busy marks (importing, correcting). Nothing of
// it is stored in the project. The page makes one per page and reads it with `useImportState`.

export interface ImportState {
  importing: boolean;
  correcting: boolean;
  /** Episodes added with "添加 EPxx". */
  added: readonly number[];
  importRows: ReadonlyMap<number, ImportRowState>;
  srtRows: ReadonlyMap<number, ImportRowState>;
}

export interface ImportStateStore {
  get(): ImportState;
  subscribe(listener: () => void): () => void;
  row(kind: ImportKind, episode: number): ImportRowState;
  setRow(kind: ImportKind, episode: number, patch: Partial<ImportRowState>): void;
  /** A chosen file: the row is idle again, its text cleared. */
  choose(kind: ImportKind, episode: number, path: string): void;
  addEpisode(episode: number): void;
  setImporting(busy: boolean): void;
  setCorrecting(busy: boolean): void;
}

const rowsKey = (kind: ImportKind) => (kind === 'import' ? 'importRows' : 'srtRows');

export function createImportStateStore(): ImportStateStore {
  let state: ImportState = { importing: false, correcting: false, added: [], importRows: new Map(), srtRows: new Map() };
  const listeners = new Set<() => void>();
  const replace = (next: ImportState) => {
    state = next;
    for (const listener of [...listeners]) listener();
  };
  const row = (kind: ImportKind, episode: number) => state[rowsKey(kind)].get(episode) ?? IDLE_ROW;
  const setRow = (kind: ImportKind, episode: number, patch: Partial<ImportRowState>) => {
    const rows = new Map(state[rowsKey(kind)]);
    rows.set(episode, { ...row(kind, episode), ...patch });
    replace({ ...state, [rowsKey(kind)]: rows });
  };
  return {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    row,
    setRow,
    choose: (kind, episode, path) => setRow(kind, episode, { selectedFilePath: path, status: 'idle', statusText: '' }),
    addEpisode(episode) {
      if (!state.added.includes(episode)) replace({ ...state, added: [...state.added, episode] });
    },
    setImporting(busy) {
      if (state.importing !== busy) replace({ ...state, importing: busy });
    },
    setCorrecting(busy) {
      if (state.correcting !== busy) replace({ ...state, correcting: busy });
    },
  };
}

/** The store's state, redrawn on every change. */
export const useImportState = (store: ImportStateStore): ImportState => useSyncExternalStore(store.subscribe, store.get, store.get);
