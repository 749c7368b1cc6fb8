import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installScrollBoxes, removeScrollBoxes, scrollBox } from '../../../test/scrollBoxes';
import { createQuietReloader, keepScrollPlace, reloadFailedText, reloadTelling } from './quietReload';

/** A reload whose runs end when the test says so. */
function controlledReload() {
  const runs: { resolve: () => void; reject: (e: Error) => void }[] = [];
  const reload = () =>
    new Promise<void>((resolve, reject) => {
      runs.push({ resolve, reject });
    });
  return { runs, reload };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('quiet reload', () => {
  it('requests made while one runs share one follow-up, run after it', async () => {
    const { runs, reload } = controlledReload();
    const reloader = createQuietReloader(reload);
    const first = reloader.request();
    const a = reloader.request();
    const b = reloader.request();
    const c = reloader.request();
    expect(a).toBe(b);
    expect(b).toBe(c);
    expect(runs).toHaveLength(1);
    expect(reloader.running).toBe(true);

    runs[0].resolve();
    await first;
    await flush();
    expect(runs).toHaveLength(2);
    // A request while the follow-up runs waits for a new one.
    const d = reloader.request();
    expect(d).not.toBe(a);
    runs[1].resolve();
    await a;
    await flush();
    expect(runs).toHaveLength(3);
    runs[2].resolve();
    await d;
    expect(reloader.running).toBe(false);
    // Idle again: the next request starts at once.
    void reloader.request();
    expect(runs).toHaveLength(4);
  });

  it('a failed run rejects its own callers, and the follow-up still runs', async () => {
    const { runs, reload } = controlledReload();
    const reloader = createQuietReloader(reload);
    const first = reloader.request();
    const follow = reloader.request();
    runs[0].reject(new Error('读取失败'));
    await expect(first).rejects.toThrow('读取失败');
    await flush();
    expect(runs).toHaveLength(2);
    runs[1].resolve();
    await expect(follow).resolves.toBeUndefined();
  });

  it('holds the scroll place from the start of each reload to its end, also a failed one', async () => {
    const events: string[] = [];
    const { runs, reload } = controlledReload();
    const reloader = createQuietReloader(reload, () => {
      events.push('hold');
      return { restore: () => events.push('restore') };
    });
    const first = reloader.request();
    expect(events).toEqual(['hold']);
    runs[0].reject(new Error('x'));
    await first.catch(() => undefined);
    expect(events).toEqual(['hold', 'restore']);
    const second = reloader.request();
    runs[1].resolve();
    await second;
    expect(events).toEqual(['hold', 'restore', 'hold', 'restore']);
  });
});

// The list's scroller, 3,000 px of content in a 400 px view unless a case shrinks it.
describe('scroll place over a reload', () => {
  let content = 3000;
  let frames: FrameRequestCallback[] = [];
  const runFrames = () => {
    const due = frames;
    frames = [];
    for (const callback of due) callback(0);
  };
  const scroller = (top: number) => {
    const element = scrollBox(document.createElement('div'), { scrollHeight: () => content, clientHeight: 400, overflowY: 'auto', top });
    document.body.append(element);
    return element;
  };
  // Moves the scroller; `reported`: its scroll event has arrived (a browser reports it a frame later).
  const move = (element: HTMLElement, top: number, reported = true) => {
    element.scrollTop = top;
    if (reported) element.dispatchEvent(new Event('scroll'));
  };

  beforeEach(() => {
    installScrollBoxes();
    content = 3000;
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  });
  afterEach(() => {
    removeScrollBoxes();
    vi.unstubAllGlobals();
    document.body.replaceChildren();
  });

  type Step = { top: number; reported?: boolean } | { shrink: number };
  it.each<{ name: string; start: number; during: Step[]; expected: number }>([
    // The section shown again: the reload starts at 0, the window puts the remembered place back.
    { name: 'the window puts a remembered place back', start: 0, during: [{ top: 1500 }], expected: 1500 },
    {
      name: 'the same, in the frame of the put-back, before its scroll event',
      start: 0,
      during: [{ top: 1500, reported: false }],
      expected: 1500,
    },
    { name: 'the user scrolls up', start: 1500, during: [{ top: 300 }], expected: 300 },
    { name: 'the list shrinks for a moment', start: 1500, during: [{ shrink: 1000 }], expected: 1500 },
    { name: 'the user scrolls, then the list shrinks for a moment', start: 1500, during: [{ top: 900 }, { shrink: 800 }], expected: 900 },
  ])('$name: the reload leaves it at $expected px', async ({ start, during, expected }) => {
    const element = scroller(start);
    const { runs, reload } = controlledReload();
    const reloader = createQuietReloader(reload, () => keepScrollPlace(element));
    const done = reloader.request();
    for (const step of during) {
      if ('shrink' in step) {
        content = step.shrink;
        move(element, element.scrollTop); // the browser's clamp
        content = 3000;
      } else move(element, step.top, step.reported ?? true);
    }
    runs[0].resolve();
    await done;
    runFrames();
    expect(element.scrollTop).toBe(expected);
    // Released: later scrolling is nobody's business.
    move(element, 40);
    runFrames();
    expect(element.scrollTop).toBe(40);
  });
});

describe('the reload after a run', () => {
  it('tells a failed reload instead of dropping it, and tells nothing when it works', async () => {
    const told: string[] = [];
    await reloadTelling(
      () => Promise.reject(new Error('读取项目文本文件失败')),
      (reason) => void told.push(reason),
    );
    await reloadTelling(
      async () => undefined,
      (reason) => void told.push(reason),
    );
    expect(told).toEqual(['读取项目文本文件失败']);
    expect(reloadFailedText('en', 'x')).toBe('Failed to load assets: x');
  });
});
