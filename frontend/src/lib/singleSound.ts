// One sound at a time, page-wide: every player marks its media element as sounding when it
// starts, and the element that was sounding is paused. Players that show a playing state listen
// to their element's `pause` event to follow.

let sounding: HTMLMediaElement | null = null;

/** Marks the element as the one sounding, pausing the previous one. */
export function claimSound(element: HTMLMediaElement): void {
  if (sounding && sounding !== element) sounding.pause();
  sounding = element;
}

/** Forgets the element when it pauses, ends or its player goes away. */
export function releaseSound(element: HTMLMediaElement): void {
  if (sounding === element) sounding = null;
}

/** The element sounding now (for tests and diagnostics). */
export const soundingElement = (): HTMLMediaElement | null => sounding;
