import { forwardRef, useId, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { Checkbox, cn, focusRing } from '../../ui';
import type { LegalDocType } from './LegalDocumentViewer';

// The document links read as part of the sentence; the sentence fills in their text.
const DocumentLink = forwardRef<HTMLButtonElement, ButtonHTMLAttributes<HTMLButtonElement> & { children?: ReactNode }>(
  function DocumentLink({ className, ...props }, ref) {
    return (
      <button
        ref={ref}
        type="button"
        className={cn('rounded-sm text-primary underline-offset-4 hover:underline', focusRing, className)}
        {...props}
      />
    );
  },
);

// Consent to the user agreement and the privacy policy: a checkbox, and the two documents one
// click away. `onOpenDocument` gets the link that was pressed, so focus can come back to it.
export function ConsentLine({
  checked,
  onCheckedChange,
  onOpenDocument,
  disabled,
  invalid,
  describedBy,
  className,
}: {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  onOpenDocument: (docType: LegalDocType, link: HTMLElement) => void;
  disabled?: boolean;
  invalid?: boolean;
  describedBy?: string;
  className?: string;
}) {
  const { t } = useTranslation();
  const id = useId();
  return (
    <div className={cn('flex items-start gap-2 text-sm', className)}>
      <Checkbox
        id={id}
        className="mt-0.5"
        checked={checked}
        onCheckedChange={(value) => onCheckedChange(value === true)}
        disabled={disabled}
        aria-label={t('auth.consent.label')}
        aria-invalid={invalid || undefined}
        aria-describedby={describedBy}
      />
      <label htmlFor={id} className="text-muted-foreground">
        <Trans
          t={t}
          i18nKey="auth.consent.sentence"
          components={{
            agreement: <DocumentLink onClick={(event) => onOpenDocument('user_agreement', event.currentTarget)} />,
            privacy: <DocumentLink onClick={(event) => onOpenDocument('privacy', event.currentTarget)} />,
          }}
        />
      </label>
    </div>
  );
}
