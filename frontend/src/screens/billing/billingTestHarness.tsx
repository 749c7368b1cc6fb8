import { act, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { Toaster } from 'sonner';
import { vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { BillingAccount } from './account';

// Component tests of the billing windows: the interface language, the toast host and a
// session whose refresh the test watches.

export function testAccount(overrides: Partial<BillingAccount> = {}): BillingAccount & { refreshSession: ReturnType<typeof vi.fn> } {
  return {
    region: 'CN',
    uiLanguage: 'zh-CN',
    userInfo: { memberId: 42, username: 'lin' },
    refreshSession: vi.fn(async () => undefined),
    ...overrides,
  } as BillingAccount & { refreshSession: ReturnType<typeof vi.fn> };
}

export function renderBilling(ui: ReactNode, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  return render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      {ui}
      <Toaster />
    </UiLanguageProvider>,
  );
}

// Moves the fake clock in small steps, letting the native answers that fall due and the
// renders they cause (with the timers those set) happen on the way, as they would in real time.
export async function advance(ms: number, step = 500) {
  for (let left = ms; left > 0; left -= step) {
    await act(() => vi.advanceTimersByTimeAsync(Math.min(step, left)));
  }
}

export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
}
