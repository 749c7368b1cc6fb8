import { FolderOpen, Play, RotateCcw, Eraser } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from '../../../i18n';
import { localizeStatusText } from '../../../services/workspace-tasks';
import { Button, cn, Spinner } from '../../../ui';
import { cardTime, isCancelledStatus, isFailedStatus, isSuccessStatus, taskBadgeOf, type TaskBadge } from '../model/taskTime';
import { TASK_BADGE_CLASS, TASK_BADGE_SHAPE } from './taskBadge';
import { isWebUrl, shownErrorText, type VideoTaskView } from '../model/videoRecords';

// One video task of the queue: time, badges, prompt, the reason of a failure, its settings, and
// for a finished video the preview and the actions.

export interface VideoTaskCardProps {
  view: VideoTaskView;
  erasing: boolean;
  eraseDisabled: boolean;
  onPlay(): void;
  onOpenLocation(): void;
  onErase(): void;
  onLoadParameters(): void;
}

const BADGE_TEXT_KEY: Readonly<Record<TaskBadge, string>> = {
  success: 'statusSuccess',
  failed: 'statusFailed',
  cancelled: 'statusCancelled',
  running: 'statusRunning',
  pending: 'statusPending',
};

export function VideoTaskCard({ view, erasing, eraseDisabled, onPlay, onOpenLocation, onErase, onLoadParameters }: VideoTaskCardProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'freeVideo.card' });
  const [expanded, setExpanded] = useState(false);
  const badge = taskBadgeOf(view.status);
  const failed = isFailedStatus(view.status) || isCancelledStatus(view.status);
  const hasVideo = isSuccessStatus(view.status) && !!view.videoPath;
  const local = hasVideo && !isWebUrl(view.videoPath);
  const long = view.prompt.length > 80;
  const id = view.stamp || view.taskId;

  return (
    <li className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3 text-sm" data-testid="video-task-card">
      <div className="flex flex-wrap items-center gap-2">
        <span className="font-mono text-xs text-muted-foreground">{cardTime(view)}</span>
        <span className="rounded bg-muted px-1.5 py-0.5 text-xs text-foreground">
          {t(view.mode === 'first_last_frames' ? 'modeFrames' : 'modeReference')}
        </span>
        <span className={cn(TASK_BADGE_SHAPE, TASK_BADGE_CLASS[badge])}>{t(BADGE_TEXT_KEY[badge])}</span>
      </div>
      <p className={cn('whitespace-pre-wrap break-words', !expanded && long && 'line-clamp-2', !view.prompt && 'text-muted-foreground')}>
        {view.prompt || t('noPrompt')}
      </p>
      {long && (
        <button type="button" className="self-start text-xs text-primary underline-offset-2 hover:underline" onClick={() => setExpanded(!expanded)}>
          {expanded ? t('collapse') : t('expand')}
        </button>
      )}
      {failed && (
        <div role="note" className="rounded-md border border-destructive/40 bg-destructive/10 p-2 text-xs text-destructive">
          <p className="font-medium">{t('errorHeading')}</p>
          <p className="break-words">{localizeStatusText(shownErrorText(view, t('errorDefault')))}</p>
        </div>
      )}
      <p className="text-xs text-muted-foreground">
        {t('info', { ratio: view.aspectRatio, duration: view.duration, count: view.referenceCount, model: localizeStatusText(view.modelName) })}
      </p>
      {hasVideo && (
        <div className="flex flex-wrap gap-2">
          <Button size="sm" variant="outline" onClick={onPlay} aria-label={t('play', { id })}>
            <Play aria-hidden className="size-4" />
          </Button>
          <Button size="sm" variant="outline" onClick={onOpenLocation} aria-label={t('openFolder', { id })} disabled={!local}>
            <FolderOpen aria-hidden className="size-4" />
            {t('openShort')}
          </Button>
          {local && (
            <Button size="sm" variant="outline" onClick={onErase} aria-label={t('erase', { id })} disabled={erasing || eraseDisabled}>
              {erasing ? <Spinner className="size-4" /> : <Eraser aria-hidden className="size-4" />}
              {erasing ? t('erasing') : t('eraseShort')}
            </Button>
          )}
          <Button size="sm" variant="outline" onClick={onLoadParameters} aria-label={t('load', { id })}>
            <RotateCcw aria-hidden className="size-4" />
            {t('loadShort')}
          </Button>
        </div>
      )}
    </li>
  );
}
