import { isJsonObject } from '../../../lib/aiJson';

// A cloud task that rewrites a storyboard (an import, an SRT correction) runs for minutes; the
// user may edit the same storyboard meanwhile. The task's result is applied as a change: what it
// changed against the storyboard it started from goes into the storyboard as it is when the
// result lands, and what the user changed meanwhile stays. Where both changed the same value, or
// one changed a list the other changed the length of, nothing is written: that is a conflict.

/** What a task started from: the storyboard then (undefined when there was none). */
export type TaskBase = unknown;

export type ChangeResult = { ok: true; value: unknown } | { ok: false };

function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((item, index) => sameJson(item, b[index]));
  }
  if (isJsonObject(a) && isJsonObject(b)) {
    const keys = Object.keys(a).filter((key) => a[key] !== undefined);
    if (keys.length !== Object.keys(b).filter((key) => b[key] !== undefined).length) return false;
    return keys.every((key) => sameJson(a[key], b[key]));
  }
  return false;
}

const CONFLICT = Symbol('conflict');
const ABSENT = undefined;

function merge(base: unknown, current: unknown, next: unknown): unknown {
  if (sameJson(current, base)) return next;
  if (sameJson(next, base) || sameJson(next, current)) return current;
  if (
    Array.isArray(base) &&
    Array.isArray(current) &&
    Array.isArray(next) &&
    base.length === current.length &&
    base.length === next.length
  ) {
    const items: unknown[] = [];
    for (let i = 0; i < base.length; i += 1) {
      const item = merge(base[i], current[i], next[i]);
      if (item === CONFLICT) return CONFLICT;
      items.push(item);
    }
    return items;
  }
  if (isJsonObject(base) && isJsonObject(current) && isJsonObject(next)) {
    const out: Record<string, unknown> = {};
    // The task's key order, then keys only the current storyboard has.
    for (const key of [...new Set([...Object.keys(next), ...Object.keys(current)])]) {
      const value = merge(key in base ? base[key] : ABSENT, key in current ? current[key] : ABSENT, key in next ? next[key] : ABSENT);
      if (value === CONFLICT) return CONFLICT;
      if (value !== ABSENT) out[key] = value;
    }
    return out;
  }
  return CONFLICT;
}

/**
 * The storyboard with the task's change applied: `base` is what the task started from, `current`
 * the storyboard now (undefined when there is none), `next` the task's result.
 */
export function applyTaskChange(base: TaskBase, current: unknown, next: unknown): ChangeResult {
  const value = merge(base, current, next);
  return value === CONFLICT || value === ABSENT ? { ok: false } : { ok: true, value };
}
