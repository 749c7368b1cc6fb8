import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { toast, Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { UpdateProvider, type UpdateSafetyResult } from '../../services/update';
import * as updateClient from '../../services/update/updateClient';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { UpdateConfirmDialog } from './UpdateConfirmDialog';
import { useUpdateInstallFlow, type UpdateInstallFlowOptions } from './useUpdateActions';

const offer = { rid: 3, version: '3.4.0', date: null, body: '[zh]修复[/zh][en]Fixes[/en]', url: 'https://download.example.com/q.AppImage' };
const byHand =
  'This build cannot install updates by itself. The verified update package 3.4.0 was saved to /home/u/Downloads/q.AppImage; install it by hand.';
const ALLOWED: UpdateSafetyResult = { canUpdate: true, blockReason: null, activeTasks: [] };
const BLOCKED: UpdateSafetyResult = {
  canUpdate: false,
  blockReason: 'status-check-failed',
  activeTasks: [{ taskNo: 'T1', submittedAt: 1 }],
};

// Toasts live in one page-wide list that a new toast host replays: each test starts with none.
afterEach(() => void toast.dismiss());

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell()
    .answer('app_log', true)
    .answer('plugin:updater|check', offer)
    .answer('plugin:updater|download_and_install', null)
    .answer('plugin:process|restart', null);
});

function wrapperFor(language: 'zh-CN' | 'en-US') {
  return ({ children }: { children: ReactNode }) => (
    <I18nextProvider i18n={createI18n(language)}>
      <UpdateProvider loadClient={async () => updateClient} schedule={false}>
        {children}
      </UpdateProvider>
      <Toaster />
    </I18nextProvider>
  );
}

function renderFlow(options: UpdateInstallFlowOptions = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  return renderHook(() => useUpdateInstallFlow({ checkSafety: async () => ALLOWED, ...options }), { wrapper: wrapperFor(language) }).result;
}

type Flow = ReturnType<typeof renderFlow>;
const checkFirst = (result: Flow) => act(() => result.current.checkForUpdates());

describe('useUpdateInstallFlow', () => {
  it('the settings check says what it found, or that it failed, in the interface language', async () => {
    const result = renderFlow();
    await checkFirst(result);
    expect(await screen.findByText('发现新版本')).toBeInTheDocument();
    expect(result.current).toMatchObject({ hasUpdate: true, showUpdateBadge: true, updateInfo: { availableVersion: '3.4.0' } });

    shell.answer('plugin:updater|check', null);
    await checkFirst(result);
    expect(await screen.findByText('当前已是最新版本')).toBeInTheDocument();
    expect(result.current.hasUpdate).toBe(false);
  });

  it('a failed check says so in English in an English window', async () => {
    shell.answer('plugin:updater|check', () => {
      throw 'error sending request';
    });
    const result = renderFlow({}, 'en-US');
    await checkFirst(result);
    expect(await screen.findByText('Failed to check for updates, please try again later.')).toBeInTheDocument();
  });

  it('a manual check while another check still runs waits for it and says that it failed', async () => {
    let fail!: () => void;
    shell.answer('plugin:updater|check', () => new Promise((_resolve, reject) => (fail = () => reject('error sending request'))));
    const error = vi.spyOn(toast, 'error');
    const success = vi.spyOn(toast, 'success');
    const result = renderFlow();
    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = result.current.checkForUpdates();
    });
    // Clicked again (or the start-up check was running) before the first answer came.
    act(() => {
      second = result.current.checkForUpdates();
    });
    await waitFor(() => expect(shell.callsOf('plugin:updater|check')).toHaveLength(1));
    fail();
    await act(() => Promise.all([first, second]));
    expect(success).not.toHaveBeenCalled();
    expect(error.mock.calls).toEqual([['检查更新失败，请稍后重试。'], ['检查更新失败，请稍后重试。']]);
    error.mockRestore();
    success.mockRestore();
  });

  it('without a known offer, installing says the check failed and asks nothing', async () => {
    const error = vi.spyOn(toast, 'error');
    const checkSafety = vi.fn(async () => ALLOWED);
    const result = renderFlow({ checkSafety });
    await act(() => result.current.installUpdate());
    await act(() => result.current.requestInstall());
    expect(error.mock.calls).toEqual([['检查更新失败，请稍后重试。'], ['检查更新失败，请稍后重试。']]);
    error.mockRestore();
    expect(checkSafety).not.toHaveBeenCalled();
    expect(shell.callsOf('plugin:updater|check')).toEqual([]);
  });

  it('installs after the safety check and a fresh check, then restarts; a second click meanwhile does nothing', async () => {
    let finish!: () => void;
    shell.answer('plugin:updater|download_and_install', () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    const checkSafety = vi.fn(async () => ALLOWED);
    const result = renderFlow({ checkSafety });
    await checkFirst(result);
    let first!: Promise<void>;
    act(() => {
      first = result.current.installUpdate();
    });
    // Clicked again before anything of the first install has shown.
    await act(() => result.current.installUpdate());
    await waitFor(() => expect(shell.callsOf('plugin:updater|download_and_install')).toHaveLength(1));
    expect(result.current.isInstalling).toBe(true);
    await act(() => result.current.installUpdate());
    finish();
    await act(() => first);
    expect(checkSafety).toHaveBeenCalledTimes(1);
    expect(shell.callsOf('plugin:updater|check')).toHaveLength(2); // the settings check and the install's own
    expect(shell.callsOf('plugin:updater|download_and_install')).toHaveLength(1);
    expect(shell.callsOf('plugin:process|restart')).toEqual([{}]);
    expect(await screen.findByText('更新已安装，正在重启应用...')).toBeInTheDocument();
    expect(result.current.isInstalling).toBe(false);
  });

  it('a running remote task blocks with the warning for 5 s and installs nothing', async () => {
    const warning = vi.spyOn(toast, 'warning');
    const result = renderFlow({ checkSafety: async () => BLOCKED });
    await checkFirst(result);
    await act(() => result.current.installUpdate());
    await act(() => result.current.requestInstall());
    expect(await screen.findByText('当前有生成任务进行中，请等待任务返回结果，再更新应用')).toBeInTheDocument();
    const blocked = ['当前有生成任务进行中，请等待任务返回结果，再更新应用', { id: 'update-blocked-by-task', duration: 5_000 }];
    expect(warning.mock.calls).toEqual([blocked, blocked]);
    expect(result.current.confirmDialog.open).toBe(false);

    // A safety check that itself fails blocks as well.
    const failing = renderFlow({ checkSafety: () => Promise.reject(new Error('registry unreadable')) });
    await checkFirst(failing);
    await act(() => failing.current.installUpdate());
    expect(warning).toHaveBeenCalledTimes(3);
    expect(shell.callsOf('plugin:updater|download_and_install')).toEqual([]);
    // Once blocked, the next click is not ignored: the flow ended.
    await act(() => result.current.installUpdate());
    expect(warning).toHaveBeenCalledTimes(4);
    warning.mockRestore();
  });

  it('nothing newer at install time says so and does not restart', async () => {
    const result = renderFlow();
    await checkFirst(result);
    shell.answer('plugin:updater|check', null);
    await act(() => result.current.installUpdate());
    expect(await screen.findByText('当前已是最新版本')).toBeInTheDocument();
    expect(shell.callsOf('plugin:updater|download_and_install')).toEqual([]);
    expect(shell.callsOf('plugin:process|restart')).toEqual([]);
  });

  it.each([
    ['the package saved for installing by hand', byHand],
    ['a signature that does not verify', 'the update package’s signature does not verify'],
  ])('a failed installation (%s) shows its own text under the toast', async (_name, failure) => {
    shell.answer('plugin:updater|download_and_install', () => {
      throw failure;
    });
    const result = renderFlow();
    await checkFirst(result);
    await act(() => result.current.installUpdate());
    expect(await screen.findByText('更新安装失败，请稍后重试。')).toBeInTheDocument();
    expect(screen.getByText(failure)).toBeInTheDocument();
    expect(shell.callsOf('plugin:process|restart')).toEqual([]);
    expect(result.current.isInstalling).toBe(false);
  });

  it('the dismissed version hides the badge until reset', async () => {
    const result = renderFlow();
    await checkFirst(result);
    act(() => result.current.dismissUpdate());
    expect(result.current).toMatchObject({ hasUpdate: true, isDismissed: true, showUpdateBadge: false });
    act(() => result.current.resetDismiss());
    expect(result.current.showUpdateBadge).toBe(true);
    localStorage.clear();
  });
});

// The header's path: the safety check, the confirmation with the release notes, and on
// confirming the whole flow again before installing.
function HeaderPath({ checkSafety }: { checkSafety: () => Promise<UpdateSafetyResult> }) {
  const flow = useUpdateInstallFlow({ checkSafety });
  return (
    <>
      <button type="button" onClick={() => void flow.checkForUpdates()}>
        check
      </button>
      <button type="button" onClick={() => void flow.requestInstall()}>
        header update
      </button>
      <UpdateConfirmDialog {...flow.confirmDialog} />
    </>
  );
}

it('the header button asks for confirmation, and confirming checks again before installing', async () => {
  const checkSafety = vi.fn(async () => ALLOWED);
  const i18n = createI18n('zh-CN');
  render(
    <I18nextProvider i18n={i18n}>
      <UiLanguageProvider i18n={i18n}>
        <UpdateProvider loadClient={async () => updateClient} schedule={false}>
          <HeaderPath checkSafety={checkSafety} />
        </UpdateProvider>
        <Toaster />
      </UiLanguageProvider>
    </I18nextProvider>,
  );
  const user = userEvent.setup();
  await user.click(screen.getByRole('button', { name: 'check' }));
  await screen.findByText('发现新版本');
  await user.click(screen.getByRole('button', { name: 'header update' }));
  const dialog = await screen.findByRole('dialog', { name: '安装更新' });
  expect(dialog).toHaveTextContent('即将更新到 v3.4.0。安装完成后应用会自动重启。');
  expect(dialog).toHaveTextContent('修复');
  expect(shell.callsOf('plugin:updater|download_and_install')).toEqual([]);
  await user.click(screen.getByRole('button', { name: '立即更新' }));
  await waitFor(() => expect(shell.callsOf('plugin:process|restart')).toEqual([{}]));
  expect(checkSafety).toHaveBeenCalledTimes(2);
  expect(shell.callsOf('plugin:updater|check')).toHaveLength(2);
});
