import { useEffect, useState, type RefObject } from 'react';

// Tiles and previews load their picture only once they come near the visible area: a page of
// 1,500 assets or 400 group cards must not fetch or extract every picture at once.

export const NEAR_VIEWPORT_MARGIN = '320px';

/** True from the moment the element comes within 320 px of the visible area (at once without IntersectionObserver). */
export function useNearViewport(ref: RefObject<Element | null>, enabled: boolean): boolean {
  const [near, setNear] = useState(() => enabled && typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    if (!enabled || near) return;
    if (typeof IntersectionObserver === 'undefined') {
      setNear(true);
      return;
    }
    const element = ref.current;
    if (!element) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          setNear(true);
          observer.disconnect();
        }
      },
      { rootMargin: NEAR_VIEWPORT_MARGIN },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [enabled, near, ref]);
  return near;
}
