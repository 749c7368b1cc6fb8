import { useTranslation } from 'react-i18next';
import { Button, Checkbox, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Spinner } from '../../ui';
import type { OptimiseResult, OptimiseRow, OptimiseTaskState } from './data/optimise';
// The family's texts join the tables before the first draw.
import './model/language';

// "优化分镜": the episodes with a storyboard, what each optimisation found and whether it is
// adopted. The page owns the selection, the options, the task states and results (from its
// `OptimiseState`) and the flows; the dialog shows them and reports the user's choices.

export interface OptimiseDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** Redraw projects check storyboards on their own: every row may be chosen. */
  redraw: boolean;
  rows: readonly OptimiseRow[];
  tasks: Readonly<Record<number, OptimiseTaskState>>;
  results: Readonly<Record<number, OptimiseResult>>;
  /** True while the results are read. */
  loading: boolean;
  selected: ReadonlySet<number>;
  onSelectedChange(next: ReadonlySet<number>): void;
  skipExisting: boolean;
  onSkipExistingChange(value: boolean): void;
  autoApply: boolean;
  onAutoApplyChange(value: boolean): void;
  /** True while an optimisation (or another page task) runs. */
  busy: boolean;
  onSubmit(episodes: number[]): void;
  onAdopt(episode: number): void;
  onOpenFolder(episode: number): void;
}

type T = (key: string, options?: Record<string, unknown>) => string;

/** The task state column's text; empty without a task state. */
export function optimiseTaskText(task: OptimiseTaskState | undefined, result: OptimiseResult | undefined, t: T): string {
  switch (task?.status) {
    case 'queued':
      return t('queued');
    case 'running':
      return task.progress ? `${t('running')} ${Math.round(task.progress)}%` : t('running');
    case 'success':
      return result?.isApplied ? t('applied') : t('complete');
    case 'skipped':
      return t('skipped');
    case 'error':
      return task.message || t('failed');
    default:
      return '';
  }
}

export function OptimiseDialog(props: OptimiseDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.generation.optimise' });
  const { rows, tasks, results, selected, busy, redraw } = props;
  const choosable = rows.filter((row) => redraw || row.scriptPartFile).map((row) => row.episode);
  const chosen = choosable.filter((episode) => selected.has(episode));
  const toggle = (episode: number, on: boolean) => {
    const next = new Set(selected);
    if (on) next.add(episode);
    else next.delete(episode);
    props.onSelectedChange(next);
  };

  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent className="w-[min(56rem,calc(100vw-2rem))]">
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t(redraw ? 'explainRedraw' : 'explainNormal')}</DialogDescription>
        </DialogHeader>

        <div className="flex flex-wrap items-center gap-4 text-sm">
          <label className="flex items-center gap-2">
            <Checkbox
              checked={props.skipExisting}
              disabled={busy}
              onCheckedChange={(value) => props.onSkipExistingChange(value === true)}
            />
            {t('skipExisting')}
          </label>
          <label className="flex items-center gap-2">
            <Checkbox checked={props.autoApply} disabled={busy} onCheckedChange={(value) => props.onAutoApplyChange(value === true)} />
            {t('autoApply')}
          </label>
          <span className="text-muted-foreground">{t('selectedCount', { s: chosen.length, n: choosable.length })}</span>
          <Button
            variant="outline"
            size="sm"
            disabled={busy || choosable.length === 0}
            onClick={() => props.onSelectedChange(new Set(choosable))}
          >
            {t('selectAll')}
          </Button>
        </div>

        <div className="max-h-[50vh] overflow-auto rounded-md border border-border">
          <table className="w-full text-left text-sm">
            <thead className="sticky top-0 bg-muted">
              <tr>
                <th className="px-3 py-2">{t('columnEpisode')}</th>
                <th className="px-3 py-2">{t('columnSummary')}</th>
                <th className="px-3 py-2">{t('columnResult')}</th>
                <th className="px-3 py-2">
                  {t('columnAdopt')}
                  <span className="ml-2 text-xs font-normal text-muted-foreground">{t('backupNote')}</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => {
                const task = tasks[row.episode];
                const result = results[row.episode];
                const missingScript = !redraw && !row.scriptPartFile;
                const adopting = result?.adopting === true;
                return (
                  <tr key={row.episode} className="border-t border-border align-top">
                    <td className="px-3 py-2">
                      <label className="flex items-center gap-2">
                        <Checkbox
                          checked={selected.has(row.episode)}
                          disabled={busy || missingScript}
                          onCheckedChange={(value) => toggle(row.episode, value === true)}
                          aria-label={row.label}
                        />
                        {row.label}
                      </label>
                      {missingScript ? <div className="mt-1 text-xs text-destructive">{t('noScript')}</div> : null}
                    </td>
                    <td className="px-3 py-2 whitespace-pre-wrap">
                      {props.loading && !result ? t('loading') : result ? result.summary || t('noSummary') : ''}
                    </td>
                    <td className="px-3 py-2">{optimiseTaskText(task, result, t)}</td>
                    <td className="px-3 py-2">
                      {result?.storyboardUnreadable ? (
                        <div className="mb-1 text-xs text-destructive">{t('storyboardUnreadable', result.storyboardUnreadable)}</div>
                      ) : null}
                      {result ? (
                        <div className="flex flex-wrap gap-2">
                          <Button variant="ghost" size="sm" onClick={() => props.onOpenFolder(row.episode)}>
                            {t('openFolder')}
                          </Button>
                          <Button
                            variant={result.isApplied ? 'outline' : 'primary'}
                            size="sm"
                            disabled={busy || adopting || result.isApplied || !result.isValid}
                            onClick={() => props.onAdopt(row.episode)}
                            aria-label={`${row.label} ${result.isApplied ? t('adopted') : t('adopt')}`}
                          >
                            {adopting ? <Spinner className="size-3.5" /> : null}
                            {result.isApplied ? t('adopted') : t('adopt')}
                          </Button>
                        </div>
                      ) : null}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>

        <DialogFooter>
          <Button variant="outline" onClick={() => props.onOpenChange(false)}>
            {t('close')}
          </Button>
          <Button disabled={busy || chosen.length === 0} onClick={() => props.onSubmit(chosen)}>
            {busy ? <Spinner className="size-3.5" /> : null}
            {t('submit')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
