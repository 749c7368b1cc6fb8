import { useCallback, useRef } from 'react';
import { attachScrollMemory, saveScrollPositions, scrollMemory, type DetachScrollMemory } from './scrollMemory';

interface Attached {
  container: HTMLElement;
  scopeKey: string;
  detach: DetachScrollMemory;
  /** Saved already, while it still showed this scope's content. */
  saved: boolean;
}

// Remembers the scroll positions inside a container under a scope key and puts them back when
// the container is shown again. Attach the returned callback as the container's `ref`; without
// a key it does nothing. A new key saves under the old one and starts over under the new one.
export function useScrollMemory(scopeKey?: string | null): (container: HTMLElement | null) => void {
  const attached = useRef<Attached | null>(null);
  const key = scopeKey || null;

  // A new key for a container that stays: the commit about to come puts the new scope's content
  // in it, and the place it shows now is still the old scope's. It is saved here, before the
  // swap; by the time the old callback lets go, the content is the new scope's and the browser
  // has clamped the old place to it.
  const current = attached.current;
  if (current && !current.saved && current.scopeKey !== key && current.container.isConnected) {
    saveScrollPositions(scrollMemory, current.scopeKey, current.container, true);
    current.saved = true;
  }

  return useCallback(
    (container: HTMLElement | null) => {
      const previous = attached.current;
      previous?.detach({ save: !previous.saved });
      attached.current = container && key ? { container, scopeKey: key, detach: attachScrollMemory(container, key), saved: false } : null;
    },
    [key],
  );
}
