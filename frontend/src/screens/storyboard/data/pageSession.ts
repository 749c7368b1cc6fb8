import type { TextLanguage } from '../../assets';
import type { StoryboardFlowVariant } from '../../workspace';
import type { StoryboardFlowBase, StoryboardNotifier, StoryboardPageData, StoryboardStore } from './pageData';

// What one open storyboard page shares with the flows it hosts: which operations run (the page
// is busy while any does), the page's cancellation flag, and the flow base built from both.

/** The page operations that make the page busy. */
export type StoryboardPageOperation =
  'generation' | 'new-assets' | 'wardrobe' | 'batch-references' | 'optimisation' | 'reference-deletion' | 'import' | 'srt-correction';

export interface PageBusyRegistry {
  /** Marks an operation as running; the returned function ends it (once). */
  enter(operation: StoryboardPageOperation): () => void;
  /** The operations running now (an immutable snapshot, replaced on every change). */
  snapshot(): ReadonlySet<StoryboardPageOperation>;
  isBusy(): boolean;
  subscribe(listener: () => void): () => void;
}

export function createPageBusyRegistry(): PageBusyRegistry {
  const counts = new Map<StoryboardPageOperation, number>();
  let current: ReadonlySet<StoryboardPageOperation> = new Set();
  const listeners = new Set<() => void>();
  const changed = () => {
    current = new Set(counts.keys());
    for (const listener of [...listeners]) listener();
  };
  return {
    enter(operation) {
      counts.set(operation, (counts.get(operation) ?? 0) + 1);
      changed();
      let left = false;
      return () => {
        if (left) return;
        left = true;
        const n = (counts.get(operation) ?? 1) - 1;
        if (n > 0) counts.set(operation, n);
        else counts.delete(operation);
        changed();
      };
    },
    snapshot: () => current,
    isBusy: () => current.size > 0,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** Runs `work` as a page operation: busy while it runs, whatever its outcome. */
export async function runPageOperation<T>(busy: PageBusyRegistry, operation: StoryboardPageOperation, work: () => Promise<T>): Promise<T> {
  const leave = busy.enter(operation);
  try {
    return await work();
  } finally {
    leave();
  }
}

/** The page's cancellation flag: set by a stop or the project's cancellation, cleared when a flow starts anew. */
export interface PageCancellation {
  isCancelled(): boolean;
  cancel(): void;
  clear(): void;
}

export function createPageCancellation(): PageCancellation {
  let cancelled = false;
  return {
    isCancelled: () => cancelled,
    cancel: () => void (cancelled = true),
    clear: () => void (cancelled = false),
  };
}

/** The flow base of an open page, with the page's busy registry and cancellation flag. */
export interface StoryboardPageSession extends StoryboardFlowBase {
  busy: PageBusyRegistry;
  cancellation: PageCancellation;
}

export interface StoryboardFlowBaseInput {
  projectId: string;
  sectionId: string;
  sectionTitle: string;
  flowVariant: StoryboardFlowVariant;
  language: TextLanguage;
  store: StoryboardStore;
  data(): StoryboardPageData;
  reload(): Promise<void>;
  notify: StoryboardNotifier;
  announce(name: 'storyboard' | 'video-groups'): void;
  busy?: PageBusyRegistry;
  cancellation?: PageCancellation;
}

/** The flow base the page hands to every flow it hosts. */
export function createStoryboardFlowBase(input: StoryboardFlowBaseInput): StoryboardPageSession {
  const busy = input.busy ?? createPageBusyRegistry();
  const cancellation = input.cancellation ?? createPageCancellation();
  return {
    projectId: input.projectId,
    sectionId: input.sectionId,
    sectionTitle: input.sectionTitle,
    flowVariant: input.flowVariant,
    language: input.language,
    store: input.store,
    data: input.data,
    reload: input.reload,
    isCancelled: cancellation.isCancelled,
    notify: input.notify,
    announce: input.announce,
    busy,
    cancellation,
  };
}
