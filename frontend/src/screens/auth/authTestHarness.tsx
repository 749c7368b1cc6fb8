import { act, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { Toaster } from 'sonner';
import { vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { LoginResult } from '../../services/native';
import { QuorVelAuthContext, type QuorVelAuthValue } from './authContext';

// Component tests of the sign-in family: a session whose sign-in operations the test controls,
// the interface language, and the toast host, as the application root provides them.

export type TestSession = QuorVelAuthValue & {
  login: ReturnType<typeof vi.fn<QuorVelAuthValue['login']>>;
  loginWithPhone: ReturnType<typeof vi.fn<QuorVelAuthValue['loginWithPhone']>>;
};

export const signedIn: LoginResult = {
  token: 'token-1',
  userInfo: { username: 'lin_yi', region: 'CN' },
  memberId: 7,
  expiresIn: 3600,
  region: 'CN',
  uiLanguage: 'zh-CN',
};

export function testSession(overrides: Partial<QuorVelAuthValue> = {}): TestSession {
  return {
    authStatus: 'unauthenticated',
    isAuthenticated: false,
    token: null,
    userInfo: null,
    region: 'CN',
    uiLanguage: 'zh-CN',
    distributionLanguage: 'zh-CN',
    username: null,
    rememberedUsername: '',
    rememberedPhone: '',
    login: vi.fn<QuorVelAuthValue['login']>(async () => signedIn),
    loginWithPhone: vi.fn<QuorVelAuthValue['loginWithPhone']>(async () => signedIn),
    logout: vi.fn(async () => undefined),
    refreshSession: vi.fn(async () => undefined),
    setRememberedUsername: vi.fn(),
    ...overrides,
  } as TestSession;
}

export function renderWithSession(
  ui: ReactNode,
  { session = testSession(), language = 'zh-CN' }: { session?: TestSession; language?: 'zh-CN' | 'en-US' } = {},
) {
  const view = render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <QuorVelAuthContext.Provider value={session}>{ui}</QuorVelAuthContext.Provider>
      <Toaster />
    </UiLanguageProvider>,
  );
  return { ...view, session };
}

// A promise the test settles when it wants the answer to arrive.
export function deferred<T = null>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Toasts appear one task after they are raised: wait that long before saying none appeared.
export const toastsSettled = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
