import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { useQuorvelAuth, type QuorVelAuthValue } from './authContext';
import { assertAccountRegion, DistributionMismatchError } from './model/region';
import {
  AUTH_CHANGED_EVENT,
  QuorVelAuthProvider,
  REMEMBERED_PHONE_KEY,
  REMEMBERED_USERNAME_KEY,
  SILENT_REFRESH_MS,
} from './QuorVelAuthProvider';

// The edition is a build setting; these tests switch it to try both.
const edition = vi.hoisted(() => ({ region: 'CN' }));
vi.mock('../../services/edition', async (original) => {
  const actual = await original<typeof import('../../services/edition')>();
  return {
    ...actual,
    distributionProfile: {
      ...actual.distributionProfile,
      get region() {
        return edition.region;
      },
    },
  };
});

const CN_USER = { username: 'demo', nickname: 'Demo', region: 'CN' };
const signedIn = (userInfo: unknown = CN_USER) => ({ token: ' tok ', userInfo });

let latest: QuorVelAuthValue;
function Probe() {
  latest = useQuorvelAuth();
  return <p data-testid="status">{latest.authStatus}</p>;
}

function renderAuth(shell: FakeShell) {
  render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <QuorVelAuthProvider>
        <Probe />
      </QuorVelAuthProvider>
    </UiLanguageProvider>,
  );
  return shell;
}

const status = () => screen.getByTestId('status').textContent;
const settle = async (shell: FakeShell) => {
  for (let i = 0; i < 5; i += 1) await act(() => shell.flush());
};

// A command that answers only when the test says so.
function held<T>() {
  let release!: (value: T) => void;
  let fail!: (error: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    release = resolve;
    fail = reject;
  });
  return { promise, release, fail };
}

beforeEach(() => {
  edition.region = 'CN';
});
afterEach(() => {
  vi.useRealTimers();
});

describe('account region', () => {
  it.each([
    ['cn', 'CN', null],
    [' en ', 'EN', null],
    ['EN', 'CN', '该账号属于海外版，请下载安装 QuorVel Global。'],
    ['CN', 'EN', 'This account belongs to the China edition. Please install QuorVel Studio.'],
    [undefined, 'CN', '无法确认账号所属区域，请联系支持。'],
    ['JP', 'EN', 'The account region could not be determined. Contact support.'],
  ] as const)('region %s in the %s edition', (region, expected, message) => {
    const check = () => assertAccountRegion(region === undefined ? {} : { region }, expected);
    if (message === null) expect(check).not.toThrow();
    else expect(check).toThrow(message);
  });

  it('a record of the other edition is a DistributionMismatchError, an unreadable one is not', () => {
    expect(() => assertAccountRegion({ region: 'EN' }, 'CN')).toThrow(DistributionMismatchError);
    expect(() => assertAccountRegion(null, 'CN')).not.toThrow(DistributionMismatchError);
  });
});

describe('session provider', () => {
  it('outside a provider the hook says so', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow('useQuorvelAuth must be used within QuorVelAuthProvider');
  });

  it('starts checking, stores the region and mirrors the native session', async () => {
    const shell = renderAuth(installFakeShell({ answers: { quorvel_auth_refresh_session: signedIn() } }));
    expect(status()).toBe('checking');
    await settle(shell);
    expect(status()).toBe('authenticated');
    expect(latest.token).toBe('tok');
    expect(latest.username).toBe('demo');
    expect(window.localStorage.getItem('quorvel.region')).toBe('CN');
    expect(shell.listenerCount(AUTH_CHANGED_EVENT)).toBe(1);
  });

  it.each([
    ['no session', { token: null, userInfo: null }],
    ['a blank token', { token: '  ', userInfo: CN_USER }],
  ])('%s signs the window out', async (_name, answer) => {
    const shell = renderAuth(installFakeShell({ answers: { quorvel_auth_refresh_session: answer } }));
    await settle(shell);
    expect(status()).toBe('unauthenticated');
  });

  it('an account of the other edition is signed out here and in the native session', async () => {
    const shell = renderAuth(
      installFakeShell({ answers: { quorvel_auth_refresh_session: signedIn({ region: 'en' }), quorvel_auth_logout: null } }),
    );
    await settle(shell);
    expect(status()).toBe('unauthenticated');
    expect(shell.callsOf('quorvel_auth_logout')).toHaveLength(1);
  });

  it('a second refresh while one runs does nothing; a silent one never shows "checking"', async () => {
    const first = held<unknown>();
    const shell = installFakeShell({ answers: { quorvel_auth_refresh_session: () => first.promise } });
    renderAuth(shell);
    await settle(shell);
    await act(() => latest.refreshSession());
    expect(shell.callsOf('quorvel_auth_refresh_session')).toHaveLength(1);
    first.release(signedIn());
    await settle(shell);
    expect(status()).toBe('authenticated');

    const second = held<unknown>();
    shell.answer('quorvel_auth_refresh_session', () => second.promise);
    let refresh!: Promise<void>;
    act(() => void (refresh = latest.refreshSession({ silent: true })));
    await settle(shell);
    expect(status()).toBe('authenticated');
    second.release(signedIn());
    await act(() => refresh);
    expect(shell.callsOf('quorvel_auth_refresh_session')).toHaveLength(2);
  });

  it.each([
    ['a stored token still valid keeps the window signed in', true, 'authenticated'],
    ['no valid stored token signs the window out', false, 'unauthenticated'],
  ])('a background refresh that cannot reach the cloud: %s', async (_name, valid, expected) => {
    const shell = renderAuth(installFakeShell({ answers: { quorvel_auth_refresh_session: signedIn() } }));
    await settle(shell);
    shell.answer('quorvel_auth_refresh_session', () => Promise.reject('network unreachable'));
    shell.answer('quorvel_auth_validate_token', valid);
    await act(() => latest.refreshSession({ silent: true }));
    expect(status()).toBe(expected);
    expect(shell.callsOf('quorvel_auth_validate_token')).toHaveLength(1);
  });

  it('a refresh shown to the user that fails signs out without asking the token', async () => {
    const shell = renderAuth(installFakeShell({ answers: { quorvel_auth_refresh_session: signedIn() } }));
    await settle(shell);
    shell.answer('quorvel_auth_refresh_session', () => Promise.reject('network unreachable'));
    shell.answer('quorvel_auth_validate_token', true);
    await act(() => latest.refreshSession());
    expect(status()).toBe('unauthenticated');
    expect(shell.callsOf('quorvel_auth_validate_token')).toHaveLength(0);
  });

  it('refreshes silently every five minutes while signed in, and stops once signed out', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const shell = renderAuth(installFakeShell({ answers: { quorvel_auth_refresh_session: signedIn() } }));
    await settle(shell);
    const reads = () => shell.callsOf('quorvel_auth_refresh_session').length;
    expect(reads()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(SILENT_REFRESH_MS - 1));
    expect(reads()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await settle(shell);
    expect(reads()).toBe(2);
    shell.answer('quorvel_auth_logout', null);
    shell.answer('quorvel_auth_refresh_session', { token: null });
    await act(() => latest.logout());
    await settle(shell);
    const after = reads();
    await act(() => vi.advanceTimersByTimeAsync(SILENT_REFRESH_MS * 2));
    expect(reads()).toBe(after);
  });

  it("follows another window's sign-out and sign-in", async () => {
    const shell = renderAuth(installFakeShell({ answers: { quorvel_auth_refresh_session: signedIn() } }));
    await settle(shell);
    shell.answer('quorvel_auth_refresh_session', { token: null, userInfo: null });
    shell.emit(AUTH_CHANGED_EVENT, { reason: 'logout' });
    await settle(shell);
    expect(status()).toBe('unauthenticated');
    shell.answer('quorvel_auth_refresh_session', signedIn());
    shell.emit(AUTH_CHANGED_EVENT, { reason: 'login' });
    await settle(shell);
    expect(status()).toBe('authenticated');
  });

  it('sign-out clears the window and tells every window', async () => {
    const shell = renderAuth(installFakeShell({ answers: { quorvel_auth_refresh_session: signedIn(), quorvel_auth_logout: null } }));
    await settle(shell);
    shell.answer('quorvel_auth_refresh_session', { token: null, userInfo: null });
    await act(() => latest.logout());
    await settle(shell);
    expect(status()).toBe('unauthenticated');
    expect(shell.callsOf('plugin:event|emit')).toContainEqual({ event: AUTH_CHANGED_EVENT, payload: { reason: 'logout' } });
  });
});

describe('signing in', () => {
  const start = async (answers: Record<string, unknown>) => {
    const shell = renderAuth(installFakeShell({ answers: { quorvel_auth_refresh_session: { token: null }, ...answers } }));
    await settle(shell);
    // From now on the native side holds what the sign-in stored (the window's own sign-in
    // announcement makes it read the session again).
    const stored = answers.quorvel_auth_login ?? answers.quorvel_auth_login_phone;
    if (stored) shell.answer('quorvel_auth_refresh_session', stored);
    return shell;
  };

  it.each([
    ['CN', ' a@b.c ', { username: 'a@b.c', password: 'pw' }],
    ['EN', ' a@b.c ', { email: 'a@b.c', password: 'pw' }],
    ['EN', 'alice', { username: 'alice', password: 'pw' }],
  ])('in the %s edition %j is sent as %j', async (region, account, payload) => {
    edition.region = region;
    const shell = await start({ quorvel_auth_login: signedIn({ username: 'x', region }) });
    await act(() => latest.login(account, 'pw'));
    expect(shell.callsOf('quorvel_auth_login')).toEqual([{ payload }]);
  });

  it('signs in, remembers the account and tells every window', async () => {
    const shell = await start({ quorvel_auth_login: signedIn() });
    await act(() => latest.login(' demo ', 'pw', { rememberUsername: true }));
    expect(status()).toBe('authenticated');
    expect(window.localStorage.getItem(REMEMBERED_USERNAME_KEY)).toBe('demo');
    expect(latest.rememberedUsername).toBe('demo');
    expect(shell.callsOf('plugin:event|emit')).toContainEqual({ event: AUTH_CHANGED_EVENT, payload: { reason: 'login' } });
  });

  it('signing in with remember off forgets the remembered name; by phone the phone number', async () => {
    window.localStorage.setItem(REMEMBERED_USERNAME_KEY, 'old');
    window.localStorage.setItem(REMEMBERED_PHONE_KEY, '13800000000');
    const shell = await start({ quorvel_auth_login: signedIn(), quorvel_auth_login_phone: signedIn() });
    expect(latest.rememberedUsername).toBe('old');
    await act(() => latest.login('demo', 'pw', { rememberUsername: false }));
    expect(window.localStorage.getItem(REMEMBERED_USERNAME_KEY)).toBeNull();
    await act(() => latest.loginWithPhone(' 13900000000 ', ' 123456 ', { rememberPhone: false }));
    expect(window.localStorage.getItem(REMEMBERED_PHONE_KEY)).toBeNull();
    expect(shell.callsOf('quorvel_auth_login_phone')).toEqual([{ payload: { phone: '13900000000', smsCode: '123456' } }]);
  });

  it('refuses an account without a region, keeping the window signed out', async () => {
    await start({ quorvel_auth_login: signedIn({ username: 'demo' }) });
    await expect(act(() => latest.login('demo', 'pw'))).rejects.toThrow('无法确认账号所属区域，请联系支持。');
    expect(status()).toBe('unauthenticated');
  });

  it('a failed announcement is logged, the sign-in still succeeds', async () => {
    const shell = await start({ quorvel_auth_login: signedIn(), app_log: true });
    shell.refuse('plugin:event|emit');
    await act(() => latest.login('demo', 'pw'));
    await waitFor(() => expect(status()).toBe('authenticated'));
    expect(shell.callsOf('app_log').map((a) => String(a.message))).toEqual(
      expect.arrayContaining([expect.stringContaining('Failed to emit auth changed event after login')]),
    );
  });
});
