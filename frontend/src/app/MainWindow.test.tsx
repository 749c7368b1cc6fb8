import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { createI18n } from '../i18n';
import { AuthGate, QuorVelAuthProvider } from '../screens/auth';
import { installFakeShell, type FakeShell } from '../shell/testing';
import { MainWindow } from './MainWindow';
import { Providers } from './Providers';
import { createQueryClient } from './queryClient';

const SESSION = { token: 'tok', userInfo: { username: 'demo', nickname: 'Demo', region: 'CN' } };
const SETTINGS = { projectStorageDir: null, showInTray: true, minimizeToTrayOnClose: true, launchOnStartup: false, silentStartup: false };

function renderMain(shell: FakeShell) {
  shell
    .answer('set_window_theme', null)
    .answer('get_init_error', null)
    .answer('get_settings', SETTINGS)
    .answer('list_projects', [])
    .answer('quorvel_auth_get_state', SESSION)
    .answer('plugin:window|set_title', null);
  const queryClient = createQueryClient();
  queryClient.setDefaultOptions({ queries: { retry: false } });
  render(
    <Providers queryClient={queryClient} i18n={createI18n('zh-CN')}>
      <QuorVelAuthProvider>
        <AuthGate>
          <MainWindow />
        </AuthGate>
      </QuorVelAuthProvider>
    </Providers>,
  );
  return shell;
}

const settle = async (shell: FakeShell) => {
  for (let i = 0; i < 5; i += 1) await act(() => shell.flush());
};

describe('main window', () => {
  it('a signed-out window shows the sign-in page instead', async () => {
    const shell = renderMain(installFakeShell({ answers: { quorvel_auth_refresh_session: { token: null, userInfo: null } } }));
    await settle(shell);
    expect(await screen.findByRole('heading', { name: '登录' })).toBeInTheDocument();
    expect(shell.callsOf('quorvel_member_get_balance')).toHaveLength(0);
  });

  it('signed in: the project list, the account menu with the balance, settings in place of the list and back', async () => {
    const shell = renderMain(
      installFakeShell({
        answers: { quorvel_auth_refresh_session: SESSION, quorvel_member_get_balance: { balance: 12800 } },
      }),
    );
    await settle(shell);
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: /demo/ }));
    const menu = await screen.findByRole('menu');
    expect(await within(menu).findByText('12,800')).toBeInTheDocument();
    await user.click(within(menu).getByRole('menuitem', { name: '设置' }));
    expect(await screen.findByRole('tab', { name: '通用' })).toBeInTheDocument();
    expect(document.title).toBe('设置');
    expect(screen.queryByText('还没有项目')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '返回' }));
    expect(await screen.findByText('还没有项目')).toBeInTheDocument();
    expect(document.title).toBe('项目管理');
  });

  it('the legal documents open from the menu', async () => {
    const shell = renderMain(
      installFakeShell({
        answers: {
          quorvel_auth_refresh_session: SESSION,
          quorvel_member_get_balance: {},
          quorvel_get_base_url: 'http://cloud.invalid',
        },
      }),
    );
    await settle(shell);
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: /demo/ }));
    await user.click(await screen.findByRole('menuitem', { name: '隐私政策' }));
    expect(await screen.findByRole('dialog')).toBeInTheDocument();
  });
});
