import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { DISMISSED_VERSION_KEY, LEGACY_DISMISSED_VERSION_KEY, readDismissedVersion } from './dismissed';
import * as updateClient from './updateClient';
import { CHECK_INTERVAL_MS, FOCUS_RECHECK_AFTER_MS, UpdateProvider, useUpdate, type UpdateProviderProps } from './UpdateProvider';

const offer = (version = '3.4.0') => ({ rid: 5, version, date: null, body: 'Fixes', url: 'https://download.example.com/q.AppImage' });

let shell: FakeShell;
beforeEach(() => {
  localStorage.clear();
  shell = installFakeShell()
    .answer('app_log', true)
    .answer('plugin:updater|check', offer())
    .answer('plugin:updater|download_and_install', null);
});
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

// The real update client over the fake shell, handed over already loaded.
function renderUpdate(props: Partial<UpdateProviderProps> = {}) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <UpdateProvider loadClient={async () => updateClient} schedule={false} {...props}>
      {children}
    </UpdateProvider>
  );
  return renderHook(() => useUpdate(), { wrapper });
}

const checks = () => shell.callsOf('plugin:updater|check');
const logText = () =>
  shell
    .callsOf('app_log')
    .map((args) => String(args.message))
    .join('\n');

describe('the dismissed version', () => {
  it.each([
    [
      'only the older key: moved to the new key',
      { [LEGACY_DISMISSED_VERSION_KEY]: '3.4.0' },
      '3.4.0',
      { [DISMISSED_VERSION_KEY]: '3.4.0' },
    ],
    [
      'both keys: the new one wins and the older stays untouched',
      { [DISMISSED_VERSION_KEY]: '3.5.0', [LEGACY_DISMISSED_VERSION_KEY]: '3.4.0' },
      '3.5.0',
      { [DISMISSED_VERSION_KEY]: '3.5.0', [LEGACY_DISMISSED_VERSION_KEY]: '3.4.0' },
    ],
    ['neither key', {}, '', {}],
  ])('%s', (_name, stored: Record<string, string>, read, after) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(readDismissedVersion(localStorage)).toBe(read);
    expect({ ...localStorage }).toEqual(after);
  });

  it('marks the offer dismissed across windows and restarts, until a newer version comes', async () => {
    localStorage.setItem(LEGACY_DISMISSED_VERSION_KEY, '3.4.0');
    const first = renderUpdate();
    await act(() => first.result.current.checkLatestUpdate());
    expect(first.result.current).toMatchObject({
      hasUpdate: true,
      isDismissed: true,
      updateInfo: { availableVersion: '3.4.0', notes: 'Fixes' },
    });
    expect(localStorage.getItem(DISMISSED_VERSION_KEY)).toBe('3.4.0');
    expect(localStorage.getItem(LEGACY_DISMISSED_VERSION_KEY)).toBeNull();

    act(() => first.result.current.resetDismiss());
    expect(first.result.current.isDismissed).toBe(false);
    expect(localStorage.getItem(DISMISSED_VERSION_KEY)).toBeNull();
    act(() => first.result.current.dismissUpdate());
    expect(localStorage.getItem(DISMISSED_VERSION_KEY)).toBe('3.4.0');

    // A second window (or a later start) reads the same choice.
    const second = renderUpdate();
    await act(() => second.result.current.checkLatestUpdate());
    expect(second.result.current.isDismissed).toBe(true);

    shell.answer('plugin:updater|check', offer('3.5.0'));
    await act(() => second.result.current.checkLatestUpdate());
    expect(second.result.current).toMatchObject({ hasUpdate: true, isDismissed: false });
  });
});

describe('checking', () => {
  it('asks with a 30 s limit; nothing newer clears the offer', async () => {
    const { result } = renderUpdate();
    let handle: unknown;
    await act(async () => {
      handle = await result.current.checkLatestUpdate();
    });
    expect(handle).toBe(result.current.updateHandle);
    expect(checks()).toEqual([{ timeout: 30_000 }]);

    shell.answer('plugin:updater|check', null);
    await act(async () => expect(await result.current.checkUpdate()).toBe(false));
    expect(result.current).toMatchObject({
      hasUpdate: false,
      updateInfo: null,
      updateHandle: null,
      isDismissed: false,
      isChecking: false,
      error: null,
    });
  });

  it('a failure is logged, kept as the error and passed on; a check while one runs gets the last handle', async () => {
    const { result } = renderUpdate();
    await act(() => result.current.checkLatestUpdate());
    const known = result.current.updateHandle;
    let fail!: (reason: unknown) => void;
    shell.answer('plugin:updater|check', () => new Promise((_resolve, reject) => (fail = reject)));
    let running!: Promise<unknown>;
    act(() => {
      running = result.current.checkLatestUpdate();
    });
    expect(result.current.isChecking).toBe(true);
    await act(async () => expect(await result.current.checkLatestUpdate()).toBe(known));
    await act(async () => {
      fail('error sending request');
      await expect(running).rejects.toBe('error sending request');
    });
    expect(result.current).toMatchObject({ error: 'error sending request', hasUpdate: false, updateHandle: null, isChecking: false });
    expect(logText()).toContain('检查更新失败: {"error":"error sending request"}');
    expect(checks()).toHaveLength(2);
  });

  it('in a window the permission table does not grant, a check is refused and only logged', async () => {
    shell = installFakeShell({ label: 'video-player-1', refuse: { 'plugin:updater|check': ['video-player-*'] } }).answer('app_log', true);
    const { result } = renderUpdate();
    await act(async () => expect(await result.current.checkLatestUpdate()).toBeNull());
    expect(result.current).toMatchObject({ error: null, hasUpdate: false });
    expect(logText()).toContain('not allowed by ACL');
  });
});

describe('installing', () => {
  it('one install at a time: a second request shares the first, which checks again and installs once', async () => {
    let finish!: () => void;
    shell.answer('plugin:updater|download_and_install', () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    const { result } = renderUpdate();
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    await act(async () => {
      first = result.current.installLatestUpdate();
      second = result.current.installLatestUpdate();
      await vi.waitFor(() => expect(shell.callsOf('plugin:updater|download_and_install')).toHaveLength(1));
    });
    expect(result.current.isInstalling).toBe(true);
    finish();
    await act(async () => expect(await Promise.all([first, second])).toEqual([true, true]));
    expect(checks()).toHaveLength(1);
    expect(shell.callsOf('plugin:updater|download_and_install')).toHaveLength(1);
    expect(result.current.isInstalling).toBe(false);

    shell.answer('plugin:updater|check', null);
    await act(async () => expect(await result.current.installLatestUpdate()).toBe(false));
    expect(shell.callsOf('plugin:updater|download_and_install')).toHaveLength(1);
  });
});

describe('the schedule', () => {
  it('first 1 s after mounting, then every 720 minutes, and on focus only after 360 minutes', async () => {
    vi.useFakeTimers();
    renderUpdate({ schedule: true });
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(checks()).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(checks()).toHaveLength(1);

    // Focus soon after a check asks nothing; focus 360 minutes after it asks again.
    await act(() => vi.advanceTimersByTimeAsync(FOCUS_RECHECK_AFTER_MS - 1));
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(checks()).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(checks()).toHaveLength(2);

    // The twice-daily check counts from the mount.
    await act(() => vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - FOCUS_RECHECK_AFTER_MS - 1_000 - 1));
    expect(checks()).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(checks()).toHaveLength(3);
    await act(() => vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS));
    expect(checks()).toHaveLength(4);
  });

  it('focus before any check asks at once; scheduled failures are swallowed and the schedule goes on', async () => {
    vi.useFakeTimers();
    shell.answer('plugin:updater|check', () => {
      throw 'offline';
    });
    const { result, unmount } = renderUpdate({ schedule: true });
    await act(async () => window.dispatchEvent(new Event('focus')));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(checks()).toHaveLength(1);
    expect(result.current.error).toBe('offline');
    await act(() => vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS));
    expect(checks()).toHaveLength(3); // the 1 s check and the 720-minute one

    // Unmounted, the window asks no more.
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS));
    window.dispatchEvent(new Event('focus'));
    expect(checks()).toHaveLength(3);
  });
});
