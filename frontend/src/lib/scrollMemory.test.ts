import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { boxOf, installScrollBoxes, removeScrollBoxes, scrollBox as box, type ScrollBox as Box } from '../test/scrollBoxes';
import {
  attachScrollMemory,
  isScrollable,
  MAX_RESTORE_TRIES,
  restoreScrollPositions,
  saveScrollPositions,
  scrollCandidates,
  scrollElementKey,
  ScrollMemoryStore,
} from './scrollMemory';

beforeEach(() => installScrollBoxes());

afterEach(() => {
  removeScrollBoxes();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

function html(markup: string): HTMLElement {
  const container = document.createElement('section');
  container.innerHTML = markup;
  document.body.append(container);
  return container;
}

const list = (top = 0) => ({ scrollHeight: 3000, clientHeight: 300, overflowY: 'auto', top });

describe('the store', () => {
  it('keeps the 80 most recently used scopes', () => {
    const store = new ScrollMemoryStore();
    for (let i = 0; i < 81; i += 1) store.save(`s${i}`, 'root', { left: 0, top: i });
    expect(store.scopeKeys()).toHaveLength(80);
    expect(store.scopeKeys()[0]).toBe('s1');

    // Reading a scope uses it: the next one in line goes instead.
    expect(store.get('s1', 'root')).toEqual({ left: 0, top: 1 });
    store.save('s81', 'root', { left: 0, top: 81 });
    expect(store.scopeKeys()).not.toContain('s2');
    expect(store.scopeKeys()).toContain('s1');
    // A scope that was never saved is not created by reading it.
    expect(store.get('never', 'root')).toBeUndefined();
    expect(store.scopeKeys()).not.toContain('never');
  });

  it('keeps 80 entries a scope, dropping the oldest saved', () => {
    const store = new ScrollMemoryStore();
    for (let i = 0; i < 81; i += 1) store.save('s', `e${i}`, { left: 0, top: i });
    const keys = store.entries('s').map(([key]) => key);
    expect(keys).toHaveLength(80);
    expect(keys[0]).toBe('e1');
    store.save('s', 'e1', { left: 0, top: 5 }); // saved again: now the newest
    store.save('s', 'e81', { left: 0, top: 81 });
    expect(store.entries('s').map(([key]) => key)).not.toContain('e2');
    expect(store.get('s', 'e1')).toEqual({ left: 0, top: 5 });
  });

  it('never lets a leaving 0/0 overwrite a remembered place', () => {
    const store = new ScrollMemoryStore();
    store.save('s', 'root', { left: 0, top: 1500 });
    store.save('s', 'root', { left: 0, top: 0 }, true);
    expect(store.get('s', 'root')).toEqual({ left: 0, top: 1500 });
    store.save('s', 'fresh', { left: 0, top: 0 }, true); // nothing to keep: saved
    expect(store.get('s', 'fresh')).toEqual({ left: 0, top: 0 });
    store.save('s', 'root', { left: 0, top: 0 }); // the user scrolled back to the top
    expect(store.get('s', 'root')).toEqual({ left: 0, top: 0 });
  });
});

describe('elements of a container', () => {
  it('are the container and its marked descendants in document order, named by attribute or place', () => {
    const container = html(`
      <div class="overflow-y-auto" data-scroll-preserve-id="grid" data-testid="ignored"></div>
      <div data-testid="shots" aria-label="ignored"></div>
      <nav aria-label="分镜列表"></nav>
      <div><p></p><div></div><div><textarea></textarea></div></div>
      <div class="scroll-overlay" data-testid=""></div>`);
    const keys = scrollCandidates(container).map((el) => scrollElementKey(container, el));
    expect(keys).toEqual(['root', 'id:grid', 'test:shots', 'aria:分镜列表', 'path:div:2>div:1>textarea:0', 'path:div:3']);
  });

  it('are scrollable when scrolled already or overflowing by more than a pixel where overflow scrolls', () => {
    const el = () => document.createElement('div');
    const cases: [Box, boolean][] = [
      [{ overflowY: 'auto', scrollHeight: 500, clientHeight: 300 }, true],
      [{ overflowY: 'scroll', scrollHeight: 302, clientHeight: 300 }, true],
      [{ overflowY: 'overlay', scrollHeight: 301, clientHeight: 300 }, false], // one pixel is rounding
      [{ overflowY: 'hidden', scrollHeight: 900, clientHeight: 300 }, false],
      [{ overflowY: 'visible', scrollHeight: 900, clientHeight: 300, top: 0 }, false],
      [{ overflowX: 'auto', scrollWidth: 900, clientWidth: 300 }, true],
      [{ scrollHeight: 900, clientHeight: 300, top: 40 }, true],
    ];
    for (const [shape, expected] of cases) {
      const element = box(el(), shape);
      expect(isScrollable(element), JSON.stringify(shape)).toBe(expected);
    }
  });
});

describe('restoring', () => {
  it('clamps to what the content allows and reports whether anything moved', () => {
    const container = html('<ul data-testid="shots"></ul>');
    const shots = box(container.querySelector('ul')!, { scrollHeight: 1000, clientHeight: 300, scrollWidth: 500, clientWidth: 400 });
    const store = new ScrollMemoryStore();
    store.save('s', 'test:shots', { left: 900, top: 5000 });
    expect(restoreScrollPositions(store, 's', container)).toBe(true);
    expect([shots.scrollTop, shots.scrollLeft]).toEqual([700, 100]); // scrolled to the end
    expect(restoreScrollPositions(store, 's', container)).toBe(false);
  });

  it('counts a stored value that is not a finite positive number as 0', () => {
    for (const bad of [Number.NaN, Number.POSITIVE_INFINITY, -50]) {
      const container = html('<ul data-testid="shots"></ul>');
      const shots = box(container.querySelector('ul')!, list(400));
      const store = new ScrollMemoryStore();
      store.save('s', 'test:shots', { left: bad, top: bad });
      expect(restoreScrollPositions(store, 's', container)).toBe(true);
      expect(shots.scrollTop).toBe(0);
    }
  });

  it('gives two lists with the same test id one entry', () => {
    const container = html('<ul data-testid="shots"></ul><ul data-testid="shots"></ul>');
    const [a, b] = Array.from(container.querySelectorAll('ul')).map((el) => box(el, list()));
    a.scrollTop = 200;
    b.scrollTop = 900;
    const store = new ScrollMemoryStore();
    saveScrollPositions(store, 's', container);
    expect(store.entries('s')).toEqual([['test:shots', { left: 0, top: 900 }]]);
    a.scrollTop = 0;
    b.scrollTop = 0;
    restoreScrollPositions(store, 's', container);
    expect([a.scrollTop, b.scrollTop]).toEqual([900, 900]);
  });
});

describe('attaching to a container', () => {
  it('saves scrolls as they happen and all positions on detach, with the 0/0 rule', () => {
    const store = new ScrollMemoryStore();
    const container = html('<ul data-testid="shots"></ul><div><div class="inner"></div></div>');
    const shots = box(container.querySelector('ul')!, list());
    const detach = attachScrollMemory(container, 'scope', store);
    shots.scrollTop = 1500;
    shots.dispatchEvent(new Event('scroll')); // scroll events do not bubble: caught on the way down
    expect(store.get('scope', 'test:shots')).toEqual({ left: 0, top: 1500 });
    // Emptied while going away: the place is kept.
    boxOf(shots)!.scrollHeight = 0;
    boxOf(shots)!.top = 0;
    detach();
    expect(store.get('scope', 'test:shots')).toEqual({ left: 0, top: 1500 });
    // Detached: no more saves.
    shots.scrollTop = 10;
    shots.dispatchEvent(new Event('scroll'));
    expect(store.get('scope', 'test:shots')).toEqual({ left: 0, top: 1500 });
  });

  it('tries each frame, at most ten times, and falls back to a timer without animation frames', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('requestAnimationFrame', undefined);
    const store = new ScrollMemoryStore();
    store.save('scope', 'test:shots', { left: 0, top: 1500 });
    const container = html('<ul data-testid="shots"></ul>');
    let height = 0;
    const shots = box(container.querySelector('ul')!, { scrollHeight: () => height, clientHeight: 300, overflowY: 'auto' });
    const spy = vi.spyOn(store, 'get');
    const detach = attachScrollMemory(container, 'scope', store);
    vi.advanceTimersByTime(0);
    expect(shots.scrollTop).toBe(0); // nothing to scroll yet
    vi.advanceTimersByTime(50);
    // Each try reads the entry of every candidate: the container and the list.
    expect(spy.mock.calls.length).toBe(MAX_RESTORE_TRIES * 2);
    // The tries are spent but the place is still short of 1,500 px: a section that reads its
    // files for longer still gets it back when its content arrives.
    height = 1000;
    shots.append(document.createElement('li'));
    await Promise.resolve();
    vi.advanceTimersByTime(50);
    expect(shots.scrollTop).toBe(700); // as far as the content allows
    height = 3000;
    shots.append(document.createElement('li'));
    await Promise.resolve();
    vi.advanceTimersByTime(50);
    expect(shots.scrollTop).toBe(1500);
    // Reached: later changes of the content are left alone.
    const reads = spy.mock.calls.length;
    expect(reads).toBe((MAX_RESTORE_TRIES + 2) * 2);
    shots.append(document.createElement('li'));
    await Promise.resolve();
    vi.advanceTimersByTime(50);
    expect(spy.mock.calls.length).toBe(reads);
    detach();
  });

  it('stops following the content once the user scrolls a place still short of the remembered one', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('requestAnimationFrame', undefined);
    const store = new ScrollMemoryStore();
    store.save('scope', 'test:shots', { left: 0, top: 1500 });
    const container = html('<ul data-testid="shots"></ul>');
    let height = 1000;
    const shots = box(container.querySelector('ul')!, { scrollHeight: () => height, clientHeight: 300, overflowY: 'auto' });
    const detach = attachScrollMemory(container, 'scope', store);
    vi.advanceTimersByTime(50);
    expect(shots.scrollTop).toBe(700);
    for (let i = 0; i < MAX_RESTORE_TRIES; i += 1) {
      shots.append(document.createElement('li'));
      await Promise.resolve();
      vi.advanceTimersByTime(5);
    }
    shots.scrollTop = 100;
    shots.dispatchEvent(new Event('scroll'));
    height = 3000;
    shots.append(document.createElement('li'));
    await Promise.resolve();
    vi.advanceTimersByTime(50);
    expect(shots.scrollTop).toBe(100);
    expect(store.get('scope', 'test:shots')).toEqual({ left: 0, top: 100 });
    detach();
  });
});
