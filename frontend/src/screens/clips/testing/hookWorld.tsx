import { cleanup, renderHook, type RenderHookResult } from '@testing-library/react';
import type { ReactNode } from 'react';
import { Toaster } from 'sonner';

// Test support for the rows whose button calls a hook of the section: the hook rendered beside the
// page's toaster, so what it tells in a toast is on screen as the user would see it.

export function renderWithToasts<R>(hook: () => R): RenderHookResult<R, unknown> {
  return renderHook(hook, {
    wrapper: ({ children }: { children: ReactNode }) => (
      <>
        <Toaster />
        {children}
      </>
    ),
  });
}

export const toastCount = () => document.querySelectorAll('[data-sonner-toast]').length;

/** The toasts on screen, as text. */
export const toastTexts = () => [...document.querySelectorAll('[data-sonner-toast]')].map((entry) => entry.textContent ?? '').join('\n');

export function unmountWithToasts(hook: RenderHookResult<unknown, unknown>) {
  hook.unmount();
  cleanup();
}
