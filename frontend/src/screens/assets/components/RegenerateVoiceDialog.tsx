import { useEffect, useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, focusRing } from '../../../ui';

// "重生音色": the prompt of one character's voice, prefilled with the one its current voice
// was made from (else the default); submitting starts the generation at once.

export interface RegenerateVoiceDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  name: string;
  initialPrompt: string;
  onSubmit(prompt: string): void;
}

const textAreaClass = cn(
  'min-h-28 w-full rounded-md border border-border bg-card px-3 py-2 text-sm shadow-xs',
  'placeholder:text-muted-foreground disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

export function RegenerateVoiceDialog({ open, onOpenChange, name, initialPrompt, onSubmit }: RegenerateVoiceDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.voices.regenerate' });
  const { t: tc } = useTranslation(undefined, { keyPrefix: 'assets.voices.common' });
  const id = useId();
  const [prompt, setPrompt] = useState(initialPrompt);
  const [error, setError] = useState('');
  useEffect(() => {
    if (open) {
      setPrompt(initialPrompt);
      setError('');
    }
  }, [open, initialPrompt]);

  const submit = () => {
    const text = prompt.trim();
    if (!text) {
      setError(t('emptyPrompt'));
      return;
    }
    onSubmit(text);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="w-[min(36rem,calc(100vw-2rem))]" closeLabel={tc('close')}>
        <form
          className="flex flex-col gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            submit();
          }}
        >
          <DialogHeader>
            <DialogTitle>{t('title', { name })}</DialogTitle>
            <DialogDescription>{t('description')}</DialogDescription>
          </DialogHeader>
          <div className="flex flex-col gap-1.5">
            <label htmlFor={`${id}-prompt`} className="text-sm font-medium">
              {t('prompt')}
            </label>
            <textarea
              id={`${id}-prompt`}
              className={textAreaClass}
              value={prompt}
              aria-invalid={error ? true : undefined}
              aria-describedby={error ? `${id}-error` : undefined}
              onChange={(event) => {
                setPrompt(event.target.value);
                if (error) setError('');
              }}
            />
            {error && (
              <p id={`${id}-error`} role="alert" className="text-xs text-destructive">
                {error}
              </p>
            )}
          </div>
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
              {tc('cancel')}
            </Button>
            <Button type="submit">{t('submit')}</Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
