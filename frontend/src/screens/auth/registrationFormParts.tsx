import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Controller, type FieldErrors, type FieldValues, type Path, type UseFormReturn } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { useUiLanguage } from '../../i18n';
import { tableLanguage } from '../../services/edition';
import { Button, cn, Spinner } from '../../ui';
import { ConsentLine } from './ConsentLine';
import { FieldMessage } from './FieldMessage';
import { fieldLabelKeys, firstFailingField, type Translate } from './model/registration';
import { PasswordInput } from './PasswordInput';
import type { RegistrationFormContext } from './registrationTypes';

// Texts for schema messages in the language the interface has right now, fixed at the time the
// schema is built; a new language builds a new schema.
export function useSchema<S>(build: (t: Translate) => S): S {
  const { i18n } = useTranslation();
  const { uiLanguage } = useUiLanguage();
  return useMemo(() => {
    const lng = tableLanguage(uiLanguage);
    return build((key) => i18n.t(key, { lng }));
  }, [build, i18n, uiLanguage]);
}

type Banner = { kind: 'validation'; field: string; message: string } | { kind: 'request'; error: string };

// The banner above a registration form: the first problem of a failed submit, or the
// registration request's own failure. Editing the named field removes a validation banner; so
// does a change of interface language, which also re-checks the fields already marked wrong.
export function useRegistrationBanner<V extends FieldValues, P>(form: UseFormReturn<V, unknown, P>, order: () => readonly string[]) {
  const { t } = useTranslation();
  const { uiLanguage } = useUiLanguage();
  const [banner, setBanner] = useState<Banner | null>(null);
  const bannerRef = useRef(banner);
  bannerRef.current = banner;
  const formRef = useRef(form);
  formRef.current = form;
  const { watch } = form;

  useEffect(() => {
    const subscription = watch((_values, { name, type }) => {
      const shown = bannerRef.current;
      if (type === 'change' && shown?.kind === 'validation' && name === shown.field) setBanner(null);
    });
    return () => subscription.unsubscribe();
  }, [watch]);

  const shownLanguage = useRef(uiLanguage);
  useEffect(() => {
    if (shownLanguage.current === uiLanguage) return;
    shownLanguage.current = uiLanguage;
    const failing = Object.keys(formRef.current.formState.errors) as Path<V>[];
    if (failing.length > 0) void formRef.current.trigger(failing);
    setBanner((shown) => (shown?.kind === 'validation' ? null : shown));
  }, [uiLanguage]);

  const showInvalid = (errors: FieldErrors<V>) => {
    const field = firstFailingField(errors, order());
    if (field === undefined) return;
    const message = (errors as Record<string, { message?: unknown } | undefined>)[field]?.message;
    setBanner({ kind: 'validation', field, message: typeof message === 'string' ? message : '' });
  };
  const showRequestFailure = (error: string) => setBanner({ kind: 'request', error });
  const clear = () => setBanner(null);

  let text: string | null = null;
  if (banner?.kind === 'validation') {
    const labelKey = (fieldLabelKeys as Record<string, string>)[banner.field];
    text = t('auth.register.validationBanner', { field: labelKey ? t(labelKey) : banner.field, error: banner.message });
  } else if (banner?.kind === 'request') {
    text = t('auth.register.requestBanner', { error: banner.error });
  }
  const element = text ? (
    <div
      role="alert"
      className="rounded-md border border-destructive/50 border-l-4 border-l-destructive bg-card px-4 py-3 text-sm break-words text-destructive"
    >
      {text}
    </div>
  ) : null;

  return { element, showInvalid, showRequestFailure, clear };
}

// A labelled field with its problem under it; `children` gets the ids to tie the control to both.
export function FormField({
  id,
  label,
  error,
  children,
  className,
}: {
  id: string;
  label: string;
  error?: string;
  children: (control: { id: string; 'aria-invalid'?: boolean; 'aria-describedby'?: string }) => ReactNode;
  className?: string;
}) {
  const errorId = `${id}-error`;
  return (
    <div className={cn('flex flex-col gap-1.5', className)}>
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {children({ id, 'aria-invalid': error ? true : undefined, 'aria-describedby': error ? errorId : undefined })}
      <FieldMessage id={errorId}>{error}</FieldMessage>
    </div>
  );
}

type TailValues = { password: string; confirmPassword: string; acceptedLegal: boolean };

// The end both registration forms share: the password twice, consent, and the submit button.
export function PasswordConsentAndSubmit<V extends TailValues, P>({
  form,
  fieldId,
  onOpenDocument,
  submitting,
}: {
  form: UseFormReturn<V, unknown, P>;
  fieldId: (name: string) => string;
  onOpenDocument: RegistrationFormContext['openDocument'];
  submitting: boolean;
}) {
  const { t } = useTranslation();
  const { register, control, watch } = form as unknown as UseFormReturn<TailValues>;
  const errors = form.formState.errors as FieldErrors<TailValues>;
  const acceptedLegal = watch('acceptedLegal');
  return (
    <>
      <FormField id={fieldId('password')} label={t('auth.register.fields.password')} error={errors.password?.message}>
        {(ids) => (
          <PasswordInput
            {...ids}
            {...register('password')}
            autoComplete="new-password"
            placeholder={t('auth.register.placeholders.password')}
          />
        )}
      </FormField>
      <FormField id={fieldId('confirmPassword')} label={t('auth.register.fields.confirmPassword')} error={errors.confirmPassword?.message}>
        {(ids) => (
          <PasswordInput
            {...ids}
            {...register('confirmPassword')}
            autoComplete="new-password"
            placeholder={t('auth.register.placeholders.confirmPassword')}
          />
        )}
      </FormField>
      <div className="flex flex-col gap-1.5">
        <Controller
          control={control}
          name="acceptedLegal"
          render={({ field }) => (
            <ConsentLine
              checked={field.value}
              onCheckedChange={field.onChange}
              onOpenDocument={onOpenDocument}
              invalid={Boolean(errors.acceptedLegal)}
              describedBy={errors.acceptedLegal ? fieldId('acceptedLegal-error') : undefined}
            />
          )}
        />
        <FieldMessage id={fieldId('acceptedLegal-error')}>{errors.acceptedLegal?.message}</FieldMessage>
      </div>
      <Button type="submit" size="lg" className="w-full" disabled={!acceptedLegal || submitting}>
        {submitting && <Spinner />}
        {submitting ? t('auth.register.submitting') : t('auth.register.submit')}
      </Button>
    </>
  );
}
