import { useEffect, useState, type RefObject } from 'react';

// Group cards load their previews only once they come near the visible area: a section of 400
// groups must not extract every clip's first frame at once.

export const PREVIEW_MARGIN = '320px';

/** True from the moment the element comes within 320 px of the visible area (at once without IntersectionObserver). */
export function useNearViewport(ref: RefObject<Element | null>): boolean {
  const [near, setNear] = useState(() => typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    if (near) return;
    const element = ref.current;
    if (!element) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          setNear(true);
          observer.disconnect();
        }
      },
      { rootMargin: PREVIEW_MARGIN },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [near, ref]);
  return near;
}
