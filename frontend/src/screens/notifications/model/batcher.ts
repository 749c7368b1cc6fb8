import type { Clock, TimerHandle } from './clock';

export const BATCH_WINDOW_MS = 300;
export const REMEMBERED_IDS = 500;

export interface NotificationBatcher {
  push(id: string): void;
  dispose(): void;
}

// Gathers the ids the live stream announces so that a burst becomes one reload. An id already
// handled lately, or already waiting, is ignored; a reload that failed forgets nothing, so the
// same ids are taken again when the stream repeats them.
export function createNotificationBatcher(clock: Clock, flush: (ids: string[]) => Promise<void>): NotificationBatcher {
  const pending = new Set<string>();
  const remembered = new Set<string>();
  let timer: TimerHandle = null;
  let disposed = false;

  const remember = (ids: string[]) => {
    for (const id of ids) {
      remembered.delete(id);
      remembered.add(id);
    }
    // A set iterates in insertion order: the oldest ids go first.
    for (const id of remembered) {
      if (remembered.size <= REMEMBERED_IDS) break;
      remembered.delete(id);
    }
  };

  const run = async () => {
    timer = null;
    const ids = [...pending];
    pending.clear();
    try {
      await flush(ids);
      if (!disposed) remember(ids);
    } catch {
      // The reload logged its failure; the ids stay unremembered.
    }
  };

  return {
    push(id) {
      if (disposed || remembered.has(id) || pending.has(id)) return;
      pending.add(id);
      if (timer === null) timer = clock.setTimeout(() => void run(), BATCH_WINDOW_MS);
    },
    dispose() {
      disposed = true;
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
      pending.clear();
    },
  };
}
