// Only one character voice sounds at a time on the page: every voice player registers its audio
// element here when it starts, and the one that was sounding is paused.

let sounding: HTMLMediaElement | null = null;

/** Marks the element as the one sounding, pausing the previous one. */
export function claimVoice(element: HTMLMediaElement): void {
  if (sounding && sounding !== element) sounding.pause();
  sounding = element;
}

/** Forgets the element when it pauses or its player goes away. */
export function releaseVoice(element: HTMLMediaElement): void {
  if (sounding === element) sounding = null;
}
