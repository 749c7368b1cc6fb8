import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { errorText } from '../lib/errorText';
import { imageUrl } from '../lib/images';
import { distributionProfile } from '../services/edition';
import { Spinner } from '../ui';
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

// The start page: the product and how start-up went. Windows show it until their own screens
// take its place.
export function RootPage() {
  const { t } = useTranslation('translation', { keyPrefix: 'root' });
  return (
    <main className="flex flex-1 flex-col items-center justify-center gap-4 p-6">
      <header className="flex items-center gap-3">
        <img src={imageUrl('appIcon')} alt={t('logoAlt')} width={48} height={48} />
        <h1 className="text-2xl font-semibold">{distributionProfile.productName}</h1>
      </header>
      <InitStatus />
    </main>
  );
}
