// Remembers the scroll positions inside a container under a scope key and puts them back when
// the container is shown again. (Interface agreed; the memory itself is being built.)
export function useScrollMemory(_scopeKey?: string | null): (container: HTMLElement | null) => void {
  return () => undefined;
}
