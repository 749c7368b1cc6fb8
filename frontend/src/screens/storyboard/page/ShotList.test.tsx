import { render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installScrollBoxes, removeScrollBoxes, scrollBox } from '../../../test/scrollBoxes';
import type { ShotRecord } from '../model/shots';
import { ShotList } from './ShotList';

// The shot list inside a scroller that already stands somewhere: the window has put the section's
// remembered place back, or the episode's list was a plain one until it grew past 50 shots.

const shots = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ sceneId: `EP01_SC${String(i + 1).padStart(3, '0')}`, partNum: 1 }) as ShotRecord);

function Area({ count, scroller }: { count: number; scroller: (element: HTMLDivElement | null) => void }) {
  return (
    <div ref={scroller} data-testid="area">
      <ShotList shots={shots(count)} label="分镜列表" renderCard={(shot) => <div>{shot.sceneId}</div>} />
    </div>
  );
}

beforeEach(() => installScrollBoxes());
afterEach(() => removeScrollBoxes());

describe('shot list in a scrolled area', () => {
  it.each([
    { name: 'mounting as a virtual list', first: 80, then: 80 },
    { name: 'turning from a plain list into a virtual one', first: 40, then: 80 },
  ])('$name leaves the area where it stands', ({ first, then }) => {
    const boxed = (element: HTMLDivElement | null) => {
      if (!element || element.dataset.boxed) return;
      element.dataset.boxed = '1';
      scrollBox(element, { scrollHeight: 30000, clientHeight: 800, overflowY: 'auto', top: 1500 });
      // As a browser's: the virtualizer scrolls with scrollTo.
      element.scrollTo = ((options: ScrollToOptions) =>
        void (element.scrollTop = options.top ?? element.scrollTop)) as typeof element.scrollTo;
    };
    const view = render(<Area count={first} scroller={boxed} />);
    view.rerender(<Area count={then} scroller={boxed} />);
    expect(screen.getByTestId('shot-list')).toHaveAttribute('data-virtual');
    expect(screen.getByTestId('area').scrollTop).toBe(1500);
  });
});
