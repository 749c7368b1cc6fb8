import { useCallback, useSyncExternalStore } from 'react';
import { peekSnapshot, subscribeSnapshot, type ClipRuntimeSnapshot } from './snapshots';

/** The runtime snapshot of "<project id>:<section id>" as it changes, null when there is none. */
export function useClipRuntime(key: string): Readonly<ClipRuntimeSnapshot> | null {
  const subscribe = useCallback((onChange: () => void) => subscribeSnapshot(key, onChange), [key]);
  const read = useCallback(() => peekSnapshot(key), [key]);
  return useSyncExternalStore(subscribe, read, read);
}
