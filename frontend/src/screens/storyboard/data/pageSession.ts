import type { TextLanguage } from '../../assets';
import type { StoryboardFlowVariant } from '../../workspace';
import type { JobStop, StoryboardFlowBase, StoryboardNotifier, StoryboardPageData, StoryboardStore } from './pageData';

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

/**
 * The page's jobs' stop states. A stop or the project's cancellation stops every job running at
 * that moment; each job holds its own state, so one job starting or ending never clears the stop
 * another still has to see, and a job begun after a stop runs.
 */
export interface PageCancellation {
  /** True while a stopped job is still running. */
  isCancelled(): boolean;
  /** Stops every job running now. */
  cancel(): void;
  /** A new job's stop state. */
  begin(): JobStop;
}

export function createPageCancellation(): PageCancellation {
  const running = new Set<{ cancelled: boolean }>();
  return {
    isCancelled: () => [...running].some((job) => job.cancelled),
    cancel() {
      for (const job of running) job.cancelled = true;
    },
    begin() {
      const job = { cancelled: false };
      running.add(job);
      return { isCancelled: () => job.cancelled, end: () => void running.delete(job) };
    },
  };
}

/** Starts a job of a flow: the flow's env reading the job's own stop state, and the job's end. */
export function startJob<E extends Pick<StoryboardFlowBase, 'isCancelled' | 'beginJob'>>(env: E): { env: E; end(): void } {
  const stop = env.beginJob?.();
  if (!stop) return { env, end: () => undefined };
  return { env: { ...env, isCancelled: stop.isCancelled }, end: stop.end };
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
    beginJob: cancellation.begin,
    notify: input.notify,
    announce: input.announce,
    busy,
    cancellation,
  };
}
