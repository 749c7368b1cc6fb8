import { zodResolver } from '@hookform/resolvers/zod';
import { useId, useRef, useState } from 'react';
import { useForm } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { distributionProfile } from '../../services/edition';
import { authApi } from '../../services/native';
import { Input } from '../../ui';
import {
  buildEmailRegistrationSchema,
  emailFieldOrder,
  emptyEmailRegistration,
  type EmailRegistrationParsed,
  type EmailRegistrationValues,
} from './model/registration';
import type { RegistrationFormContext } from './registrationTypes';
import { FormField, PasswordConsentAndSubmit, useRegistrationBanner, useSchema } from './registrationFormParts';

// Registration by e-mail address: the cloud mails an activation link to the address, and the
// account can sign in once it is activated.
export function EmailRegistrationForm({
  context,
  onRegistered,
}: {
  context: RegistrationFormContext;
  onRegistered: (email: string) => void;
}) {
  const { t } = useTranslation();
  const id = useId();
  const schema = useSchema(buildEmailRegistrationSchema);
  const form = useForm<EmailRegistrationValues, unknown, EmailRegistrationParsed>({
    resolver: zodResolver(schema),
    defaultValues: emptyEmailRegistration,
  });
  const { register, formState } = form;
  const errors = formState.errors;
  const banner = useRegistrationBanner(form, () => emailFieldOrder);

  const shownGeneration = context.generation;
  const [submitting, setSubmitting] = useState(false);
  const submittingRef = useRef(false);
  const submits = useRef(0);

  const createAccount = async (values: EmailRegistrationParsed) => {
    if (submittingRef.current) return;
    const submit = ++submits.current;
    const current = () => context.isCurrent(shownGeneration) && submits.current === submit;
    submittingRef.current = true;
    setSubmitting(true);
    context.setBusy(true);
    banner.clear();
    try {
      await authApi.registerEmail({ email: values.email, password: values.password, appUrl: distributionProfile.registerUrl });
      if (current()) onRegistered(values.email);
    } catch (error) {
      if (current()) {
        const text = errorText(error);
        banner.showRequestFailure(text);
        toast.error(t('auth.register.failed', { error: text }));
      }
    } finally {
      if (submits.current === submit) {
        submittingRef.current = false;
        setSubmitting(false);
        if (context.isCurrent(shownGeneration)) context.setBusy(false);
      }
    }
  };

  const submit = form.handleSubmit(createAccount, (failed) => {
    if (!submittingRef.current) banner.showInvalid(failed);
  });
  const fieldId = (name: string) => `${id}-${name}`;

  return (
    <form className="flex flex-col gap-5" noValidate onSubmit={(event) => void submit(event)}>
      {banner.element}
      <FormField id={fieldId('email')} label={t('auth.register.fields.email')} error={errors.email?.message}>
        {(ids) => (
          <Input {...ids} {...register('email')} type="email" autoComplete="email" placeholder={t('auth.register.placeholders.email')} />
        )}
      </FormField>
      <PasswordConsentAndSubmit form={form} fieldId={fieldId} onOpenDocument={context.openDocument} submitting={submitting} />
    </form>
  );
}
