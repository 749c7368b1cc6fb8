import { useId, type FormEvent } from 'react';
import { useTranslation } from '../../../i18n';
import { Button, cn, focusRing, Input, Spinner } from '../../../ui';
import type { StoryboardEditForm as Form } from '../model/scriptRecords';
import '../model/language';

// The edit form of one shot, drawn in place of its card: the texts, the length and the three name
// lists. Cancel drops the draft.

export interface ShotEditFormProps {
  sceneId: string;
  form: Form;
  saving: boolean;
  onChange(field: keyof Form, value: string): void;
  onSave(): void;
  onCancel(): void;
}

const LINE_FIELDS = ['title', 'duration', 'narrator', 'characters', 'scenes', 'props'] as const;
const TEXT_FIELDS = ['sceneDescription', 'videoDescription', 'voiceContent'] as const;

const areaClass = cn(
  'min-h-16 w-full rounded-md border border-border bg-card px-3 py-2 text-sm shadow-xs',
  'disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

export function ShotEditForm({ sceneId, form, saving, onChange, onSave, onCancel }: ShotEditFormProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.scripts' });
  const id = useId();
  const hintId = `${id}-hint`;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSave();
  };
  const field = (name: keyof Form) => `${id}-${name}`;
  const isList = (name: keyof Form) => name === 'characters' || name === 'scenes' || name === 'props';
  return (
    <form
      onSubmit={submit}
      aria-label={t('form.heading', { id: sceneId })}
      data-testid="script-shot-form"
      className="flex flex-col gap-3 rounded-lg border border-primary bg-card p-3 text-sm"
    >
      <h3 className="font-semibold">{t('form.heading', { id: sceneId })}</h3>
      <div className="grid gap-3 sm:grid-cols-2">
        {LINE_FIELDS.map((name) => (
          <div key={name} className="flex flex-col gap-1">
            <label htmlFor={field(name)}>{t(`form.${name}`)}</label>
            <Input
              id={field(name)}
              value={form[name]}
              inputMode={name === 'duration' ? 'numeric' : undefined}
              disabled={saving}
              aria-describedby={isList(name) ? hintId : undefined}
              onChange={(event) => onChange(name, event.target.value)}
            />
          </div>
        ))}
      </div>
      <p id={hintId} className="text-xs text-muted-foreground">
        {t('form.listHint')}
      </p>
      {TEXT_FIELDS.map((name) => (
        <div key={name} className="flex flex-col gap-1">
          <label htmlFor={field(name)}>{t(`form.${name}`)}</label>
          <textarea
            id={field(name)}
            value={form[name]}
            disabled={saving}
            className={areaClass}
            onChange={(event) => onChange(name, event.target.value)}
          />
        </div>
      ))}
      <div className="flex gap-2">
        <Button type="submit" disabled={saving}>
          {saving ? <Spinner /> : null}
          {t('screen.save')}
        </Button>
        <Button type="button" variant="outline" disabled={saving} onClick={onCancel}>
          {t('screen.cancel')}
        </Button>
      </div>
    </form>
  );
}
