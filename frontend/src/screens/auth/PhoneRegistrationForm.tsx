import { zodResolver } from '@hookform/resolvers/zod';
import { useEffect, useId, useRef, useState } from 'react';
import { Controller, useForm } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { authApi } from '../../services/native';
import { Input, ToggleGroup, ToggleGroupItem } from '../../ui';
import { SMS_CODE_LENGTH, SMS_RESEND_SECONDS } from './model/phone';
import {
  buildPhoneRegistrationSchema,
  emptyPhoneRegistration,
  phoneFieldOrder,
  phoneRegistrationPayload,
  type PhoneRegistrationParsed,
  type PhoneRegistrationValues,
} from './model/registration';
import type { RegisteredAccount, RegistrationFormContext } from './registrationTypes';
import { FormField, PasswordConsentAndSubmit, useRegistrationBanner, useSchema } from './registrationFormParts';
import { SmsCodeButton } from './SmsCodeButton';
import { useCountdown } from './useCountdown';

// Registration by mainland phone number, for a person or an organisation. The SMS code goes to
// the number as it stands when the code is asked for: a different number afterwards needs a new
// code, so the old one, its countdown and any send still under way for it are dropped.
export function PhoneRegistrationForm({
  context,
  onRegistered,
}: {
  context: RegistrationFormContext;
  onRegistered: (account: RegisteredAccount) => Promise<void>;
}) {
  const { t } = useTranslation();
  const id = useId();
  const schema = useSchema(buildPhoneRegistrationSchema);
  const form = useForm<PhoneRegistrationValues, unknown, PhoneRegistrationParsed>({
    resolver: zodResolver(schema),
    defaultValues: emptyPhoneRegistration,
  });
  const { register, control, formState, getValues, setValue, clearErrors, trigger, watch } = form;
  const errors = formState.errors;
  const subjectType = watch('subjectType');

  const shownGeneration = context.generation;
  const dialogCurrent = () => context.isCurrent(shownGeneration);

  const [submitting, setSubmitting] = useState(false);
  const submittingRef = useRef(false);
  const submits = useRef(0);

  const countdown = useCountdown();
  const [sending, setSending] = useState(false);
  const runningSend = useRef<number | null>(null);
  const sends = useRef(0);
  const phoneShown = useRef('');

  const subjectRef = useRef(subjectType);
  subjectRef.current = subjectType;
  const banner = useRegistrationBanner(form, () => phoneFieldOrder(subjectRef.current));

  const forgetSend = () => {
    runningSend.current = null;
    setSending(false);
  };

  // Another number: the code, its countdown and a send under way belong to the old one.
  const { stop: stopCountdown } = countdown;
  useEffect(() => {
    const subscription = watch((values, { name }) => {
      if (name !== 'phone') return;
      const phone = (values.phone ?? '').trim();
      if (phone === phoneShown.current) return;
      phoneShown.current = phone;
      setValue('smsCode', '');
      stopCountdown();
      runningSend.current = null;
      setSending(false);
    });
    return () => subscription.unsubscribe();
  }, [watch, setValue, stopCountdown]);

  const sendCode = async () => {
    if (runningSend.current !== null || countdown.seconds > 0 || submittingRef.current) return;
    const send = ++sends.current;
    runningSend.current = send;
    setSending(true);
    const stillWanted = (phone: string) => dialogCurrent() && runningSend.current === send && getValues('phone').trim() === phone;

    const phone = getValues('phone').trim();
    const valid = await trigger('phone');
    if (!valid || !stillWanted(phone)) {
      if (runningSend.current === send) forgetSend();
      return;
    }
    try {
      await authApi.sendRegisterSmsCode(phone);
      if (!stillWanted(phone)) return;
      setValue('smsCode', '');
      countdown.start(SMS_RESEND_SECONDS);
      toast.success(t('auth.smsCode.sent'));
    } catch (error) {
      if (stillWanted(phone)) toast.error(t('auth.register.codeSendFailed', { error: errorText(error) }));
    } finally {
      if (runningSend.current === send) forgetSend();
    }
  };

  const chooseSubject = (next: string) => {
    if (next !== 'personal' && next !== 'organization') return;
    setValue('subjectType', next);
    if (next === 'personal') {
      setValue('teamSize', undefined);
      clearErrors(['organizationName', 'teamSize']);
    } else {
      clearErrors('nickname');
    }
  };

  const createAccount = async (values: PhoneRegistrationParsed) => {
    if (submittingRef.current) return;
    const submit = ++submits.current;
    const current = () => dialogCurrent() && submits.current === submit;
    submittingRef.current = true;
    setSubmitting(true);
    context.setBusy(true);
    banner.clear();
    try {
      try {
        await authApi.registerPhone(phoneRegistrationPayload(values));
      } catch (error) {
        if (current()) {
          const text = errorText(error);
          banner.showRequestFailure(text);
          toast.error(t('auth.register.failed', { error: text }));
        }
        return;
      }
      if (current()) await onRegistered({ username: values.username, password: values.password });
    } finally {
      if (submits.current === submit) {
        submittingRef.current = false;
        setSubmitting(false);
        if (dialogCurrent()) context.setBusy(false);
      }
    }
  };

  const submit = form.handleSubmit(createAccount, (failed) => {
    if (!submittingRef.current) banner.showInvalid(failed);
  });

  const fieldId = (name: string) => `${id}-${name}`;
  const subjectLabelId = fieldId('subject-label');

  return (
    <form className="flex flex-col gap-5" noValidate onSubmit={(event) => void submit(event)}>
      {banner.element}
      <div className="flex flex-col gap-1.5">
        <span id={subjectLabelId} className="text-sm font-medium">
          {t('auth.register.fields.subjectType')}
        </span>
        <ToggleGroup type="single" value={subjectType} onValueChange={chooseSubject} aria-labelledby={subjectLabelId} className="w-full">
          <ToggleGroupItem value="personal" className="flex-1">
            {t('auth.register.personal')}
          </ToggleGroupItem>
          <ToggleGroupItem value="organization" className="flex-1">
            {t('auth.register.organization')}
          </ToggleGroupItem>
        </ToggleGroup>
      </div>
      <FormField id={fieldId('username')} label={t('auth.register.fields.username')} error={errors.username?.message}>
        {(ids) => (
          <Input {...ids} {...register('username')} autoComplete="username" placeholder={t('auth.register.placeholders.username')} />
        )}
      </FormField>
      <FormField id={fieldId('phone')} label={t('auth.register.fields.phone')} error={errors.phone?.message}>
        {(ids) => (
          <Input
            {...ids}
            {...register('phone')}
            type="tel"
            inputMode="numeric"
            autoComplete="tel-national"
            placeholder={t('auth.register.placeholders.phone')}
          />
        )}
      </FormField>
      <FormField id={fieldId('smsCode')} label={t('auth.register.fields.smsCode')} error={errors.smsCode?.message}>
        {(ids) => (
          <div className="flex gap-2">
            <Input
              {...ids}
              {...register('smsCode')}
              inputMode="numeric"
              maxLength={SMS_CODE_LENGTH}
              autoComplete="one-time-code"
              placeholder={t('auth.register.placeholders.smsCode')}
            />
            <SmsCodeButton sending={sending} seconds={countdown.seconds} disabled={submitting} onPress={() => void sendCode()} />
          </div>
        )}
      </FormField>
      {subjectType === 'personal' ? (
        <FormField id={fieldId('nickname')} label={t('auth.register.fields.nickname')} error={errors.nickname?.message}>
          {(ids) => (
            <Input {...ids} {...register('nickname')} autoComplete="nickname" placeholder={t('auth.register.placeholders.nickname')} />
          )}
        </FormField>
      ) : (
        <>
          <FormField
            id={fieldId('organizationName')}
            label={t('auth.register.fields.organizationName')}
            error={errors.organizationName?.message}
          >
            {(ids) => (
              <Input
                {...ids}
                {...register('organizationName')}
                autoComplete="organization"
                placeholder={t('auth.register.placeholders.organizationName')}
              />
            )}
          </FormField>
          <FormField id={fieldId('teamSize')} label={t('auth.register.fields.teamSize')} error={errors.teamSize?.message}>
            {(ids) => (
              <Controller
                control={control}
                name="teamSize"
                render={({ field }) => (
                  // Left to the browser while typing; the form keeps undefined until something is
                  // typed and NaN once the field was emptied again, so the two read differently.
                  <Input
                    {...ids}
                    ref={field.ref}
                    name={field.name}
                    defaultValue={typeof field.value === 'number' && !Number.isNaN(field.value) ? field.value : ''}
                    onChange={(event) => field.onChange(event.target.value === '' ? Number.NaN : Number(event.target.value))}
                    onBlur={field.onBlur}
                    type="number"
                    min={1}
                    step={1}
                    inputMode="numeric"
                    placeholder={t('auth.register.placeholders.teamSize')}
                  />
                )}
              />
            )}
          </FormField>
        </>
      )}
      <PasswordConsentAndSubmit form={form} fieldId={fieldId} onOpenDocument={context.openDocument} submitting={submitting} />
    </form>
  );
}
