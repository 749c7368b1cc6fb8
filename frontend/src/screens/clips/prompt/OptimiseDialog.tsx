import { useEffect, useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Spinner,
  cn,
  focusRing,
} from '../../../ui';
import type { OptimiseGoal } from './data/optimisePrompt';
// The family's texts join the tables before the first draw.
import '../model/language';

// "优化视频 Prompt": the goal of the rewrite and optional notes. The caller runs the optimisation;
// while it runs the dialog shows its status and cannot be closed.

export interface OptimiseDialogProps {
  open: boolean;
  running: boolean;
  /** The status line under the form ("" for none). */
  status: string;
  onConfirm(goal: OptimiseGoal, notes: string): void;
  onCancel(): void;
}

const GOALS: readonly OptimiseGoal[] = ['sensitive', 'coherence'];

export function OptimiseDialog(props: OptimiseDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.prompt.optimiseDialog' });
  const id = useId();
  const [goal, setGoal] = useState<OptimiseGoal>('sensitive');
  const [notes, setNotes] = useState('');

  // Every opening starts from the default goal and no notes.
  useEffect(() => {
    if (props.open) {
      setGoal('sensitive');
      setNotes('');
    }
  }, [props.open]);

  const cancel = () => {
    if (!props.running) props.onCancel();
  };

  return (
    <Dialog open={props.open} onOpenChange={(open) => (open ? undefined : cancel())}>
      <DialogContent className="max-w-lg">
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t('description')}</DialogDescription>
        </DialogHeader>

        <fieldset className="flex flex-col gap-2" disabled={props.running}>
          <legend className="sr-only">{t('title')}</legend>
          {GOALS.map((value) => (
            <label
              key={value}
              className="flex cursor-pointer items-start gap-2 rounded-md border border-border p-2 has-[:checked]:border-primary"
            >
              <input
                type="radio"
                name={`${id}-goal`}
                value={value}
                checked={goal === value}
                onChange={() => setGoal(value)}
                aria-describedby={`${id}-${value}`}
                className="mt-1"
              />
              <span className="flex flex-col gap-0.5 text-sm">
                <span className="font-medium">{t(value)}</span>
                <span id={`${id}-${value}`} className="text-xs text-muted-foreground">
                  {t(`${value}Description`)}
                </span>
              </span>
            </label>
          ))}
          <label htmlFor={`${id}-notes`} className="mt-2 text-sm font-medium">
            {t('notes')}
          </label>
          <textarea
            id={`${id}-notes`}
            value={notes}
            rows={3}
            placeholder={t('notesPlaceholder')}
            onChange={(event) => setNotes(event.target.value)}
            className={cn(
              'w-full rounded-md border border-border bg-card px-3 py-2 text-sm shadow-xs placeholder:text-muted-foreground',
              focusRing,
            )}
          />
        </fieldset>

        <DialogFooter className="items-center gap-2 sm:justify-between">
          <p role="status" className="flex items-center gap-1 text-sm">
            {props.running ? <Spinner className="size-3" /> : null}
            {props.status}
          </p>
          <div className="flex gap-2">
            <Button variant="outline" disabled={props.running} onClick={cancel}>
              {t('cancel')}
            </Button>
            <Button disabled={props.running} onClick={() => props.onConfirm(goal, notes)}>
              {t('confirm')}
            </Button>
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
