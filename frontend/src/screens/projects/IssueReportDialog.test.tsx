import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { installFakeShell } from '../../shell/testing';
import { IssueReportDialog } from './IssueReportDialog';

describe('IssueReportDialog', () => {
  it('asks for a description, clears the hint on typing and shows the failure inline', async () => {
    const user = userEvent.setup();
    const shell = installFakeShell().answer('compress_error_logs', () => {
      throw '日志目录不可读';
    });
    const onOpenChange = vi.fn();
    render(
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <IssueReportDialog open onOpenChange={onOpenChange} />
      </UiLanguageProvider>,
    );
    await user.click(screen.getByRole('button', { name: '提交' }));
    expect(screen.getByRole('alert')).toHaveTextContent('请详细描述您遇到的问题。');
    expect(shell.callsOf('compress_error_logs')).toEqual([]);

    await user.type(screen.getByRole('textbox', { name: '反馈问题' }), '导出时崩溃');
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '提交' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('日志目录不可读');
    expect(onOpenChange).not.toHaveBeenCalled();
  });
});
