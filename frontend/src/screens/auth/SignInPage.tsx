import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { distributionProfile, normalizeRegion } from '../../services/edition';
import { authApi, frontendLog } from '../../services/native';
import { getAppVersion } from '../../shell';
import { Button, Checkbox, cn, focusRing, Input, Spinner, Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui';
import { UiLanguageSelector } from '../settings';
import { useQuorvelAuth } from './authContext';
import { BrandPanel } from './BrandPanel';
import { ConsentLine } from './ConsentLine';
import { FieldMessage } from './FieldMessage';
import { LegalDocumentViewer } from './LegalDocumentViewer';
import { isMainlandPhone, isSmsCode, SMS_CODE_LENGTH, SMS_RESEND_SECONDS } from './model/phone';
import { PasswordInput } from './PasswordInput';
import { RegistrationDialog, type RegisteredAccount } from './RegistrationDialog';
import { SmsCodeButton } from './SmsCodeButton';
import { useCountdown } from './useCountdown';
import { useInert } from './useInert';
import { useLegalDocument } from './useLegalDocument';

type Mode = 'password' | 'phone';

function useAppVersion(): string {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let current = true;
    void getAppVersion().then((text) => current && setVersion(text));
    return () => {
      current = false;
    };
  }, []);
  return version;
}

// What a signed-out window shows: the product on the left, the sign-in form on the right, and
// the way to a new account. The China edition signs in by password or by SMS code and asks for
// consent first; the overseas edition signs in by password only.
export function SignInPage() {
  const auth = useQuorvelAuth();
  const { t } = useTranslation();
  const { uiLanguage } = useUiLanguage();
  const region = normalizeRegion(distributionProfile.region);
  const china = region === 'CN';
  const ids = useId();
  const fieldId = (name: string) => `${ids}-${name}`;

  const [mode, setMode] = useState<Mode>('password');
  const [account, setAccount] = useState(auth.rememberedUsername);
  const [password, setPassword] = useState('');
  const [phone, setPhone] = useState(auth.rememberedPhone);
  const [smsCode, setSmsCode] = useState('');
  const [rememberAccount, setRememberAccount] = useState(auth.rememberedUsername !== '');
  const [rememberPhone, setRememberPhone] = useState(auth.rememberedPhone !== '');
  const [consent, setConsent] = useState(!china);
  const [submitting, setSubmitting] = useState(false);
  const submittingRef = useRef(false);
  const [registerOpen, setRegisterOpen] = useState(false);
  const legal = useLegalDocument();
  const version = useAppVersion();

  // Code sends: one at a time, and an answer for a number the user has since edited is dropped.
  const countdown = useCountdown();
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const phoneEdits = useRef(0);

  const pageRef = useRef<HTMLDivElement>(null);
  useInert(pageRef, registerOpen || legal.docType !== null);

  const phoneMode = china && mode === 'phone';
  const phoneValid = isMainlandPhone(phone);
  const fieldsComplete = phoneMode ? phoneValid && isSmsCode(smsCode) : account.trim() !== '' && password.trim() !== '';
  const consentMissing = china && !consent;
  const canSubmit = fieldsComplete && !consentMissing && !submitting;

  const changePhone = (value: string) => {
    phoneEdits.current += 1;
    setPhone(value);
    setSmsCode('');
  };

  const sendCode = async () => {
    if (sendingRef.current || countdown.seconds > 0 || !isMainlandPhone(phone)) return;
    sendingRef.current = true;
    setSending(true);
    const edit = phoneEdits.current;
    try {
      await authApi.sendLoginSmsCode(phone.trim());
      if (edit !== phoneEdits.current) return;
      countdown.start(SMS_RESEND_SECONDS);
      toast.success(t('auth.smsCode.sent'));
    } catch (error) {
      if (edit === phoneEdits.current) toast.error(errorText(error));
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!canSubmit || submittingRef.current) return;
    submittingRef.current = true;
    setSubmitting(true);
    const byPhone = phoneMode;
    try {
      if (byPhone) await auth.loginWithPhone(phone.trim(), smsCode.trim(), { rememberPhone });
      else await auth.login(account, password, { rememberUsername: rememberAccount });
      toast.success(t('auth.signIn.success'));
    } catch (error) {
      toast.error(t('auth.signIn.failed', { error: errorText(error) }));
    } finally {
      if (byPhone) setSmsCode('');
      else setPassword('');
      submittingRef.current = false;
      setSubmitting(false);
    }
  };

  // A new phone account signs in with the name and password it was just given; when that fails
  // the name waits in the account field for a manual sign-in.
  const signInRegistered = async ({ username, password: newPassword }: RegisteredAccount) => {
    try {
      await auth.login(username, newPassword, { rememberUsername: rememberAccount });
      setPassword('');
      toast.success(t('auth.signIn.success'));
    } catch (error) {
      void frontendLog.warn('[SignIn] Automatic sign-in after registration failed', { error: errorText(error) }, 'frontend.auth');
      setMode('password');
      setAccount(username);
      setPassword('');
      toast.error(t('auth.register.autoSignInFailed'));
    }
  };

  const passwordFields = (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-1.5">
        <label htmlFor={fieldId('account')} className="text-sm font-medium">
          {t('auth.signIn.account')}
        </label>
        <Input
          id={fieldId('account')}
          value={account}
          onChange={(event) => setAccount(event.target.value)}
          placeholder={t('auth.signIn.accountPlaceholder')}
          autoComplete="username"
        />
      </div>
      <div className="flex flex-col gap-1.5">
        <label htmlFor={fieldId('password')} className="text-sm font-medium">
          {t('auth.signIn.password')}
        </label>
        <PasswordInput
          id={fieldId('password')}
          value={password}
          onChange={(event) => setPassword(event.target.value)}
          placeholder={t('auth.signIn.passwordPlaceholder')}
          autoComplete="current-password"
        />
      </div>
    </div>
  );

  const phoneProblem = phone.trim() !== '' && !phoneValid;
  const codeProblem = smsCode !== '' && !isSmsCode(smsCode);
  const phoneFields = (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-1.5">
        <label htmlFor={fieldId('phone')} className="text-sm font-medium">
          {t('auth.signIn.phone')}
        </label>
        <Input
          id={fieldId('phone')}
          type="tel"
          inputMode="numeric"
          value={phone}
          onChange={(event) => changePhone(event.target.value)}
          placeholder={t('auth.signIn.phonePlaceholder')}
          autoComplete="tel-national"
          aria-invalid={phoneProblem || undefined}
          aria-describedby={phoneProblem ? fieldId('phone-error') : undefined}
        />
        <FieldMessage id={fieldId('phone-error')}>{phoneProblem && t('auth.signIn.phoneInvalid')}</FieldMessage>
      </div>
      <div className="flex flex-col gap-1.5">
        <label htmlFor={fieldId('code')} className="text-sm font-medium">
          {t('auth.signIn.smsCode')}
        </label>
        <div className="flex gap-2">
          <Input
            id={fieldId('code')}
            inputMode="numeric"
            maxLength={SMS_CODE_LENGTH}
            value={smsCode}
            onChange={(event) => setSmsCode(event.target.value)}
            placeholder={t('auth.signIn.smsCodePlaceholder')}
            autoComplete="one-time-code"
            aria-invalid={codeProblem || undefined}
            aria-describedby={codeProblem ? fieldId('code-error') : undefined}
          />
          <SmsCodeButton sending={sending} seconds={countdown.seconds} disabled={!phoneValid} onPress={() => void sendCode()} />
        </div>
        <FieldMessage id={fieldId('code-error')}>{codeProblem && t('auth.signIn.smsCodeInvalid')}</FieldMessage>
      </div>
    </div>
  );

  return (
    <>
      <div ref={pageRef} className="flex min-h-screen min-w-[720px] bg-background text-foreground">
        <BrandPanel className="w-1/2 shrink-0" />
        <main className="flex flex-1 items-center justify-center px-8 py-12">
          <div className="flex w-full max-w-sm flex-col gap-6">
            <div className="flex items-center justify-between gap-4">
              <h1 className="text-2xl font-semibold">{t('auth.signIn.title')}</h1>
              <UiLanguageSelector compact />
            </div>
            <form className="flex flex-col gap-5" onSubmit={(event) => void submit(event)} noValidate>
              {china ? (
                <Tabs value={mode} onValueChange={(value) => setMode(value as Mode)}>
                  <TabsList aria-label={t('auth.signIn.modes')} className="w-full">
                    <TabsTrigger value="password" className="flex-1">
                      {t('auth.signIn.tabPassword')}
                    </TabsTrigger>
                    <TabsTrigger value="phone" className="flex-1">
                      {t('auth.signIn.tabPhone')}
                    </TabsTrigger>
                  </TabsList>
                  <TabsContent value="password" className="mt-4">
                    {passwordFields}
                  </TabsContent>
                  <TabsContent value="phone" className="mt-4">
                    {phoneFields}
                  </TabsContent>
                </Tabs>
              ) : (
                passwordFields
              )}
              <div className="flex items-center gap-2">
                <Checkbox
                  id={fieldId('remember')}
                  checked={phoneMode ? rememberPhone : rememberAccount}
                  onCheckedChange={(value) => (phoneMode ? setRememberPhone : setRememberAccount)(value === true)}
                />
                <label htmlFor={fieldId('remember')} className="text-sm">
                  {t('auth.signIn.remember')}
                </label>
              </div>
              <Button type="submit" size="lg" disabled={!canSubmit} className="w-full">
                {submitting && <Spinner />}
                {submitting ? t('auth.signIn.submitting') : t('auth.signIn.submit')}
              </Button>
              {fieldsComplete && consentMissing && (
                <p role="alert" className="-mt-2 text-xs text-destructive">
                  {t('auth.signIn.consentRequired')}
                </p>
              )}
              <ConsentLine checked={consent} onCheckedChange={setConsent} onOpenDocument={legal.open} />
            </form>
            <div className="flex items-center justify-between gap-4 text-sm">
              <button
                type="button"
                className={cn('rounded-sm font-medium text-primary underline-offset-4 hover:underline', focusRing)}
                onClick={() => setRegisterOpen(true)}
              >
                {t('auth.signIn.signUp')}
              </button>
              <p className="text-xs text-muted-foreground">
                {t('auth.signIn.version', { version: version ? `v${version}` : t('auth.signIn.versionLoading') })}
              </p>
            </div>
          </div>
        </main>
      </div>
      <RegistrationDialog open={registerOpen} onClose={() => setRegisterOpen(false)} onPhoneRegistered={signInRegistered} />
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
