import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { UiLanguage } from '../../services/edition';
import { installFakeShell } from '../../shell/testing';
import { HeaderRechargeButton } from './HeaderRechargeButton';
import { HeaderUpdateButton } from './HeaderUpdateButton';

function renderIn(uiLanguage: UiLanguage, node: ReactNode) {
  return render(
    <UiLanguageProvider i18n={createI18n(uiLanguage)} initialLanguage={uiLanguage}>
      {node}
    </UiLanguageProvider>,
  );
}

describe('HeaderUpdateButton', () => {
  it('is not there without an update', () => {
    renderIn('zh-CN', <HeaderUpdateButton hasUpdate={false} availableVersion="3.4.0" onInstallUpdate={vi.fn()} />);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it.each([
    ['zh-CN', '3.4.0', '下载并更新到 v3.4.0', '下载更新'],
    ['en-US', '3.4.0', 'Download and update to v3.4.0', 'Download Update'],
    ['zh-CN', null, '下载更新', '下载更新'],
  ] as const)('in %s with version %s it is named "%s" and installs at once', async (uiLanguage, version, name, tip) => {
    const onInstallUpdate = vi.fn();
    renderIn(uiLanguage, <HeaderUpdateButton hasUpdate availableVersion={version} onInstallUpdate={onInstallUpdate} />);
    const user = userEvent.setup();
    await user.tab();
    const button = screen.getByRole('button', { name });
    expect(button).toHaveFocus();
    expect(await screen.findByRole('tooltip')).toHaveTextContent(tip);
    await user.keyboard('{Enter}');
    expect(onInstallUpdate).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('spins and is disabled while installing', async () => {
    const onInstallUpdate = vi.fn();
    renderIn('zh-CN', <HeaderUpdateButton hasUpdate availableVersion="3.4.0" isInstalling onInstallUpdate={onInstallUpdate} />);
    const button = screen.getByRole('button', { name: '下载并更新到 v3.4.0' });
    expect(button).toBeDisabled();
    expect(button.querySelector('.animate-spin')).not.toBeNull();
    await userEvent.click(button);
    expect(onInstallUpdate).not.toHaveBeenCalled();
  });
});

describe('HeaderRechargeButton', () => {
  it.each([
    ['zh-CN', '充值', { title: '充值', width: 1400, height: 820 }],
    ['en-US', 'Add Credits', { title: 'Add Credits', width: 860, height: 500 }],
  ] as const)('in %s it keeps its label as name and tooltip and opens the recharge window', async (uiLanguage, label, size) => {
    const shell = installFakeShell({
      answers: { 'plugin:window|show': null, 'plugin:window|set_focus': null, 'plugin:window|unminimize': null },
    });
    renderIn(uiLanguage, <HeaderRechargeButton label={label} />);
    const user = userEvent.setup();
    await user.tab();
    expect(screen.getByRole('button', { name: label })).toHaveFocus();
    expect(await screen.findByRole('tooltip')).toHaveTextContent(label);
    await user.keyboard('{Enter}');
    await waitFor(() => expect(shell.callsOf('plugin:window|set_focus')).toEqual([{ label: 'recharge' }]));
    expect(shell.callsOf('plugin:webview|create_webview_window')[0].options).toMatchObject({ label: 'recharge', ...size });
  });
});
