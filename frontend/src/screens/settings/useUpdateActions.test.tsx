import { act, renderHook, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { toast, Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createI18n } from '../../i18n';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { useUpdateActions } from './useUpdateActions';

const offer = { rid: 3, version: '3.4.0', date: null, body: '[zh]修复[/zh][en]Fixes[/en]', url: 'https://download.example.com/q.AppImage' };
const byHand =
  'This build cannot install updates by itself. The verified update package 3.4.0 was saved to /home/u/Downloads/q.AppImage; install it by hand.';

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

function renderActions(language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <I18nextProvider i18n={createI18n(language)}>
      {children}
      <Toaster />
    </I18nextProvider>
  );
  return renderHook(() => useUpdateActions(), { wrapper }).result;
}

describe('useUpdateActions', () => {
  it('checks by hand and says what it found', async () => {
    const result = renderActions();
    await act(() => result.current.checkForUpdates());
    expect(await screen.findByText('发现新版本')).toBeInTheDocument();
    expect(result.current).toMatchObject({ hasUpdate: true, isChecking: false, updateInfo: { availableVersion: '3.4.0', notes: offer.body } });

    shell.answer('plugin:updater|check', null);
    await act(() => result.current.checkForUpdates());
    expect(await screen.findByText('当前已是最新版本')).toBeInTheDocument();
    expect(result.current).toMatchObject({ hasUpdate: false, updateInfo: null });
  });

  it('says a failed check in the interface language', async () => {
    shell.answer('plugin:updater|check', () => {
      throw 'error sending request';
    });
    const result = renderActions('en-US');
    await act(() => result.current.checkForUpdates());
    expect(await screen.findByText('Failed to check for updates, please try again later.')).toBeInTheDocument();
    expect(result.current.isChecking).toBe(false);
  });

  it('installs after checking again, then restarts; a second request meanwhile does nothing', async () => {
    let finish!: () => void;
    shell.answer('plugin:updater|download_and_install', () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    const result = renderActions();
    let first!: Promise<void>;
    act(() => {
      first = result.current.installUpdate();
    });
    await waitFor(() => expect(shell.callsOf('plugin:updater|download_and_install')).toHaveLength(1));
    expect(result.current.isInstalling).toBe(true);
    await act(() => result.current.installUpdate());
    finish();
    await act(() => first);
    expect(shell.callsOf('plugin:updater|check')).toHaveLength(1);
    expect(shell.callsOf('plugin:updater|download_and_install')).toHaveLength(1);
    expect(shell.callsOf('plugin:process|restart')).toEqual([{}]);
    expect(await screen.findByText('更新已安装，正在重启应用...')).toBeInTheDocument();
    expect(result.current.isInstalling).toBe(false);
  });

  it('installs nothing when nothing newer is offered', async () => {
    shell.answer('plugin:updater|check', null);
    const result = renderActions();
    await act(() => result.current.installUpdate());
    expect(await screen.findByText('当前已是最新版本')).toBeInTheDocument();
    expect(shell.callsOf('plugin:updater|download_and_install')).toEqual([]);
    expect(shell.callsOf('plugin:process|restart')).toEqual([]);
  });

  it.each([
    ['the package saved for installing by hand: its text is shown as it is', byHand, byHand],
    ['any other failure: the toast alone', 'the update package’s signature does not verify', null],
  ])('a failed installation, %s', async (_name, failure, description) => {
    shell.answer('plugin:updater|download_and_install', () => {
      throw failure;
    });
    const result = renderActions();
    await act(() => result.current.installUpdate());
    expect(await screen.findByText('更新安装失败，请稍后重试。')).toBeInTheDocument();
    if (description) expect(screen.getByText(description)).toBeInTheDocument();
    else expect(screen.queryByText(failure)).not.toBeInTheDocument();
    expect(shell.callsOf('plugin:process|restart')).toEqual([]);
    expect(result.current.isInstalling).toBe(false);
  });
});
