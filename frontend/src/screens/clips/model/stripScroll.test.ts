import { describe, expect, it } from 'vitest';
import { dragTarget, keyTarget, overflows, scrollPercent, thumbGeometry, trackClickTarget, type StripMeasures } from './stripScroll';

// A strip showing 400 of 1,000 px on a 400 px track: thumb 160 px, 600 px to scroll over 240 px of track.
const strip: StripMeasures = { clientWidth: 400, scrollWidth: 1000, scrollLeft: 0, trackWidth: 400 };

describe('thumbGeometry', () => {
  it.each<[string, Partial<StripMeasures>, { width: number; left: number }]>([
    ['start', {}, { width: 160, left: 0 }],
    ['middle', { scrollLeft: 300 }, { width: 160, left: 120 }],
    ['end', { scrollLeft: 600 }, { width: 160, left: 240 }],
    ['past the end (elastic scroll)', { scrollLeft: 700 }, { width: 160, left: 240 }],
    ['long content keeps 16 %', { scrollWidth: 10000 }, { width: 64, left: 0 }],
    ['all fits', { scrollWidth: 400 }, { width: 400, left: 0 }],
    ['nothing measured', { clientWidth: 0, scrollWidth: 0, trackWidth: 0 }, { width: 0, left: 0 }],
  ])('%s', (_name, patch, expected) => {
    const got = thumbGeometry({ ...strip, ...patch });
    expect(got.width).toBeCloseTo(expected.width);
    expect(got.left).toBeCloseTo(expected.left);
  });
});

describe('trackClickTarget centres the thumb on the click', () => {
  it.each<[number, number]>([
    [200, 300], // centre of the track: the middle of the range
    [80, 0], // the thumb's half-width from the left edge: the start
    [10, 0], // closer to the edge: still the start
    [320, 600], // the thumb's half-width from the right edge: the end
    [399, 600],
    [140, 150], // left edge 60 of 240
  ])('click at %s → %s', (x, expected) => {
    expect(trackClickTarget(strip, x)).toBeCloseTo(expected);
  });

  it('does nothing when the thumb fills the track', () => {
    expect(trackClickTarget({ ...strip, scrollWidth: 400 }, 300)).toBe(0);
  });
});

describe('dragTarget', () => {
  it.each<[number, number, number]>([
    [0, 120, 300], // 120 track px of 240 is half the range
    [300, -60, 150],
    [300, 1000, 600], // clamped at the end
    [100, -500, 0], // clamped at the start
  ])('from %s by %s → %s', (start, dx, expected) => {
    expect(dragTarget(strip, start, dx)).toBeCloseTo(expected);
  });
});

describe('keyTarget', () => {
  it.each<[string, Partial<StripMeasures>, string, number | null]>([
    ['right on a wide strip: 35 % of the width', { scrollLeft: 0 }, 'ArrowRight', 140],
    ['left on a wide strip', { scrollLeft: 300 }, 'ArrowLeft', 160],
    ['narrow strip: at least 80 px', { clientWidth: 100, scrollWidth: 1000, scrollLeft: 0 }, 'ArrowRight', 80],
    ['left at the start stays', { scrollLeft: 0 }, 'ArrowLeft', 0],
    ['right near the end stops there', { scrollLeft: 550 }, 'ArrowRight', 600],
    ['Home', { scrollLeft: 420 }, 'Home', 0],
    ['End', { scrollLeft: 20 }, 'End', 600],
    ['End when all fits', { scrollWidth: 300 }, 'End', 0],
    ['other keys do not scroll', { scrollLeft: 20 }, 'ArrowUp', null],
    ['space does not scroll', {}, ' ', null],
  ])('%s', (_name, patch, key, expected) => {
    expect(keyTarget({ ...strip, ...patch }, key)).toBe(expected);
  });
});

describe('overflow and percent', () => {
  it('reads the strip', () => {
    expect(overflows(strip)).toBe(true);
    expect(overflows({ clientWidth: 400, scrollWidth: 400 })).toBe(false);
    expect(scrollPercent({ ...strip, scrollLeft: 200 })).toBe(33);
    expect(scrollPercent({ clientWidth: 400, scrollWidth: 400, scrollLeft: 0 })).toBe(0);
  });
});
