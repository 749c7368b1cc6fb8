import { ArrowLeft, Pencil, Save, Sparkles } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { useTranslation } from '../../../i18n';
import { Button, cn, focusRing, Spinner } from '../../../ui';
import '../model/language';

// The page that replaces the section while the redraw target and its style prompt are edited:
// saving the target generates a new prompt; the prompt itself is read-only until the user asks to
// edit it.

/** Where both values are kept (shown as it is in both languages). */
export const TARGET_STORAGE_NOTE = 'project_config.json / redrawTarget + redrawStylePrompt';

export interface TargetEditPageProps {
  target: string;
  stylePrompt: string;
  /** The style prompt is being generated; the task number once the task told it. */
  generating: { taskNo: string | null } | null;
  savingPrompt: boolean;
  onBack(): void;
  /** Saves the target and generates the prompt; true when it worked. */
  onSaveTarget(target: string): Promise<boolean>;
  /** Saves an edited prompt; true when it worked. */
  onSavePrompt(prompt: string): Promise<boolean>;
}

const areaClass = cn(
  'w-full rounded-md border border-border bg-card px-3 py-2 text-sm text-foreground shadow-xs',
  'read-only:bg-muted disabled:cursor-not-allowed',
  focusRing,
);

export function TargetEditPage({ target, stylePrompt, generating, savingPrompt, onBack, onSaveTarget, onSavePrompt }: TargetEditPageProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'redraw.screen' });
  const ids = { title: useId(), target: useId(), prompt: useId() };
  const [targetText, setTargetText] = useState(target);
  const [promptText, setPromptText] = useState(stylePrompt);
  const [editingPrompt, setEditingPrompt] = useState(false);
  const busy = generating !== null || savingPrompt;

  // A newly stored prompt shows unless the user is editing it.
  useEffect(() => {
    if (!editingPrompt) setPromptText(stylePrompt);
  }, [stylePrompt, editingPrompt]);

  const saveTarget = async () => {
    if (await onSaveTarget(targetText)) setEditingPrompt(false);
  };
  const savePrompt = async () => {
    if (await onSavePrompt(promptText)) setEditingPrompt(false);
  };

  return (
    <section aria-labelledby={ids.title} className="flex h-full min-h-0 flex-col gap-4 overflow-y-auto p-5" data-testid="target-edit-page">
      <div className="flex items-center gap-3">
        <Button variant="outline" size="sm" onClick={onBack}>
          <ArrowLeft aria-hidden />
          {t('actions.back')}
        </Button>
        <h2 id={ids.title} className="text-base font-semibold">
          {t('stylePrompt.editTargetTitle')}
        </h2>
      </div>
      <p className="font-mono text-xs text-muted-foreground">{TARGET_STORAGE_NOTE}</p>

      <div className="flex flex-col gap-2 rounded-lg border border-border bg-card p-4">
        <label htmlFor={ids.target} className="text-sm font-medium">
          {t('redrawTarget.title')}
        </label>
        <textarea
          id={ids.target}
          value={targetText}
          rows={3}
          disabled={busy}
          placeholder={t('stylePrompt.targetPlaceholder')}
          onChange={(event) => setTargetText(event.target.value)}
          className={areaClass}
        />
        <div className="flex flex-wrap items-center gap-3">
          <Button onClick={() => void saveTarget()} disabled={busy}>
            {generating ? <Spinner /> : <Sparkles aria-hidden />}
            {t('stylePrompt.saveAndRegenerate')}
          </Button>
          {generating && (
            <p role="status" className="text-sm text-muted-foreground">
              {t('stylePrompt.generating')}
              {generating.taskNo && <span className="ml-2 font-mono">{t('stylePrompt.taskNo', { taskNo: generating.taskNo })}</span>}
            </p>
          )}
        </div>
      </div>

      <div className="flex flex-col gap-2 rounded-lg border border-border bg-card p-4">
        <label htmlFor={ids.prompt} className="text-sm font-medium">
          {t('stylePrompt.title')}
        </label>
        <textarea
          id={ids.prompt}
          value={promptText}
          rows={8}
          readOnly={!editingPrompt}
          disabled={busy}
          placeholder={t('stylePrompt.empty')}
          onChange={(event) => setPromptText(event.target.value)}
          className={areaClass}
        />
        <div className="flex flex-wrap items-center gap-3">
          {editingPrompt ? (
            <Button onClick={() => void savePrompt()} disabled={busy}>
              {savingPrompt ? <Spinner /> : <Save aria-hidden />}
              {t('actions.save')}
            </Button>
          ) : (
            <Button variant="outline" onClick={() => setEditingPrompt(true)} disabled={busy}>
              <Pencil aria-hidden />
              {t('stylePrompt.edit')}
            </Button>
          )}
        </div>
      </div>
    </section>
  );
}
