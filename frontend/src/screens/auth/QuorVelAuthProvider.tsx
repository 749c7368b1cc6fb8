import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useUiLanguage } from '../../i18n';
import { distributionProfile, normalizeRegion, persistRegion } from '../../services/edition';
import { authApi, frontendLog, type LoginResult } from '../../services/native';
import { emit, listen } from '../../shell';
import { QuorVelAuthContext, type AuthStatus, type QuorVelAuthValue } from './authContext';
import { assertAccountRegion, DistributionMismatchError, sessionUsername } from './model/region';

export const AUTH_CHANGED_EVENT = 'quorvel-auth-changed';
export const REMEMBERED_USERNAME_KEY = 'quorvel.auth.remembered-username';
export const REMEMBERED_PHONE_KEY = 'quorvel.auth.remembered-phone';
export const SILENT_REFRESH_MS = 300_000;

const LOG_TARGET = 'frontend::auth';
const log = {
  warn: (message: string, payload?: unknown) => void frontendLog.warn(message, payload, LOG_TARGET),
  error: (message: string, payload?: unknown) => void frontendLog.error(message, payload, LOG_TARGET),
};

function readRemembered(key: string): string {
  try {
    return window.localStorage.getItem(key) ?? '';
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a remembered account name the storage will not give fills nothing in
    return '';
  }
}

// An empty name forgets the remembered one.
function writeRemembered(key: string, value: string): string {
  const trimmed = value.trim();
  try {
    if (trimmed === '') window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, trimmed);
  } catch (error) {
    log.warn('[QuorVelAuth] Failed to store a remembered account', { key, error });
  }
  return trimmed;
}

interface Session {
  authStatus: AuthStatus;
  token: string | null;
  userInfo: Record<string, unknown> | null;
}

const CHECKING: Session = { authStatus: 'checking', token: null, userInfo: null };
const SIGNED_OUT: Session = { authStatus: 'unauthenticated', token: null, userInfo: null };

function asRecord(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function trimmedToken(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

// The window's mirror of the native session. The native side keeps the token and the user
// record in its session file; this provider decides what the window shows, signs in and out,
// refreshes every five minutes, and follows sign-ins and sign-outs made in other windows.
export function QuorVelAuthProvider({ children }: { children: ReactNode }) {
  const { uiLanguage } = useUiLanguage();
  const region = normalizeRegion(distributionProfile.region);
  const [session, setSession] = useState<Session>(CHECKING);
  const [rememberedUsername, setRememberedUsernameState] = useState(() => readRemembered(REMEMBERED_USERNAME_KEY));
  const [rememberedPhone, setRememberedPhone] = useState(() => readRemembered(REMEMBERED_PHONE_KEY));
  const refreshing = useRef(false);
  const mounted = useRef(true);
  const update = useCallback((next: Session) => {
    if (mounted.current) setSession(next);
  }, []);

  const refreshSession = useCallback(
    async ({ silent = false }: { silent?: boolean } = {}) => {
      if (refreshing.current) return;
      refreshing.current = true;
      if (!silent) update(CHECKING);
      try {
        let state: Awaited<ReturnType<typeof authApi.refreshSession>>;
        try {
          state = await authApi.refreshSession();
        } catch (error) {
          // A background refresh that cannot reach the cloud keeps the window signed in while
          // the stored token is still good: a network blip must not close the user's work.
          if (silent && (await storedTokenStillValid())) {
            log.warn('[QuorVelAuth] Background session refresh failed; keeping the session', { error });
            return;
          }
          throw error;
        }
        const token = trimmedToken(state?.token);
        if (token === null) {
          update(SIGNED_OUT);
          return;
        }
        const userInfo = asRecord(state?.userInfo);
        assertAccountRegion(userInfo, region);
        update({ authStatus: 'authenticated', token, userInfo });
      } catch (error) {
        log.error('[QuorVelAuth] Failed to refresh session', { error });
        if (error instanceof DistributionMismatchError) {
          try {
            await authApi.logout();
          } catch (logoutError) {
            log.error('[QuorVelAuth] Failed to clear mismatched session', { error: logoutError });
          }
        }
        update(SIGNED_OUT);
      } finally {
        refreshing.current = false;
      }
    },
    [region, update],
  );

  const finishSignIn = useCallback(
    async (result: LoginResult, remember: () => void): Promise<LoginResult> => {
      const userInfo = asRecord(result?.userInfo);
      assertAccountRegion(userInfo, region);
      remember();
      update({ authStatus: 'authenticated', token: trimmedToken(result?.token), userInfo });
      try {
        await emit(AUTH_CHANGED_EVENT, { reason: 'login' });
      } catch (error) {
        log.error('[QuorVelAuth] Failed to emit auth changed event after login', { error });
      }
      return result;
    },
    [region, update],
  );

  const login = useCallback(
    async (account: string, password: string, { rememberUsername = false } = {}) => {
      const name = account.trim();
      const payload = region === 'EN' && name.includes('@') ? { email: name, password } : { username: name, password };
      const result = await authApi.loginPassword(payload);
      return finishSignIn(result, () => setRememberedUsernameState(writeRemembered(REMEMBERED_USERNAME_KEY, rememberUsername ? name : '')));
    },
    [finishSignIn, region],
  );

  const loginWithPhone = useCallback(
    async (phone: string, smsCode: string, { rememberPhone = false } = {}) => {
      const number = phone.trim();
      const result = await authApi.loginPhone({ phone: number, smsCode: smsCode.trim() });
      return finishSignIn(result, () => setRememberedPhone(writeRemembered(REMEMBERED_PHONE_KEY, rememberPhone ? number : '')));
    },
    [finishSignIn],
  );

  const logout = useCallback(async () => {
    await authApi.logout();
    update(SIGNED_OUT);
    try {
      await emit(AUTH_CHANGED_EVENT, { reason: 'logout' });
    } catch (error) {
      log.error('[QuorVelAuth] Failed to emit auth changed event after logout', { error });
    }
  }, [update]);

  const setRememberedUsername = useCallback((name: string) => {
    setRememberedUsernameState(writeRemembered(REMEMBERED_USERNAME_KEY, name));
  }, []);

  // Start-up: remember the edition's region, read the session, and follow the other windows.
  useEffect(() => {
    mounted.current = true;
    persistRegion();
    void refreshSession();
    let unlisten: (() => void) | null = null;
    let active = true;
    listen(AUTH_CHANGED_EVENT, () => void refreshSession())
      .then((stop) => {
        if (active) unlisten = stop;
        else stop();
      })
      .catch((error: unknown) => log.error('[QuorVelAuth] Failed to listen for auth changes', { error }));
    return () => {
      active = false;
      mounted.current = false;
      unlisten?.();
    };
  }, [refreshSession]);

  // While signed in, the session is refreshed in the background every five minutes.
  useEffect(() => {
    if (session.authStatus !== 'authenticated') return;
    const timer = window.setInterval(() => void refreshSession({ silent: true }), SILENT_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [session.authStatus, refreshSession]);

  const value = useMemo<QuorVelAuthValue>(
    () => ({
      authStatus: session.authStatus,
      isAuthenticated: session.authStatus === 'authenticated',
      token: session.token,
      userInfo: session.userInfo,
      region,
      uiLanguage,
      distributionLanguage: distributionProfile.uiLanguage,
      username: sessionUsername(session.userInfo),
      rememberedUsername,
      rememberedPhone,
      login,
      loginWithPhone,
      logout,
      refreshSession,
      setRememberedUsername,
    }),
    [
      session,
      region,
      uiLanguage,
      rememberedUsername,
      rememberedPhone,
      login,
      loginWithPhone,
      logout,
      refreshSession,
      setRememberedUsername,
    ],
  );
  return <QuorVelAuthContext.Provider value={value}>{children}</QuorVelAuthContext.Provider>;
}

// Whether the native side still holds an unexpired token; a failure to ask counts as no.
async function storedTokenStillValid(): Promise<boolean> {
  try {
    return (await authApi.validateToken()) === true;
  } catch (error) {
    log.warn('[QuorVelAuth] Failed to validate the stored token', { error });
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: a token that cannot be checked is not trusted; the user signs in again
    return false;
  }
}
