import { describe, expect, it } from 'vitest';
import { applyTaskChange } from './taskChange';

// A task's result applied to the storyboard as it is when the result lands: the task's changes
// and the user's meanwhile both kept, a collision refused.

const shot = (fields: Record<string, unknown>) => ({ chapters: [{ scenes: [{ scene_number: 'EP01_SC01', ...fields }] }] });

describe('applying a task change', () => {
  it.each([
    ['nothing changed meanwhile: the result as it stands', shot({ a: 1 }), shot({ a: 1 }), shot({ a: 2 }), shot({ a: 2 })],
    ['no storyboard then nor now: the result', undefined, undefined, shot({ a: 2 }), shot({ a: 2 })],
    ['another field edited meanwhile: both kept', shot({ a: 1, b: 1 }), shot({ a: 1, b: 5 }), shot({ a: 2, b: 1 }), shot({ a: 2, b: 5 })],
    ['a key added meanwhile stays', shot({ a: 1 }), { ...shot({ a: 1 }), reason: 'x' }, shot({ a: 2 }), { ...shot({ a: 2 }), reason: 'x' }],
    ['a key the task removed goes', shot({ a: 1, old: 1 }), shot({ a: 1, old: 1, b: 1 }), shot({ a: 1 }), shot({ a: 1, b: 1 })],
    ['the same edit on both sides', shot({ a: 1 }), shot({ a: 2 }), shot({ a: 2 }), shot({ a: 2 })],
  ])('%s', (_case, base, current, next, expected) => {
    expect(applyTaskChange(base, current, next)).toEqual({ ok: true, value: expected });
  });

  it.each([
    ['the same field changed differently', shot({ a: 1 }), shot({ a: 3 }), shot({ a: 2 })],
    ['a storyboard written meanwhile where there was none', undefined, shot({ a: 3 }), shot({ a: 2 })],
    ['the storyboard deleted meanwhile', shot({ a: 1 }), undefined, shot({ a: 2 })],
    [
      'shots added by the task beside an edited shot list',
      shot({ a: 1 }),
      shot({ a: 5 }),
      { chapters: [{ scenes: [{ scene_number: 'EP01_SC01', a: 1 }, { scene_number: 'EP01_SC02' }] }] },
    ],
  ])('%s is a conflict', (_case, base, current, next) => {
    expect(applyTaskChange(base, current, next)).toEqual({ ok: false });
  });

  it('the key order of the result is kept', () => {
    const result = applyTaskChange({ b: 1, a: 1 }, { b: 1, a: 1, c: 1 }, { a: 2, b: 2 });
    expect(result.ok && Object.keys(result.value as object)).toEqual(['a', 'b', 'c']);
  });
});
