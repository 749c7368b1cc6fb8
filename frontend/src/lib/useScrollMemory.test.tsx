import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { boxOf, installScrollBoxes, removeScrollBoxes, scrollBox } from '../test/scrollBoxes';
import { scrollMemory } from './scrollMemory';
import { useScrollMemory } from './useScrollMemory';

// Animation frames run when the test says so.
const frames = new Map<number, FrameRequestCallback>();
let nextFrameId = 1;

async function runFrame() {
  const due = [...frames.values()];
  frames.clear();
  await act(async () => {
    for (const callback of due) callback(performance.now());
  });
}

const ROW = 30;
const VIEW = 300;

const boxShots = (el: HTMLUListElement | null) => {
  if (el && !boxOf(el)) scrollBox(el, { scrollHeight: () => el.childElementCount * ROW, clientHeight: VIEW, overflowY: 'auto' });
};

// A section whose list of shots arrives 20 rows a frame, as a large list renders in pieces.
function Section({ scope, rows, growBy = 0 }: { scope?: string | null; rows: number; growBy?: number }) {
  const ref = useScrollMemory(scope);
  const [shown, setShown] = useState(growBy > 0 ? 0 : rows);
  useEffect(() => {
    if (shown >= rows) return;
    const id = requestAnimationFrame(() => setShown((n) => Math.min(rows, n + growBy)));
    return () => cancelAnimationFrame(id);
  }, [shown, rows, growBy]);
  return (
    <div ref={ref}>
      <ul data-testid="shots" ref={boxShots}>
        {Array.from({ length: shown }, (_, i) => (
          <li key={i}>shot {i}</li>
        ))}
      </ul>
    </div>
  );
}

beforeEach(() => {
  installScrollBoxes();
  scrollMemory.clear();
  frames.clear();
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    const id = nextFrameId++;
    frames.set(id, callback);
    return id;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
});

afterEach(() => {
  removeScrollBoxes();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('useScrollMemory', () => {
  it('brings a list back to 1,500 px while it fills in over several frames', async () => {
    const scope = 'project-workspace:p1:premium-pipeline-storyboard';
    const first = render(<Section scope={scope} rows={100} />);
    const shots = screen.getByTestId('shots');
    shots.scrollTop = 1500;
    fireEvent.scroll(shots);
    first.unmount();
    expect(scrollMemory.get(scope, 'test:shots')).toEqual({ left: 0, top: 1500 });

    render(<Section scope={scope} rows={100} growBy={20} />);
    const again = screen.getByTestId('shots');
    const seen: number[] = [];
    for (let frame = 0; frame < 8; frame += 1) {
      const before = again.scrollTop;
      await runFrame();
      seen.push(again.scrollTop);
      // The browser reports a restore's scroll as any other; the clamped place must not be saved.
      if (again.scrollTop !== before) fireEvent.scroll(again);
    }
    expect(again.childElementCount).toBe(100);
    expect(again.scrollTop).toBe(1500);
    // It followed the content down, each place as far as the rows allowed, never past 1,500.
    expect(seen.filter((top) => top > 0 && top < 1500).length).toBeGreaterThan(0);
    expect(Math.max(...seen)).toBe(1500);
    expect(scrollMemory.get(scope, 'test:shots')).toEqual({ left: 0, top: 1500 });
  });

  it('keeps each scope apart and does nothing without one', async () => {
    const view = render(<Section scope="a" rows={100} />);
    screen.getByTestId('shots').scrollTop = 600;
    fireEvent.scroll(screen.getByTestId('shots'));
    // A new key: saved under the old one, then nothing remembered under the new one.
    view.rerender(<Section scope="b" rows={100} />);
    await runFrame();
    expect(scrollMemory.get('a', 'test:shots')).toEqual({ left: 0, top: 600 });
    expect(scrollMemory.get('b', 'test:shots')).toBeUndefined();

    view.rerender(<Section scope={null} rows={100} />);
    screen.getByTestId('shots').scrollTop = 900;
    fireEvent.scroll(screen.getByTestId('shots'));
    view.unmount();
    expect(scrollMemory.scopeKeys().sort()).toEqual(['a', 'b']);
    expect(scrollMemory.get('b', 'test:shots')).toEqual({ left: 0, top: 600 }); // what "b" saw when it let go
  });

  it('keeps both places when one container swaps a long section for a shorter one and back', async () => {
    // One scroll area that shows whichever section is chosen, laid out as a browser lays it out:
    // reading its position clamps it to the content it holds now, and the clamp is reported as a
    // scroll in the next frame, before that frame's callbacks.
    let reported: HTMLElement | null = null;
    const boxArea = (el: HTMLDivElement | null) => {
      if (!el || boxOf(el)) return;
      const live = boxOf(
        scrollBox(el, { scrollHeight: () => el.querySelectorAll('li').length * ROW, clientHeight: VIEW, overflowY: 'auto' }),
      )!;
      const end = () => Math.max(0, el.querySelectorAll('li').length * ROW - VIEW);
      Object.defineProperty(el, 'scrollTop', {
        configurable: true,
        get: () => {
          if (live.top > end()) {
            live.top = end();
            reported = el;
          }
          return live.top;
        },
        set: (v: number) => (live.top = Math.max(0, Math.min(v, end()))),
      });
    };
    function Area({ section }: { section: 'long' | 'short' }) {
      const ref = useScrollMemory(`project-workspace:p1:${section}`);
      const rows = section === 'long' ? 100 : 30; // 3,000 px and 900 px
      return (
        <div ref={(el) => (boxArea(el), ref(el))}>
          <ul key={section}>
            {Array.from({ length: rows }, (_, i) => (
              <li key={i}>
                {section} {i}
              </li>
            ))}
          </ul>
        </div>
      );
    }
    const frame = async () => {
      const target = reported;
      reported = null;
      if (target) fireEvent.scroll(target);
      await runFrame();
    };
    const userScrolls = (el: HTMLElement, top: number) => {
      el.scrollTop = top;
      fireEvent.scroll(el);
    };

    const view = render(<Area section="short" />);
    const area = view.container.firstElementChild as HTMLDivElement;
    await frame();
    userScrolls(area, 200);
    view.rerender(<Area section="long" />);
    await frame();
    await frame();
    userScrolls(area, 1500);

    view.rerender(<Area section="short" />);
    for (let i = 0; i < 3; i += 1) await frame();
    expect(area.scrollTop).toBe(200);
    expect(scrollMemory.get('project-workspace:p1:short', 'root')).toEqual({ left: 0, top: 200 });
    expect(scrollMemory.get('project-workspace:p1:long', 'root')).toEqual({ left: 0, top: 1500 });

    view.rerender(<Area section="long" />);
    for (let i = 0; i < 3; i += 1) await frame();
    expect(area.scrollTop).toBe(1500);
  });
});
