import { useEffect, useRef, useState } from 'react';
import { createPreparationQueue, type PreparationQueue, type PreparationQueueOptions } from './data/preparationQueue';
import type { PreparationQueueState } from './model/preparation';

// The local synthesis queue of one preparation, as a view sees it: the queue is made once per
// plan (its task list), started when the view appears, and its state drawn on every change.

export function usePreparationQueue(options: Omit<PreparationQueueOptions, 'onChange'>): {
  queue: PreparationQueue;
  state: PreparationQueueState;
} {
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const [queue] = useState(() =>
    createPreparationQueue({
      ...options,
      refreshIndex: () => optionsRef.current.refreshIndex(),
      onChange: (next) => setState(next),
    }),
  );
  const [state, setState] = useState<PreparationQueueState>(() => queue.state());
  useEffect(() => {
    void queue.run();
  }, [queue]);
  return { queue, state };
}
