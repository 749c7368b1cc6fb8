import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { UiLanguage } from '../../services/edition';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { AccountMenu, accountDisplayName, type AccountMenuProps } from './AccountMenu';
import { QuorVelAuthContext, type QuorVelAuthValue } from './authContext';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell({
    answers: { 'plugin:window|unminimize': null, 'plugin:window|show': null, 'plugin:window|set_focus': null },
  });
});
afterEach(() => {
  vi.restoreAllMocks();
});

function session(overrides: Partial<QuorVelAuthValue> = {}): QuorVelAuthValue {
  return {
    authStatus: 'authenticated',
    isAuthenticated: true,
    token: 'token',
    userInfo: { nickName: '小林', region: 'CN' },
    region: 'CN',
    uiLanguage: 'zh-CN',
    distributionLanguage: 'zh-CN',
    username: null,
    rememberedUsername: '',
    rememberedPhone: '',
    login: vi.fn(),
    loginWithPhone: vi.fn(),
    logout: vi.fn(async () => undefined),
    refreshSession: vi.fn(async () => undefined),
    setRememberedUsername: vi.fn(),
    ...overrides,
  };
}

function renderMenu(props: AccountMenuProps = {}, auth: Partial<QuorVelAuthValue> = {}) {
  const value = session(auth);
  const uiLanguage: UiLanguage = value.uiLanguage;
  render(
    <UiLanguageProvider i18n={createI18n(uiLanguage)} initialLanguage={uiLanguage}>
      <QuorVelAuthContext.Provider value={value}>
        <AccountMenu {...props} />
      </QuorVelAuthContext.Provider>
    </UiLanguageProvider>,
  );
  return value;
}

async function openMenu(name = '小林') {
  const user = userEvent.setup();
  await user.click(screen.getByRole('button', { name }));
  return { user, menu: await screen.findByRole('menu') };
}

describe('display name', () => {
  it.each([
    ['the caller’s name first', ' alice ', { nickName: 'Nick' }, 'alice'],
    ['a blank caller name falls through', '  ', { nickName: ' Nick ', username: 'u' }, 'Nick'],
    ['nickName before nickname', null, { nickName: '', nickname: 'nick2', username: 'u' }, 'nick2'],
    ['then username', null, { nickname: ' ', username: 'user1', userName: 'User2' }, 'user1'],
    ['then userName', undefined, { username: 7, userName: 'User2' }, 'User2'],
    ['nothing usable', null, { nickName: null }, '用户'],
    ['no user record', null, null, '用户'],
  ] as const)('%s', (_name, username, userInfo, expected) => {
    expect(accountDisplayName(username, userInfo)).toBe(expected);
  });

  it('names the trigger and the menu header', async () => {
    renderMenu({ username: 'alice' });
    const { menu } = await openMenu('alice');
    expect(within(menu).getByText('alice')).toBeInTheDocument();
  });
});

describe('balances', () => {
  it('a plain account shows one "账号积分" row, low balances in the error colour', async () => {
    renderMenu({ credits: 5000, parentUsername: '   ', parentCredits: 99999 });
    const { menu } = await openMenu();
    const row = within(menu).getByText('账号积分').parentElement!;
    expect(row).toHaveTextContent('5,000');
    expect(within(row).getByText('5,000', { exact: false })).toHaveClass('text-destructive');
    expect(within(row).getByText('积分较低')).toHaveClass('sr-only');
    expect(within(menu).queryByText('主账号')).toBeNull();
    expect(within(menu).queryByText('99,999')).toBeNull();
  });

  it('a sub-account shows its own balance by the name and a main-account row', async () => {
    renderMenu({ credits: 12345.678, parentUsername: ' boss ', parentCredits: null });
    const { menu } = await openMenu();
    expect(within(menu).queryByText('账号积分')).toBeNull();
    const nameRow = within(menu).getAllByText('小林')[0].parentElement!;
    expect(nameRow).toHaveTextContent('12,345.68');
    expect(within(nameRow).getByText('12,345.68')).not.toHaveClass('text-destructive');
    const mainRow = within(menu).getByText('主账号').closest('div')!;
    expect(mainRow).toHaveTextContent('boss');
    expect(mainRow).toHaveTextContent('--');
  });

  it('says "加载中..." for every balance while loading', async () => {
    renderMenu({ credits: 10, parentUsername: 'boss', parentCredits: 20, creditsLoading: true });
    const { menu } = await openMenu();
    expect(within(menu).getAllByText('加载中...')).toHaveLength(2);
    expect(within(menu).queryByText('10')).toBeNull();
  });
});

describe('items', () => {
  it('shows every text in English for an English interface', async () => {
    renderMenu({ parentUsername: 'boss' }, { uiLanguage: 'en-US', userInfo: null });
    const { menu } = await openMenu('用户');
    const names = within(menu)
      .getAllByRole('menuitem')
      .map((item) => item.textContent);
    expect(names).toEqual([
      'Add Credits',
      'Credit Details',
      'Settings',
      'Check Updates',
      'Open Directory',
      'User Agreement',
      'Privacy Policy',
      'Log Out',
    ]);
    expect(within(menu).getByText('Main')).toBeInTheDocument();
  });

  it.each([
    ['设置', 'onOpenSettings'],
    ['打开目录', 'onOpenProjectsRoot'],
    ['用户协议', 'onOpenUserAgreement'],
    ['隐私政策', 'onOpenPrivacyPolicy'],
  ] as const)('"%s" calls %s and closes the menu', async (item, handler) => {
    const props = { [handler]: vi.fn() };
    renderMenu(props);
    const { user, menu } = await openMenu();
    await user.click(within(menu).getByRole('menuitem', { name: item }));
    expect(props[handler]).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
  });

  it.each([
    ['充值', 'recharge', 1400],
    ['积分明细', 'credits-detail', 980],
  ])('"%s" opens the %s window', async (item, label, width) => {
    renderMenu();
    const { user, menu } = await openMenu();
    await user.click(within(menu).getByRole('menuitem', { name: item }));
    await waitFor(() => expect(shell.callsOf('plugin:window|set_focus')).toEqual([{ label }]));
    const [{ options }] = shell.callsOf('plugin:webview|create_webview_window');
    expect(options).toMatchObject({ label, width });
  });

  it('opens the recharge window at the English size for an English session', async () => {
    renderMenu({}, { uiLanguage: 'en-US' });
    const { user, menu } = await openMenu();
    await user.click(within(menu).getByRole('menuitem', { name: 'Add Credits' }));
    await waitFor(() => expect(shell.callsOf('plugin:webview|create_webview_window')).toHaveLength(1));
    expect(shell.callsOf('plugin:webview|create_webview_window')[0].options).toMatchObject({ width: 860, height: 500 });
  });

  it('reaches the items from the keyboard', async () => {
    const onOpenSettings = vi.fn();
    renderMenu({ onOpenSettings });
    const user = userEvent.setup();
    await user.tab();
    expect(screen.getByRole('button', { name: '小林' })).toHaveFocus();
    await user.keyboard('{Enter}');
    await screen.findByRole('menu');
    expect(screen.getByRole('menuitem', { name: '充值' })).toHaveFocus();
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(screen.getByRole('menuitem', { name: '设置' })).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(onOpenSettings).toHaveBeenCalledTimes(1);
  });
});

describe('log out', () => {
  it('shows "退出中..." and stays disabled until the session is signed out', async () => {
    let finish!: () => void;
    const logout = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderMenu({}, { logout });
    const { user, menu } = await openMenu();
    await user.click(within(menu).getByRole('menuitem', { name: '退出登录' }));
    const busy = await within(menu).findByRole('menuitem', { name: '退出中...' });
    expect(busy).toHaveAttribute('aria-disabled', 'true');
    expect(busy).toHaveClass('text-destructive');
    await user.click(busy);
    expect(logout).toHaveBeenCalledTimes(1);
    finish();
    expect(await within(menu).findByRole('menuitem', { name: '退出登录' })).not.toHaveAttribute('aria-disabled');
  });

  it('a failed sign-out shows the error and can be tried again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const toastError = vi.spyOn(toast, 'error').mockImplementation(() => 0);
    const logout = vi.fn(async () => {
      throw 'network down';
    });
    renderMenu({}, { logout });
    const { user, menu } = await openMenu();
    await user.click(within(menu).getByRole('menuitem', { name: '退出登录' }));
    await waitFor(() => expect(toastError).toHaveBeenCalledWith('network down'));
    await user.click(await within(menu).findByRole('menuitem', { name: '退出登录' }));
    expect(logout).toHaveBeenCalledTimes(2);
  });
});

describe('update item', () => {
  it.each([
    ['nothing known', {}, '检查更新', false],
    ['checking', { isCheckingUpdate: true }, '检查中', true],
    ['installing', { isInstallingUpdate: true }, '检查中', true],
    ['an update with a version', { hasUpdate: true, availableVersion: '3.4.0' }, '更新到 v3.4.0', false],
    ['an update without a version', { hasUpdate: true, availableVersion: ' ' }, '有更新可用', false],
    ['an update being installed', { hasUpdate: true, availableVersion: '3.4.0', isInstallingUpdate: true }, '更新到 v3.4.0', true],
  ] as const)('%s: "%s"', async (_name, props, text, disabled) => {
    renderMenu(props);
    const { menu } = await openMenu();
    const item = within(menu).getByRole('menuitem', { name: text });
    if (disabled) expect(item).toHaveAttribute('aria-disabled', 'true');
    else expect(item).not.toHaveAttribute('aria-disabled');
  });

  it.each([
    ['no update', { hasUpdate: false, onInstallUpdate: vi.fn() }, '检查更新'],
    ['an update but nothing to install it with', { hasUpdate: true, availableVersion: '3.4.0' }, '更新到 v3.4.0'],
  ])('with %s it checks', async (_name, props, text) => {
    const onCheckUpdate = vi.fn();
    renderMenu({ ...props, onCheckUpdate });
    const { user, menu } = await openMenu();
    await user.click(within(menu).getByRole('menuitem', { name: text }));
    expect(onCheckUpdate).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('with an update it asks first; confirming installs, cancelling does not', async () => {
    const onInstallUpdate = vi.fn();
    const onCheckUpdate = vi.fn();
    renderMenu({ hasUpdate: true, availableVersion: '3.4.0', updateNotes: '[zh]修复[/zh][en]Fixes[/en]', onInstallUpdate, onCheckUpdate });
    let { user, menu } = await openMenu();
    await user.click(within(menu).getByRole('menuitem', { name: '更新到 v3.4.0' }));
    let dialog = await screen.findByRole('dialog', { name: '安装更新' });
    expect(dialog).toHaveTextContent('即将更新到 v3.4.0。安装完成后应用会自动重启。');
    expect(dialog).toHaveTextContent('修复');
    await user.click(within(dialog).getByRole('button', { name: '取消' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(onInstallUpdate).not.toHaveBeenCalled();

    ({ user, menu } = await openMenu());
    await user.click(within(menu).getByRole('menuitem', { name: '更新到 v3.4.0' }));
    dialog = await screen.findByRole('dialog', { name: '安装更新' });
    await user.click(within(dialog).getByRole('button', { name: '立即更新' }));
    expect(onInstallUpdate).toHaveBeenCalledTimes(1);
    expect(onCheckUpdate).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    // The page stays usable and the focus returns to the menu's trigger.
    expect(document.body.style.pointerEvents).not.toBe('none');
    await waitFor(() => expect(screen.getByRole('button', { name: '小林' })).toHaveFocus());
  });
});
