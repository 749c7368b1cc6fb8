// Listeners kept per key (a project, a section): one adds itself and gets its removal back, a
// change calls every listener of its key. A key without listeners is forgotten.
export interface KeyedListeners<Args extends unknown[]> {
  add(key: string, listener: (...args: Args) => void): () => void;
  notify(key: string, ...args: Args): void;
}

export function createKeyedListeners<Args extends unknown[] = []>(): KeyedListeners<Args> {
  const byKey = new Map<string, Set<(...args: Args) => void>>();
  return {
    add(key, listener) {
      const set = byKey.get(key) ?? new Set();
      set.add(listener);
      byKey.set(key, set);
      return () => {
        set.delete(listener);
        if (set.size === 0 && byKey.get(key) === set) byKey.delete(key);
      };
    },
    notify(key, ...args) {
      // A listener may remove itself or another while being told.
      for (const listener of [...(byKey.get(key) ?? [])]) listener(...args);
    },
  };
}
