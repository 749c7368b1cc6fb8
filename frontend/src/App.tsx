import { QueryClient, QueryClientProvider, useQuery } from '@tanstack/react-query';
import type { i18n as I18n } from 'i18next';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Toaster, toast } from 'sonner';
import { UiLanguageProvider } from './i18n';
import { getInitError, initErrorKeys } from './app/initError';
import { imageUrl } from './lib/images';
import { loadUpdateClient } from './services/update';
import { ThemeProvider } from './lib/theme';

// Queries are retried once and refetched when the window regains focus.
export function createQueryClient() {
  return new QueryClient({ defaultOptions: { queries: { retry: 1, refetchOnWindowFocus: true } } });
}

export function Providers({
  children,
  queryClient,
  i18n,
}: {
  children: ReactNode;
  queryClient?: QueryClient;
  i18n?: I18n;
}) {
  const [client] = useState(() => queryClient ?? createQueryClient());
  return (
    <UiLanguageProvider i18n={i18n}>
      <ThemeProvider>
        <QueryClientProvider client={client}>
          {children}
          <Toaster position="top-center" duration={2000} />
        </QueryClientProvider>
      </ThemeProvider>
    </UiLanguageProvider>
  );
}

function InitStatus() {
  const { t } = useTranslation('translation', { keyPrefix: 'root' });
  const initError = useQuery({ queryKey: initErrorKeys.all, queryFn: getInitError });
  if (initError.isPending) return <p>{t('loading')}</p>;
  if (initError.isError) return <p role="alert">{t('initQueryFailed', { error: initError.error.message })}</p>;
  if (initError.data) {
    return <p role="alert">{t('initError', { error: initError.data.error, path: initError.data.path })}</p>;
  }
  return <p role="status">{t('initOk')}</p>;
}

export function RootPage() {
  const { t } = useTranslation('translation', { keyPrefix: 'root' });
  const checkUpdates = async () => {
    try {
      const { checkForUpdate } = await loadUpdateClient();
      const update = await checkForUpdate();
      toast(update ? t('updateAvailable', { version: update.version }) : t('upToDate'));
    } catch (error) {
      toast.error(error instanceof Error ? error.message : String(error));
    }
  };
  return (
    <main className="root-page">
      <header className="root-header">
        <img src={imageUrl('appIcon')} alt={t('logoAlt')} width={48} height={48} />
        <h1>{t('productName')}</h1>
      </header>
      <InitStatus />
      <button type="button" onClick={() => void checkUpdates()}>
        {t('checkUpdates')}
      </button>
    </main>
  );
}

export function App() {
  return (
    <Providers>
      <RootPage />
    </Providers>
  );
}
