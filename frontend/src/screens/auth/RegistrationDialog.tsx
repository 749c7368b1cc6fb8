import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useUiLanguage } from '../../i18n';
import { distributionProfile, normalizeRegion } from '../../services/edition';
import { Button, FullScreenPanel } from '../../ui';
import { UiLanguageSelector } from '../settings';
import { EmailRegistrationForm } from './EmailRegistrationForm';
import { LegalDocumentViewer } from './LegalDocumentViewer';
import { PhoneRegistrationForm } from './PhoneRegistrationForm';
import type { RegisteredAccount, RegistrationFormContext } from './registrationTypes';
import { useLegalDocument } from './useLegalDocument';

export type { RegisteredAccount } from './registrationTypes';

// Account creation over the sign-in page: by phone in the China edition (then signed in at
// once), by e-mail with an activation mail in the overseas edition. Closing starts both forms
// afresh and drops whatever answer is still on its way.
export function RegistrationDialog({
  open,
  onClose,
  onPhoneRegistered,
}: {
  open: boolean;
  onClose: () => void;
  onPhoneRegistered: (account: RegisteredAccount) => Promise<void>;
}) {
  const { t } = useTranslation();
  const { uiLanguage } = useUiLanguage();
  const region = normalizeRegion(distributionProfile.region);
  const china = region === 'CN';

  const generationRef = useRef(0);
  const [generation, setGeneration] = useState(0);
  const busyRef = useRef(false);
  const [activationEmail, setActivationEmail] = useState<string | null>(null);
  const legal = useLegalDocument();

  // Refused while a registration runs, unless that registration itself is done with the dialog.
  const close = (force = false) => {
    if (busyRef.current && !force) return;
    generationRef.current += 1;
    busyRef.current = false;
    setGeneration(generationRef.current);
    setActivationEmail(null);
    legal.forget();
    onClose();
  };

  const context: RegistrationFormContext = {
    generation,
    isCurrent: (value) => value === generationRef.current,
    setBusy: (busy) => {
      busyRef.current = busy;
    },
    openDocument: legal.open,
  };

  const phoneRegistered = async (account: RegisteredAccount) => {
    const shown = generationRef.current;
    await onPhoneRegistered(account);
    if (shown === generationRef.current) close(true);
  };

  return (
    <>
      <FullScreenPanel
        isOpen={open}
        title={t('auth.register.title')}
        onClose={() => close()}
        backLabel={t('common.back')}
        autoFocusBack
        captureEscape
        trapFocus
        inactive={legal.docType !== null}
        contentClassName="px-4 py-8 sm:px-8"
      >
        <div className="mx-auto flex w-full max-w-lg flex-col gap-6">
          {activationEmail !== null ? (
            <div className="flex flex-col items-center gap-4 rounded-lg border border-border bg-card p-8 text-center">
              <h3 className="text-lg font-semibold">{t('auth.register.activation.title')}</h3>
              <p role="status" className="text-sm text-muted-foreground">
                {t('auth.register.activation.text', { email: activationEmail })}
              </p>
              <Button onClick={() => close()}>{t('auth.register.activation.close')}</Button>
            </div>
          ) : (
            <>
              <div className="flex items-start justify-between gap-4">
                <p className="text-sm text-muted-foreground">{china ? t('auth.register.headerPhone') : t('auth.register.headerEmail')}</p>
                <UiLanguageSelector compact className="shrink-0" />
              </div>
              {china ? (
                <PhoneRegistrationForm key={generation} context={context} onRegistered={phoneRegistered} />
              ) : (
                <EmailRegistrationForm key={generation} context={context} onRegistered={setActivationEmail} />
              )}
            </>
          )}
        </div>
      </FullScreenPanel>
      <LegalDocumentViewer
        docType={legal.docType}
        region={region}
        uiLanguage={uiLanguage}
        onClose={legal.close}
        autoFocusBack
        captureEscape
        trapFocus
      />
    </>
  );
}
