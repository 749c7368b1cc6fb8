import { useCallback, useRef } from 'react';
import { attachScrollMemory } from './scrollMemory';

// Remembers the scroll positions inside a container under a scope key and puts them back when
// the container is shown again. Attach the returned callback as the container's `ref`; without
// a key it does nothing. A new key saves under the old one and starts over under the new one.
export function useScrollMemory(scopeKey?: string | null): (container: HTMLElement | null) => void {
  const detach = useRef<(() => void) | null>(null);
  return useCallback(
    (container: HTMLElement | null) => {
      detach.current?.();
      detach.current = container && scopeKey ? attachScrollMemory(container, scopeKey) : null;
    },
    [scopeKey],
  );
}
