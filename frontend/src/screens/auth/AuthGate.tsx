import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Spinner } from '../../ui';
import { useQuorvelAuth } from './authContext';
import { SignInPage } from './SignInPage';

// What a window shows for its session: a spinner while it is being read, the window's own
// screens once signed in, the sign-in page otherwise.
export function AuthGate({ children }: { children: ReactNode }) {
  const { t } = useTranslation('translation', { keyPrefix: 'auth.session' });
  const { authStatus } = useQuorvelAuth();
  if (authStatus === 'checking') {
    return (
      <main className="flex min-h-screen items-center justify-center">
        <Spinner label={t('checking')} />
      </main>
    );
  }
  return authStatus === 'authenticated' ? <>{children}</> : <SignInPage />;
}
