import { QueryClient, focusManager } from '@tanstack/react-query';

// Reads are retried once and stale at once; writes are never retried.
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: 1, staleTime: 0, refetchOnWindowFocus: true },
      mutations: { retry: false },
    },
  });
}

// The query cache only watches the page's visibility, which a desktop window regaining focus
// does not change: its `focus` event counts as well.
export function watchWindowFocus(): void {
  focusManager.setEventListener((handleFocus) => {
    const onChange = () => handleFocus();
    window.addEventListener('visibilitychange', onChange, false);
    window.addEventListener('focus', onChange, false);
    return () => {
      window.removeEventListener('visibilitychange', onChange);
      window.removeEventListener('focus', onChange);
    };
  });
}
