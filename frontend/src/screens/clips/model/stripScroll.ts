// The arithmetic of the reference strip's own horizontal scrollbar: the thumb's size and place,
// where a click on the track, a drag of the thumb or a key takes the strip.

/** The thumb never gets narrower than this share of the track. */
export const MIN_THUMB_SHARE = 0.16;
/** A key step is this share of the visible width, and at least `MIN_KEY_STEP` pixels. */
export const KEY_STEP_SHARE = 0.35;
export const MIN_KEY_STEP = 80;

/** The strip's measures: visible width, full content width, current offset, and the track's width. */
export interface StripMeasures {
  clientWidth: number;
  scrollWidth: number;
  scrollLeft: number;
  trackWidth: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** How far the strip can scroll (0 when all fits). */
export const maxScroll = (m: Pick<StripMeasures, 'clientWidth' | 'scrollWidth'>) => Math.max(0, m.scrollWidth - m.clientWidth);

/** Whether the content is wider than the strip. */
export const overflows = (m: Pick<StripMeasures, 'clientWidth' | 'scrollWidth'>) => maxScroll(m) > 0.5;

/** The thumb's width and left edge in track pixels. */
export function thumbGeometry(m: StripMeasures): { width: number; left: number } {
  const share = m.scrollWidth > 0 ? clamp(m.clientWidth / m.scrollWidth, MIN_THUMB_SHARE, 1) : 1;
  const width = share * m.trackWidth;
  const max = maxScroll(m);
  const left = max > 0 ? (clamp(m.scrollLeft, 0, max) / max) * (m.trackWidth - width) : 0;
  return { width, left };
}

/** The offset that puts the thumb's centre at `x` (track pixels), the thumb kept inside the track. */
export function trackClickTarget(m: StripMeasures, x: number): number {
  const { width } = thumbGeometry(m);
  const room = m.trackWidth - width;
  if (room <= 0) return 0;
  return (clamp(x - width / 2, 0, room) / room) * maxScroll(m);
}

/** The offset after dragging the thumb by `dx` track pixels from where the drag began at `startScrollLeft`. */
export function dragTarget(m: StripMeasures, startScrollLeft: number, dx: number): number {
  const { width } = thumbGeometry(m);
  const room = m.trackWidth - width;
  const max = maxScroll(m);
  if (room <= 0) return clamp(startScrollLeft, 0, max);
  return clamp(startScrollLeft + (dx * max) / room, 0, max);
}

/** One key step in pixels. */
export const keyStep = (clientWidth: number) => Math.max(MIN_KEY_STEP, KEY_STEP_SHARE * clientWidth);

/** The offset a key takes the strip to, or null when the key does not scroll it. */
export function keyTarget(m: Pick<StripMeasures, 'clientWidth' | 'scrollWidth' | 'scrollLeft'>, key: string): number | null {
  const max = maxScroll(m);
  switch (key) {
    case 'ArrowLeft':
      return clamp(m.scrollLeft - keyStep(m.clientWidth), 0, max);
    case 'ArrowRight':
      return clamp(m.scrollLeft + keyStep(m.clientWidth), 0, max);
    case 'Home':
      return 0;
    case 'End':
      return max;
    default:
      return null;
  }
}

/** The scrollbar's value for assistive technology: the offset as a whole percent of the scroll range. */
export function scrollPercent(m: Pick<StripMeasures, 'clientWidth' | 'scrollWidth' | 'scrollLeft'>): number {
  const max = maxScroll(m);
  return max > 0 ? Math.round((clamp(m.scrollLeft, 0, max) / max) * 100) : 0;
}
