import { describe, expect, it } from 'vitest';
import { moveBeside, moveByStep, reconcileOrder, type DropTarget } from './useCardOrdering';

// Where a dropped or stepped card lands, and how a working order follows a reloaded list.

const ORDER = ['A', 'B', 'C', 'D'];

describe('moveBeside', () => {
  it.each<[string, DropTarget, string[]]>([
    ['D', { fileName: 'A', place: 'before' }, ['D', 'A', 'B', 'C']],
    ['A', { fileName: 'D', place: 'after' }, ['B', 'C', 'D', 'A']],
    ['A', { fileName: 'C', place: 'before' }, ['B', 'A', 'C', 'D']],
    ['D', { fileName: 'B', place: 'after' }, ['A', 'B', 'D', 'C']],
    // Just before the next card, or just after the previous one, is where it already is.
    ['B', { fileName: 'C', place: 'before' }, ORDER],
    ['B', { fileName: 'A', place: 'after' }, ORDER],
    ['B', { fileName: 'B', place: 'after' }, ORDER],
    ['X', { fileName: 'A', place: 'before' }, ORDER],
    ['A', { fileName: 'X', place: 'before' }, ORDER],
  ])('%s dropped %o', (moved, target, expected) => {
    expect(moveBeside(ORDER, moved, target)).toEqual(expected);
  });
});

describe('moveByStep and reconcileOrder', () => {
  it.each<[string, -1 | 1, string[]]>([
    ['A', -1, ORDER],
    ['D', 1, ORDER],
    ['B', -1, ['B', 'A', 'C', 'D']],
    ['C', 1, ['A', 'B', 'D', 'C']],
  ])('%s by %i', (moved, step, expected) => {
    expect(moveByStep(ORDER, moved, step)).toEqual(expected);
  });

  it('keeps the working order of names still listed and adds new ones at the end', () => {
    expect(reconcileOrder(['C', 'A', 'B'], ['A', 'B', 'D'])).toEqual(['A', 'B', 'D']);
    expect(reconcileOrder(['C', 'B', 'A'], ['A', 'B', 'C', 'E'])).toEqual(['C', 'B', 'A', 'E']);
  });
});
