import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { FullScreenPanel, type FullScreenPanelProps } from './FullScreenPanel';

function Harness(props: Partial<FullScreenPanelProps> & { startOpen?: boolean; onCloseSpy?: () => void }) {
  const { startOpen = true, onCloseSpy, ...panel } = props;
  const [open, setOpen] = useState(startOpen);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open
      </button>
      <FullScreenPanel
        isOpen={open}
        title="协议"
        onClose={() => {
          onCloseSpy?.();
          setOpen(false);
        }}
        {...panel}
      >
        {panel.children ?? <p>body</p>}
      </FullScreenPanel>
    </>
  );
}

describe('FullScreenPanel', () => {
  it('opens over the page, locks its scrolling, and closes with a fade through the back button', async () => {
    const user = userEvent.setup();
    document.body.style.overflow = 'auto';
    render(<Harness startOpen={false} footer={<button type="button">保存</button>} />);
    expect(screen.queryByRole('dialog')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'open' }));
    const panel = screen.getByRole('dialog', { name: '协议' });
    expect(panel.parentElement).toBe(document.body);
    expect(document.body.style.overflow).toBe('hidden');
    expect(screen.getByRole('button', { name: '保存' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: '返回' }));
    expect(document.body.style.overflow).toBe('auto');
    // Still there while it fades, but out of reach.
    expect(panel).toHaveAttribute('data-state', 'closed');
    expect(panel).toHaveAttribute('inert');
    await waitFor(() => expect(screen.queryByRole('dialog', { hidden: true })).toBeNull());
  });

  it('renders into the given container and names the back button as told', () => {
    const container = document.createElement('section');
    document.body.append(container);
    render(<Harness portalContainer={container} backLabel="Back" />);
    expect(container).toContainElement(screen.getByRole('button', { name: 'Back' }));
    container.remove();
  });

  it('keeps the page locked until the last of two stacked panels closes', () => {
    document.body.style.overflow = '';
    const { rerender } = render(
      <>
        <FullScreenPanel isOpen title="a" onClose={() => undefined} />
        <FullScreenPanel isOpen title="b" onClose={() => undefined} />
      </>,
    );
    rerender(
      <>
        <FullScreenPanel isOpen title="a" onClose={() => undefined} />
        <FullScreenPanel isOpen={false} title="b" onClose={() => undefined} />
      </>,
    );
    expect(document.body.style.overflow).toBe('hidden');
    rerender(
      <>
        <FullScreenPanel isOpen={false} title="a" onClose={() => undefined} />
        <FullScreenPanel isOpen={false} title="b" onClose={() => undefined} />
      </>,
    );
    expect(document.body.style.overflow).toBe('');
  });

  describe('Escape', () => {
    it('closes the panel', async () => {
      const user = userEvent.setup();
      const onClose = vi.fn();
      render(<Harness onCloseSpy={onClose} />);
      await user.keyboard('{Escape}');
      expect(onClose).toHaveBeenCalledTimes(1);
    });

    it.each([
      ['a text field', <input aria-label="field" key="i" />],
      ['a text area', <textarea aria-label="field" key="t" />],
      [
        'a select',
        <select aria-label="field" key="s">
          <option>a</option>
        </select>,
      ],
      ['an editable element', <div aria-label="field" role="textbox" contentEditable tabIndex={0} key="e" />],
    ])('is ignored while typing in %s', async (_name, field) => {
      const user = userEvent.setup();
      const onClose = vi.fn();
      render(<Harness onCloseSpy={onClose}>{field}</Harness>);
      await user.click(screen.getByLabelText('field'));
      await user.keyboard('{Escape}');
      expect(onClose).not.toHaveBeenCalled();
      expect(screen.getByRole('dialog')).toBeInTheDocument();
    });

    it('is ignored when something inside already handled it', async () => {
      const user = userEvent.setup();
      const onClose = vi.fn();
      render(
        <Harness onCloseSpy={onClose}>
          <button type="button" onKeyDown={(e) => e.key === 'Escape' && e.preventDefault()}>
            menu
          </button>
        </Harness>,
      );
      await user.click(screen.getByRole('button', { name: 'menu' }));
      await user.keyboard('{Escape}');
      expect(onClose).not.toHaveBeenCalled();
    });

    it('does nothing while inactive, when the panel is hidden from assistive technology', async () => {
      const user = userEvent.setup();
      const onClose = vi.fn();
      render(<Harness onCloseSpy={onClose} inactive autoFocusBack />);
      await user.keyboard('{Escape}');
      expect(onClose).not.toHaveBeenCalled();
      expect(screen.queryByRole('dialog')).toBeNull();
      const panel = screen.getByRole('dialog', { hidden: true });
      expect(panel).toHaveAttribute('aria-hidden', 'true');
      expect(panel).toHaveAttribute('inert');
      expect(panel).not.toContainElement(document.activeElement as HTMLElement);
    });

    it.each([
      [true, true],
      [false, false],
    ])('with captureEscape %s, a layer listening on the document sees it handled: %s', async (captureEscape, handled) => {
      const user = userEvent.setup();
      const seen: boolean[] = [];
      const layerBeneath = (event: KeyboardEvent) => seen.push(event.defaultPrevented);
      document.addEventListener('keydown', layerBeneath, true);
      const onClose = vi.fn();
      render(<Harness onCloseSpy={onClose} captureEscape={captureEscape} />);
      await user.keyboard('{Escape}');
      document.removeEventListener('keydown', layerBeneath, true);
      expect(seen).toEqual([handled]);
      expect(onClose).toHaveBeenCalledTimes(1);
    });
  });

  describe('focus', () => {
    it('focuses the back button on opening and gives focus back on closing', async () => {
      const user = userEvent.setup();
      render(<Harness startOpen={false} autoFocusBack />);
      const opener = screen.getByRole('button', { name: 'open' });
      await user.click(opener);
      expect(screen.getByRole('button', { name: '返回' })).toHaveFocus();
      await user.keyboard('{Escape}');
      expect(opener).toHaveFocus();
    });

    it('leaves focus alone without autoFocusBack', async () => {
      const user = userEvent.setup();
      render(<Harness startOpen={false} />);
      await user.click(screen.getByRole('button', { name: 'open' }));
      expect(screen.getByRole('button', { name: 'open' })).toHaveFocus();
    });

    it('focuses the back button when the panel becomes active again', () => {
      const { rerender } = render(<FullScreenPanel isOpen inactive autoFocusBack title="t" onClose={() => undefined} />);
      expect(screen.getByRole('button', { name: '返回', hidden: true })).not.toHaveFocus();
      rerender(<FullScreenPanel isOpen autoFocusBack title="t" onClose={() => undefined} />);
      expect(screen.getByRole('button', { name: '返回' })).toHaveFocus();
    });

    it('keeps Tab and Shift+Tab inside with trapFocus', async () => {
      const user = userEvent.setup();
      render(
        <Harness trapFocus autoFocusBack footer={<button type="button">done</button>}>
          <a href="https://example.com">link</a>
          <button type="button" disabled>
            off
          </button>
          <input aria-label="name" />
          <div tabIndex={-1}>not reachable</div>
        </Harness>,
      );
      const back = screen.getByRole('button', { name: '返回' });
      const done = screen.getByRole('button', { name: 'done' });
      expect(back).toHaveFocus();
      await user.tab({ shift: true });
      expect(done).toHaveFocus();
      await user.tab();
      expect(back).toHaveFocus();
      await user.tab();
      expect(screen.getByRole('link', { name: 'link' })).toHaveFocus();
      await user.tab();
      expect(screen.getByLabelText('name')).toHaveFocus();
      await user.tab();
      expect(done).toHaveFocus();
    });

    it('lets focus leave without trapFocus', async () => {
      const user = userEvent.setup();
      render(<Harness autoFocusBack />);
      await user.tab();
      expect(screen.getByRole('button', { name: '返回' })).not.toHaveFocus();
      expect(screen.getByRole('dialog')).not.toContainElement(document.activeElement as HTMLElement);
    });
  });

  it('reopening during the fade-out shows it again', async () => {
    vi.useFakeTimers();
    try {
      const { rerender } = render(<FullScreenPanel isOpen title="t" onClose={() => undefined} />);
      rerender(<FullScreenPanel isOpen={false} title="t" onClose={() => undefined} />);
      act(() => void vi.advanceTimersByTime(100));
      rerender(<FullScreenPanel isOpen title="t" onClose={() => undefined} />);
      act(() => void vi.advanceTimersByTime(500));
      expect(screen.getByRole('dialog', { name: 't' })).toHaveAttribute('data-state', 'open');
    } finally {
      vi.useRealTimers();
    }
  });
});
