import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { renderBilling } from './billingTestHarness';
import { CustomerServiceView } from './CustomerServiceView';

let shell: FakeShell;
let success: MockInstance<typeof toast.success>;
let failure: MockInstance<typeof toast.error>;

beforeEach(() => {
  shell = installFakeShell();
  success = vi.spyOn(toast, 'success');
  failure = vi.spyOn(toast, 'error');
});
afterEach(() => vi.restoreAllMocks());

describe('CustomerServiceView', () => {
  it('shows the service QR picture in Chinese', () => {
    renderBilling(<CustomerServiceView uiLanguage="zh-CN" />);
    expect(screen.getByRole('heading', { name: '联系客服' })).toBeInTheDocument();
    expect(screen.getByRole('img', { name: '客服二维码' })).toBeInTheDocument();
  });

  it.each([
    ['the desktop clipboard', true, false, 'Copied to clipboard'],
    ['the page clipboard when the desktop one fails', false, true, 'Copied to clipboard'],
    ['neither', false, false, 'Failed to copy email'],
  ])('copies the support address with %s', async (_name, desktop, page, message) => {
    const writeText = vi.fn(async () => {
      if (!page) throw new Error('denied');
    });
    const user = userEvent.setup();
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    shell.answer('copy_text_to_clipboard', () => (desktop ? null : Promise.reject('no clipboard')));
    renderBilling(<CustomerServiceView />, 'en-US');
    expect(screen.getByRole('link', { name: 'support@quorvel.com' })).toHaveAttribute('href', 'mailto:support@quorvel.com');
    await user.click(screen.getByRole('button', { name: 'Copy email' }));
    await waitFor(() => expect(desktop ? success : page ? success : failure).toHaveBeenCalledWith(message));
    expect(shell.callsOf('copy_text_to_clipboard')).toEqual([{ text: 'support@quorvel.com' }]);
    expect(writeText).toHaveBeenCalledTimes(desktop ? 0 : 1);
  });
});
