import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { expect, it } from 'vitest';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from './Dialog';

// A dialog the page opens from a button of its own (no trigger inside the dialog's root), as the
// notification bell opens its centre.
function Page() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button">之前</button>
      <button type="button" onClick={() => setOpen(true)}>
        通知中心
      </button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent closeLabel="关闭">
          <DialogTitle>通知中心</DialogTitle>
          <DialogDescription>公告与通知</DialogDescription>
        </DialogContent>
      </Dialog>
    </>
  );
}

it('Escape gives focus back to the button that opened it', async () => {
  const user = userEvent.setup();
  render(<Page />);
  await user.click(screen.getByRole('button', { name: '通知中心' }));
  await screen.findByRole('dialog', { name: '通知中心' });
  await waitFor(() => expect(screen.getByRole('dialog').contains(document.activeElement)).toBe(true));
  await user.keyboard('{Escape}');
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  await waitFor(() => expect(screen.getByRole('button', { name: '通知中心' })).toHaveFocus());
});
