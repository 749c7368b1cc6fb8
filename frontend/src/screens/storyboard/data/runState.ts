// What the storyboard page is doing with its storyboards now: whether a generation (normal or
// redraw) runs, which other page operation runs, and the page's one stop flag that generation,
// redraw and optimisation all read. The page keeps one per mounted page and reads it with
// `useSyncExternalStore`; the flows change it.

/** The page operation an optimisation run registers as. */
export const OPTIMISE_OPERATION = 'storyboard-optimize';

export interface StoryboardRunSnapshot {
  generating: boolean;
  /** The page operation that runs besides generation ("storyboard-optimize" and the like), else null. */
  operation: string | null;
  cancelRequested: boolean;
}

export interface StoryboardRunState {
  getSnapshot(): StoryboardRunSnapshot;
  subscribe(listener: () => void): () => void;
  /** Marks the page as generating and clears the stop flag. */
  beginGeneration(): void;
  /** Clears the generating mark and the stop flag. */
  endGeneration(): void;
  /** Registers a page operation and clears the stop flag. */
  beginOperation(operation: string): void;
  endOperation(operation: string): void;
  requestStop(): void;
  isCancelRequested(): boolean;
}

export function createStoryboardRunState(): StoryboardRunState {
  let snapshot: StoryboardRunSnapshot = { generating: false, operation: null, cancelRequested: false };
  const listeners = new Set<() => void>();
  const set = (next: Partial<StoryboardRunSnapshot>) => {
    snapshot = { ...snapshot, ...next };
    for (const listener of [...listeners]) listener();
  };
  return {
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    beginGeneration: () => set({ generating: true, cancelRequested: false }),
    endGeneration: () => set({ generating: false, cancelRequested: false }),
    beginOperation: (operation) => set({ operation, cancelRequested: false }),
    endOperation(operation) {
      if (snapshot.operation === operation) set({ operation: null, cancelRequested: false });
    },
    requestStop: () => set({ cancelRequested: true }),
    isCancelRequested: () => snapshot.cancelRequested,
  };
}
