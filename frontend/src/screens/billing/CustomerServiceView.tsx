import { Copy, Mail } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { imageUrl } from '../../lib/images';
import { invoke } from '../../shell';
import { Button } from '../../ui';

export interface CustomerServiceViewProps {
  /** The interface language ("zh-CN" or "en-US"); the page's own when absent. */
  uiLanguage?: string;
}

// The desktop clipboard first; the page's own clipboard when the shell cannot.
async function copyText(text: string): Promise<void> {
  try {
    await invoke('copy_text_to_clipboard', { text });
  } catch {
    await navigator.clipboard.writeText(text);
  }
}

// How to reach customer service: a support e-mail card in English, the service's QR code else.
export function CustomerServiceView({ uiLanguage }: CustomerServiceViewProps) {
  const { t, i18n } = useTranslation();
  const english = uiLanguage ? uiLanguage.toLowerCase().startsWith('en') : i18n.language === 'en';
  const ts = (key: string) => t(`billingViews.support.${key}`);

  if (english) {
    const email = t('projects.contactSupportEmail');
    const copy = () => {
      copyText(email).then(
        () => toast.success(ts('copied')),
        () => toast.error(ts('copyFailed')),
      );
    };
    return (
      <main className="flex min-h-screen items-center justify-center bg-background p-6 text-foreground">
        <section
          className="w-full max-w-md space-y-4 rounded-xl border border-border bg-card p-6 shadow-sm"
          aria-labelledby="support-title"
        >
          <p className="text-xs font-medium tracking-wide text-primary uppercase">{ts('cardBrand')}</p>
          <h1 id="support-title" className="text-xl font-semibold">
            {ts('cardTitle')}
          </h1>
          <p className="text-sm text-muted-foreground">{ts('cardHint')}</p>
          <div className="space-y-1">
            <p className="text-xs text-muted-foreground">{ts('emailLabel')}</p>
            <div className="flex items-center gap-2">
              <Mail className="size-4 text-muted-foreground" aria-hidden />
              <a href={`mailto:${email}`} className="font-medium text-primary underline-offset-2 hover:underline">
                {email}
              </a>
              <Button variant="ghost" size="icon" aria-label={ts('copy')} onClick={copy}>
                <Copy aria-hidden />
              </Button>
            </div>
          </div>
        </section>
      </main>
    );
  }

  return (
    <main className="flex min-h-screen items-center justify-center bg-background p-6 text-foreground">
      <section
        className="flex flex-col items-center gap-3 rounded-xl border border-border bg-card p-6 text-center shadow-sm"
        aria-labelledby="support-title"
      >
        <h1 id="support-title" className="text-xl font-semibold">
          {ts('title')}
        </h1>
        <p className="text-sm text-muted-foreground">{ts('hint')}</p>
        <img src={imageUrl('customerService')} alt={ts('qrAlt')} className="size-56 rounded-md bg-white p-2" />
      </section>
    </main>
  );
}
