import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../lib/shotIds';
import { Badge, Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Spinner } from '../../ui';
import { videoProfileLimits } from '../workspace';
import { projectFileUrl } from './runtime/projectFileUrl';
import {
  affectedGroupText,
  canGenerate,
  canRetry,
  doneCount,
  preparationStatus,
  taskKindText,
  taskStateText,
  taskUsageText,
  type PreparationPlan,
  type PreparationQueueState,
  type PreparationTask,
  type PreparationText,
} from './model/preparation';
// The family's texts join the tables before the first draw.
import './model/language';

// "生成前参考优化": the automatic group adjustments already saved, the groups that need local
// reference videos, and the local synthesis queue with a preview of the task in view. The caller
// owns the queue (`usePreparationQueue`); the dialog shows its state and reports the user's choices.

export interface PreparationDialogProps {
  open: boolean;
  plan: PreparationPlan;
  state: PreparationQueueState;
  /** The selected video profile: the limits the description states. */
  profile: unknown;
  /** The project folder: previews are read only from inside it. */
  projectPath: string;
  onCancelAfterCurrent(): void;
  onRetry(): void;
  /** Closes the dialog and runs the remembered targets with preparation done. */
  onGenerate(): void;
  /** The dialog closes; a running queue was asked to stop after its current task. */
  onClose(): void;
}

const STATE_TONE: Record<PreparationTask['status'], 'default' | 'secondary' | 'destructive' | 'outline'> = {
  success: 'default',
  error: 'destructive',
  running: 'secondary',
  cancelled: 'outline',
  pending: 'outline',
};

export function PreparationDialog(props: PreparationDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.preparation' });
  const text = (entry: PreparationText) => t(entry.key, entry.vars);
  const { plan, state } = props;
  const { tasks } = state;
  const limits = videoProfileLimits(props.profile);
  const [chosenId, setChosenId] = useState('');
  const shown = tasks.find((task) => task.id === chosenId) ?? tasks.find((task) => task.status === 'running') ?? tasks[0] ?? null;
  const generateEnabled = !state.running && canGenerate(tasks);

  const close = () => {
    if (state.running) props.onCancelAfterCurrent();
    props.onClose();
  };

  return (
    <Dialog open={props.open} onOpenChange={(open) => (open ? undefined : close())}>
      <DialogContent className="w-[min(64rem,calc(100vw-2rem))]">
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            {t('title')}
            <Badge variant="secondary">{t('badge')}</Badge>
          </DialogTitle>
          <DialogDescription>
            {t('description', { images: limits.maxImages, videos: limits.maxVideos, audios: limits.maxAudios })}
          </DialogDescription>
        </DialogHeader>

        <div className="grid max-h-[60vh] gap-4 overflow-auto md:grid-cols-[3fr_2fr]">
          <div className="flex flex-col gap-4 text-sm">
            {plan.groupAdjustments.length > 0 ? (
              <section aria-label={t('adjustedSection')}>
                <h3 className="mb-2 font-medium">{t('adjustedSection')}</h3>
                <ul className="flex flex-col gap-2">
                  {plan.groupAdjustments.map((adjustment) => (
                    <li key={adjustment.partNum} className="rounded-md border border-border p-2">
                      <div className="font-medium">{episodeTag(adjustment.partNum)}</div>
                      <div>{adjustment.summary}</div>
                      {adjustment.affectedSceneIds.length > 0 ? (
                        <div className="text-xs text-muted-foreground">
                          {t('affectedShots', { shots: adjustment.affectedSceneIds.join(t('shotSeparator')) })}
                        </div>
                      ) : null}
                    </li>
                  ))}
                </ul>
              </section>
            ) : null}

            {plan.affectedGroups.length > 0 ? (
              <section aria-label={t('affectedSection')}>
                <h3 className="mb-2 font-medium">{t('affectedSection')}</h3>
                <ul className="flex flex-col gap-2">
                  {plan.affectedGroups.map((group) => (
                    <li key={group.groupId} className="rounded-md border border-border p-2">
                      <div className="font-medium">{group.label}</div>
                      <div className="text-xs text-muted-foreground">{text(affectedGroupText(group))}</div>
                    </li>
                  ))}
                </ul>
              </section>
            ) : null}

            {tasks.length > 0 ? (
              <section aria-label={t('tasksSection')}>
                <h3 className="mb-2 font-medium">
                  {t('tasksSection')}
                  <span className="ml-2 text-muted-foreground">
                    {doneCount(tasks)}/{tasks.length}
                  </span>
                </h3>
                <ul className="flex flex-col gap-2">
                  {tasks.map((task) => (
                    <li key={task.id}>
                      <button
                        type="button"
                        aria-current={shown?.id === task.id}
                        onClick={() => setChosenId(task.id)}
                        className="flex w-full items-start justify-between gap-2 rounded-md border border-border p-2 text-left aria-[current=true]:border-primary"
                      >
                        <span className="flex flex-col gap-0.5">
                          <span className="font-medium">{task.displayName}</span>
                          <span className="text-xs text-muted-foreground">
                            {text(taskKindText(task))} · {text(taskUsageText(task))}
                          </span>
                          {task.status === 'error' && task.errorMessage ? (
                            <span className="text-xs text-destructive">{task.errorMessage}</span>
                          ) : null}
                        </span>
                        <Badge variant={STATE_TONE[task.status]} data-testid={`task-state-${task.id}`}>
                          {task.status === 'running' ? <Spinner className="mr-1 size-3" /> : null}
                          {text(taskStateText(task.status))}
                        </Badge>
                      </button>
                    </li>
                  ))}
                </ul>
              </section>
            ) : null}
          </div>

          <PreviewPane task={shown} projectPath={props.projectPath} t={t} />
        </div>

        <p className="text-xs text-muted-foreground">{t('note')}</p>

        <DialogFooter className="items-center gap-2 sm:justify-between">
          <p role="status" className="text-sm">
            {text(preparationStatus(state))}
          </p>
          <div className="flex gap-2">
            <Button variant="outline" disabled={!state.running || state.cancelRequested} onClick={props.onCancelAfterCurrent}>
              {state.cancelRequested ? t('finishingCurrent') : t('cancelAfterCurrent')}
            </Button>
            <Button variant="outline" disabled={!canRetry(state)} onClick={props.onRetry}>
              {t('retryUnfinished')}
            </Button>
            <Button disabled={!generateEnabled} onClick={props.onGenerate}>
              {t('generate')}
            </Button>
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function PreviewPane({ task, projectPath, t }: { task: PreparationTask | null; projectPath: string; t: (key: string) => string }) {
  const video = task?.status === 'success' ? projectFileUrl(projectPath, task.outputRelativePath) : '';
  const image = task ? projectFileUrl(projectPath, task.imagePath) : '';
  return (
    <section aria-label={t('previewTitle')} className="flex flex-col gap-2 text-sm">
      <h3 className="font-medium">{t('previewTitle')}</h3>
      <div className="flex aspect-video items-center justify-center overflow-hidden rounded-md border border-border bg-muted">
        {video ? (
          // A new key per task and state: a video made again reloads.
          <video key={`${task?.id}:${task?.status}`} src={video} controls className="size-full object-contain" />
        ) : image ? (
          <img src={image} alt={task?.displayName ?? ''} className="size-full object-contain" />
        ) : (
          <p className="p-4 text-center text-muted-foreground">{t('previewEmpty')}</p>
        )}
      </div>
      {task ? (
        <dl className="grid grid-cols-[auto_1fr] gap-x-2 gap-y-1 text-xs break-all">
          <dt className="text-muted-foreground">{t('sourceImage')}</dt>
          <dd>{task.imagePath}</dd>
          <dt className="text-muted-foreground">{t('existingVoice')}</dt>
          <dd>{task.audioPath}</dd>
          <dt className="text-muted-foreground">{t('output')}</dt>
          <dd>{task.outputRelativePath}</dd>
        </dl>
      ) : null}
    </section>
  );
}
