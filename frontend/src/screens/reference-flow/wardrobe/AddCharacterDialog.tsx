import { useId, useState } from 'react';
import { useTranslation } from '../../../i18n';
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, focusRing } from '../../../ui';
import { newCharacterRecord, VOICE_PENDING, type NewCharacterForm } from '../model/wardrobe';
import '../model/language';

// "新增角色": the fields of a hand-made character and, beside them, the record that saving
// appends to the character list.

const fieldClass = cn('w-full rounded-md border border-border bg-card px-2 py-1.5 text-sm shadow-xs', focusRing);

const EMPTY: NewCharacterForm = { name: '', background: '', description: '', clothing: '' };

export function AddCharacterDialog({
  open,
  onOpenChange,
  onSave,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** Saves the record; true closes the dialog. */
  onSave(form: NewCharacterForm): Promise<boolean>;
}) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.wardrobe.add' });
  const [form, setForm] = useState<NewCharacterForm>(EMPTY);
  const [saving, setSaving] = useState(false);
  const id = useId();
  const set = (key: keyof NewCharacterForm) => (event: { target: { value: string } }) =>
    setForm((current) => ({ ...current, [key]: event.target.value }));
  const preview = newCharacterRecord({ ...form, name: form.name.trim() || t('namePlaceholder') });

  const close = (next: boolean) => {
    if (saving) return;
    if (!next) setForm(EMPTY);
    onOpenChange(next);
  };

  const save = async () => {
    setSaving(true);
    const saved = await onSave(form);
    setSaving(false);
    if (saved) {
      setForm(EMPTY);
      onOpenChange(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={close}>
      <DialogContent className="max-h-[90vh] w-[min(48rem,calc(100vw-2rem))] overflow-y-auto" aria-busy={saving || undefined}>
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription className="sr-only">{t('preview')}</DialogDescription>
        </DialogHeader>
        <div className="grid gap-4 md:grid-cols-2">
          <div className="flex flex-col gap-3">
            <label className="flex flex-col gap-1 text-sm">
              {t('name')}
              <input className={fieldClass} value={form.name} placeholder={t('namePlaceholder')} onChange={set('name')} />
            </label>
            <label className="flex flex-col gap-1 text-sm">
              {t('background')}
              <textarea className={fieldClass} rows={2} value={form.background} onChange={set('background')} />
            </label>
            <label className="flex flex-col gap-1 text-sm">
              {t('voice')}
              <input className={cn(fieldClass, 'bg-muted')} value={VOICE_PENDING} readOnly />
            </label>
            <label className="flex flex-col gap-1 text-sm">
              {t('description')}
              <textarea className={fieldClass} rows={3} value={form.description} onChange={set('description')} />
            </label>
            <label className="flex flex-col gap-1 text-sm">
              {t('clothing')}
              <textarea
                className={fieldClass}
                rows={3}
                value={form.clothing}
                placeholder={t('clothingPlaceholder')}
                onChange={set('clothing')}
              />
            </label>
          </div>
          <section aria-labelledby={`${id}-preview`} className="flex min-w-0 flex-col gap-1">
            <h3 id={`${id}-preview`} className="text-sm font-medium">
              {t('preview')}
            </h3>
            <pre
              data-testid="character-preview"
              className="min-h-40 flex-1 overflow-auto rounded-md bg-muted p-2 text-xs whitespace-pre-wrap"
            >
              {JSON.stringify(preview, null, 2)}
            </pre>
          </section>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => close(false)} disabled={saving}>
            {t('cancel')}
          </Button>
          <Button onClick={() => void save()} disabled={saving || !form.name.trim()}>
            {t('save')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
