import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';

function renderDialog(props: Partial<ConfirmDialogProps> = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <ConfirmDialog isOpen title="确认删除项目" message={'第一行\n第二行'} onConfirm={onConfirm} onCancel={onCancel} {...props} />
    </UiLanguageProvider>,
  );
  return { onConfirm, onCancel };
}

describe('ConfirmDialog', () => {
  it('confirms with its button and cancels with the cancel button or Escape, never with an outside click', async () => {
    const user = userEvent.setup({ pointerEventsCheck: 0 });
    const { onConfirm, onCancel } = renderDialog();
    const dialog = screen.getByRole('alertdialog', { name: '确认删除项目' });
    expect(dialog).toHaveAccessibleDescription('第一行\n第二行');
    expect(screen.getByText(/第一行/)).toHaveClass('whitespace-pre-line');

    await user.click(screen.getByRole('button', { name: '确认' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);

    await user.click(document.body);
    expect(onCancel).not.toHaveBeenCalled();

    await user.keyboard('{Escape}');
    expect(onCancel).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole('button', { name: '取消' }));
    expect(onCancel).toHaveBeenCalledTimes(2);
  });

  it('while disabled neither button nor Escape does anything', async () => {
    const user = userEvent.setup();
    const { onConfirm, onCancel } = renderDialog({ disabled: true, confirmText: '删除', cancelText: '算了' });
    expect(screen.getByRole('button', { name: '删除' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '算了' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(onCancel).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('can hide the cancel button and disable only the confirm button; English defaults', () => {
    renderDialog({ showCancel: false, confirmDisabled: true, variant: 'info' }, 'en-US');
    expect(screen.queryByRole('button', { name: 'Cancel' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Confirm' })).toBeDisabled();
  });
});
