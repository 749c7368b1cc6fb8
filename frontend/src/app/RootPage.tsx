import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../lib/errorText';
import { imageUrl } from '../lib/images';
import { distributionProfile } from '../services/edition';
import { loadUpdateClient } from '../services/update';
import { Button, Spinner } from '../ui';
import { getInitError, initErrorKeys } from './initError';

function InitStatus() {
  const { t } = useTranslation('translation', { keyPrefix: 'root' });
  const initError = useQuery({ queryKey: initErrorKeys.all, queryFn: getInitError });
  if (initError.isPending) return <Spinner label={t('loading')} />;
  if (initError.isError) {
    return (
      <p role="alert" className="text-destructive">
        {t('initQueryFailed', { error: errorText(initError.error) })}
      </p>
    );
  }
  if (initError.data) {
    return (
      <p role="alert" className="text-destructive">
        {t('initError', { error: initError.data.error, path: initError.data.path })}
      </p>
    );
  }
  return (
    <p role="status" className="text-muted-foreground">
      {t('initOk')}
    </p>
  );
}

// The page every window shows until the window table takes over: the product, how start-up
// went, and the update check.
export function RootPage() {
  const { t } = useTranslation('translation', { keyPrefix: 'root' });
  const checkUpdates = async () => {
    try {
      const { checkForUpdate } = await loadUpdateClient();
      const result = await checkForUpdate();
      toast(result.status === 'available' ? t('updateAvailable', { version: result.info.availableVersion }) : t('upToDate'));
    } catch (error) {
      toast.error(errorText(error));
    }
  };
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4 p-6">
      <header className="flex items-center gap-3">
        <img src={imageUrl('appIcon')} alt={t('logoAlt')} width={48} height={48} />
        <h1 className="text-2xl font-semibold">{distributionProfile.productName}</h1>
      </header>
      <InitStatus />
      <Button variant="outline" onClick={() => void checkUpdates()}>
        {t('checkUpdates')}
      </Button>
    </main>
  );
}
