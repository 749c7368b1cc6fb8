import { afterEach, describe, expect, it, vi } from 'vitest';
import { CLEARANCE, measuredOffsets, stackOffset, type Box, type ToastStack } from './toastPlacement';

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });

// A 1280 × 800 window: the summary toast (bottom right, 356 wide, 24 from the edges) and the
// top-centre stack (68 from the top).
const HEIGHT = 800;
const bottomRight: ToastStack = { edge: 'bottom', left: 900, right: 1256, height: 70 };
const topCentre: ToastStack = { edge: 'top', left: 462, right: 818, height: 52 };
// The new-project dialog's footer buttons: "取消" and "创建项目", bottom right of a wide dialog.
const cancel = box(980, 720, 1060, 756);
const create = box(1072, 720, 1180, 756);

describe('a toast stack and the buttons of an open dialog', () => {
  it.each([
    ['no dialog: the stack stays', bottomRight, [], 24, 24],
    ['buttons beside the stack, not across it: it stays', bottomRight, [box(300, 720, 420, 756)], 24, 24],
    ['buttons above the stack: it stays', bottomRight, [box(1000, 600, 1100, 640)], 24, 24],
    // 800 − 720 + 8: its lower edge just above the buttons' tops.
    ['over "创建项目": it moves up just above the buttons', bottomRight, [cancel, create], 24, HEIGHT - 720 + CLEARANCE],
    [
      'a second row of buttons right above: it moves above both',
      bottomRight,
      [cancel, create, box(1000, 660, 1100, 700)],
      24,
      HEIGHT - 660 + CLEARANCE,
    ],
    ['a tab row under the top stack: it moves down below it', topCentre, [box(500, 90, 600, 120)], 68, 120 + CLEARANCE],
    ['a button above the top stack: it stays', topCentre, [box(500, 10, 600, 50)], 68, 68],
    // Buttons from top to bottom leave no place: it stays rather than leave the window.
    ['no free place inside the window: it stays', bottomRight, [box(950, 0, 1000, HEIGHT)], 24, 24],
  ] as const)('%s', (_case, stack, boxes, base, expected) => {
    expect(stackOffset(stack, boxes, HEIGHT, base)).toBe(expected);
  });
});

describe('the offsets measured on the page', () => {
  afterEach(() => {
    document.body.innerHTML = '';
    vi.restoreAllMocks();
  });

  // jsdom lays nothing out: each element gives the box written on it.
  function layOut(html: string) {
    document.body.innerHTML = html;
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const [left, top, right, bottom] = (this.getAttribute('data-box') ?? '0 0 0 0').split(' ').map(Number);
      return { left, top, right, bottom, width: right - left, height: bottom - top, x: left, y: top, toJSON: () => ({}) };
    });
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(1280);
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(HEIGHT);
  }

  const toaster = (edge: 'top' | 'bottom', across: string, toast: string) =>
    `<ol data-sonner-toaster data-y-position="${edge}" data-box="${across}">
       <li data-sonner-toast data-front="true" data-box="${toast}"></li>
     </ol>`;

  it('moves the summary toast off "创建项目", leaves the top stack where nothing is in its way', () => {
    layOut(`
      <div role="dialog" data-box="200 40 1200 770">
        <input data-box="240 100 1160 140">
        <button data-box="980 720 1060 756">取消</button>
        <button data-box="1072 720 1180 756">创建项目</button>
      </div>
      ${toaster('bottom', '900 776 1256 776', '900 706 1256 776')}
      ${toaster('top', '462 68 818 68', '462 68 818 120')}`);
    expect(measuredOffsets(document, { top: 68, bottom: 24 }, { top: 16, bottom: 16 })).toEqual({
      top: 68,
      bottom: HEIGHT - 720 + CLEARANCE,
    });
  });

  it('counts only the part of a button its dialog shows, and nothing once the dialog is gone', () => {
    // The footer scrolled out of the dialog's view lies below it: not in the stack's way.
    layOut(`
      <div role="dialog" data-box="200 40 1200 700"><button data-box="1072 720 1180 756">创建项目</button></div>
      ${toaster('bottom', '900 776 1256 776', '900 706 1256 776')}`);
    expect(measuredOffsets(document, { top: 68, bottom: 24 }, { top: 16, bottom: 16 })).toEqual({ top: 68, bottom: 24 });
    layOut(toaster('bottom', '900 776 1256 776', '900 706 1256 776'));
    expect(measuredOffsets(document, { top: 68, bottom: 24 }, { top: 16, bottom: 16 })).toEqual({ top: 68, bottom: 24 });
  });

  it('a narrow window starts from its own offsets', () => {
    layOut(toaster('top', '16 16 404 16', '16 16 404 70'));
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(420);
    expect(measuredOffsets(document, { top: 68, bottom: 24 }, { top: 16, bottom: 16 })).toEqual({ top: 16, bottom: 16 });
  });
});
