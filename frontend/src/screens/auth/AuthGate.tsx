import { lazy, Suspense, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Spinner } from '../../ui';
import { useQuorvelAuth } from './authContext';

// The sign-in page (its forms and the legal texts) loads only in a window that shows it, and its
// texts with it.
const SignInPage = lazy(async () => {
  const [page] = await Promise.all([import('./SignInPage'), import('./signInLanguage')]);
  return { default: page.SignInPage };
});

// What a window shows for its session: a spinner while it is being read, the window's own
// screens once signed in, the sign-in page otherwise.
export function AuthGate({ children }: { children: ReactNode }) {
  const { t } = useTranslation('translation', { keyPrefix: 'auth.session' });
  const { authStatus } = useQuorvelAuth();
  const checking = (
    <main className="flex min-h-screen items-center justify-center">
      <Spinner label={t('checking')} />
    </main>
  );
  if (authStatus === 'checking') return checking;
  if (authStatus === 'authenticated') return <>{children}</>;
  return (
    <Suspense fallback={checking}>
      <SignInPage />
    </Suspense>
  );
}
