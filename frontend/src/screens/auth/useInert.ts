import { useLayoutEffect, type RefObject } from 'react';

// Takes an element out of reach (no focus, no clicks, hidden from assistive technology) while a
// layer covers it. Set before effects run, so a layer closing can hand focus back into it.
export function useInert(ref: RefObject<HTMLElement | null>, inert: boolean): void {
  useLayoutEffect(() => {
    ref.current?.toggleAttribute('inert', inert);
  }, [ref, inert]);
}
