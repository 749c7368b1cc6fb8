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
});
