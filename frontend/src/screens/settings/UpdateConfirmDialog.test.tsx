import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { UiLanguage } from '../../services/edition';
import { UpdateConfirmDialog, type UpdateConfirmDialogProps } from './UpdateConfirmDialog';

function renderDialog(props: Partial<UpdateConfirmDialogProps> = {}, uiLanguage: UiLanguage = 'zh-CN') {
  const onOpenChange = vi.fn();
  const onConfirmUpdate = vi.fn();
  render(
    <UiLanguageProvider i18n={createI18n(uiLanguage)} initialLanguage={uiLanguage}>
      <UpdateConfirmDialog open onOpenChange={onOpenChange} onConfirmUpdate={onConfirmUpdate} availableVersion="3.4.0" {...props} />
    </UiLanguageProvider>,
  );
  return { onOpenChange, onConfirmUpdate, dialog: screen.getByRole('dialog') };
}

describe('UpdateConfirmDialog', () => {
  it.each([
    ['Chinese part in Chinese', '[zh]修复[/zh][en]Fixes[/en]', 'zh-CN', '修复'],
    ['English part in English', '[zh]修复[/zh][en]Fixes[/en]', 'en-US', 'Fixes'],
    ['the only part there is', '[zh]修复[/zh]', 'en-US', '修复'],
    ['unmarked notes as they are', '- faster\n- fewer crashes', 'zh-CN', '- faster - fewer crashes'],
    ['no notes', null, 'zh-CN', '本次更新暂无说明。'],
    ['blank notes', '  ', 'en-US', 'No release notes for this update.'],
    ['empty language parts', '[zh] [/zh][en][/en]', 'zh-CN', '本次更新暂无说明。'],
  ] as const)('shows %s', (_name, updateNotes, uiLanguage, shown) => {
    const { dialog } = renderDialog({ updateNotes }, uiLanguage);
    const notes = within(dialog).getByRole('region', { name: uiLanguage === 'en-US' ? 'Release notes' : '更新说明' });
    expect(notes.textContent?.replace(/\s+/g, ' ')).toContain(shown);
  });

  it('names the version', () => {
    renderDialog();
    expect(screen.getByRole('dialog', { name: '安装更新' })).toHaveAccessibleDescription('即将更新到 v3.4.0。安装完成后应用会自动重启。');
  });

  it('in English', () => {
    const { dialog } = renderDialog({}, 'en-US');
    expect(dialog).toHaveAccessibleName('Install update');
    expect(dialog).toHaveAccessibleDescription('QuorVel will update to v3.4.0. The app will restart after installation.');
    expect(within(dialog).getByRole('button', { name: 'Update now' })).toBeEnabled();
    expect(within(dialog).getByRole('button', { name: 'Cancel' })).toBeEnabled();
  });

  it('confirming closes the dialog first, then installs', async () => {
    const order: string[] = [];
    const { dialog } = renderDialog({
      onOpenChange: (open) => order.push(`open:${open}`),
      onConfirmUpdate: () => order.push('install'),
    });
    await userEvent.click(within(dialog).getByRole('button', { name: '立即更新' }));
    expect(order).toEqual(['open:false', 'install']);
  });

  it('cancelling only closes', async () => {
    const { dialog, onOpenChange, onConfirmUpdate } = renderDialog();
    await userEvent.click(within(dialog).getByRole('button', { name: '取消' }));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(onConfirmUpdate).not.toHaveBeenCalled();
  });

  it('while installing the confirm button says so and cannot be pressed', async () => {
    const { dialog, onConfirmUpdate } = renderDialog({ isInstalling: true });
    const button = within(dialog).getByRole('button', { name: '更新中...' });
    expect(button).toBeDisabled();
    await userEvent.click(button);
    expect(onConfirmUpdate).not.toHaveBeenCalled();
  });
});
