import { Sparkles } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { imageUrl } from '../../lib/images';
import { distributionProfile } from '../../services/edition';
import { cn } from '../../ui';

const flows = [
  { title: 'premiumTitle', text: 'premiumText', active: true },
  { title: 'referenceTitle', text: 'referenceText', active: false },
  { title: 'textTitle', text: 'textText', active: false },
] as const;

// The product side of the sign-in page: what the studio is and the production flows it offers.
export function BrandPanel({ className }: { className?: string }) {
  const { t } = useTranslation('translation', { keyPrefix: 'auth.brand' });
  return (
    <section
      aria-label={distributionProfile.productName}
      className={cn('flex flex-col justify-center gap-8 border-r border-border bg-card px-10 py-12', className)}
    >
      <div className="flex flex-col gap-4">
        <div className="flex items-center gap-3">
          <img src={imageUrl('appIcon')} alt="" width={48} height={48} className="rounded-xl" />
          <p className="text-xl font-semibold tracking-[0.2em] uppercase">{distributionProfile.productName}</p>
        </div>
        <p className="max-w-md text-sm leading-6 text-muted-foreground">{t('tagline')}</p>
      </div>
      <div className="flex flex-col gap-3">
        <h2 className="text-xs font-semibold tracking-widest text-muted-foreground uppercase">{t('flowTitle')}</h2>
        <ul className="flex max-w-md flex-col gap-3">
          {flows.map(({ title, text, active }) => (
            <li
              key={title}
              className={cn(
                'flex flex-col gap-1 rounded-lg border p-4',
                active ? 'border-primary bg-primary/5' : 'border-border bg-background',
              )}
            >
              <div className="flex items-center gap-2">
                {active && <Sparkles aria-hidden className="size-4 text-primary" />}
                <h3 className={cn('text-sm font-semibold', !active && 'text-muted-foreground')}>{t(title)}</h3>
                {active ? (
                  <span className="sr-only">{t('current')}</span>
                ) : (
                  <span className="ml-auto rounded-full border border-border bg-muted px-2 py-0.5 text-xs text-muted-foreground">
                    {t('comingSoon')}
                  </span>
                )}
              </div>
              <p className="text-xs leading-5 text-muted-foreground">{t(text)}</p>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}
