import { FolderOpen, Play, RotateCcw, Eraser } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from '../../../i18n';
import { localizeStatusText } from '../../../services/workspace-tasks';
import { Button, cn, focusRing, Spinner } from '../../../ui';
import { cardTime, isCancelledStatus, isFailedStatus, isSuccessStatus, taskBadgeOf, type TaskBadge } from '../model/taskTime';
import { TASK_BADGE_CLASS, TASK_BADGE_SHAPE } from './taskBadge';
import { isWebUrl, shownErrorText, type VideoTaskView } from '../model/videoRecords';
import '../language';

// One video task of the queue: time, badges, prompt, the reason of a failure, its settings, and
// for a finished video the preview and the actions.

export interface VideoTaskCardProps {
  view: VideoTaskView;
  erasing: boolean;
  eraseDisabled: boolean;
  /** The clip's first frame: undefined while not drawn yet, null when there is none. */
  posterUrl?: string | null;
  /** The card's preview came into view: time to draw its poster. */
  onPosterWanted?(): void;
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

export function VideoTaskCard({
  view,
  erasing,
  eraseDisabled,
  posterUrl,
  onPosterWanted,
  onPlay,
  onOpenLocation,
  onErase,
  onLoadParameters,
}: VideoTaskCardProps) {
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
        <button
          type="button"
          className="self-start text-xs text-primary underline-offset-2 hover:underline"
          onClick={() => setExpanded(!expanded)}
        >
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
        {t('info', {
          ratio: view.aspectRatio,
          duration: view.duration,
          count: view.referenceCount,
          model: localizeStatusText(view.modelName),
        })}
      </p>
      {hasVideo && <VideoPoster label={t('play', { id })} url={posterUrl} onWanted={onPosterWanted} onPlay={onPlay} />}
      {hasVideo && (
        <div className="flex flex-wrap gap-2">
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

interface VideoPosterProps {
  label: string;
  url: string | null | undefined;
  onWanted?(): void;
  onPlay(): void;
}

// The clip's first frame with a play mark; clicking it plays the clip. The poster is asked for
// only once the card is near the view, so a long queue draws only what is looked at.
function VideoPoster({ label, url, onWanted, onPlay }: VideoPosterProps) {
  const ref = useRef<HTMLButtonElement>(null);
  const [brokenUrl, setBrokenUrl] = useState<string | null>(null);
  const wanted = useRef(onWanted);
  wanted.current = onWanted;

  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    if (typeof IntersectionObserver === 'undefined') {
      wanted.current?.();
      return;
    }
    const observer = new IntersectionObserver(
      (seen) => {
        if (!seen.some((entry) => entry.isIntersecting)) return;
        observer.disconnect();
        wanted.current?.();
      },
      { rootMargin: '300px 0px' },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const shown = url && url !== brokenUrl ? url : null;
  return (
    <button
      ref={ref}
      type="button"
      onClick={onPlay}
      aria-label={label}
      className={cn(
        'group relative flex h-44 w-full items-center justify-center overflow-hidden rounded-md border border-border bg-muted',
        focusRing,
      )}
      data-testid="video-task-poster"
    >
      {shown && <img src={shown} alt="" className="size-full object-contain" draggable={false} onError={() => setBrokenUrl(shown)} />}
      <span className="absolute flex size-10 items-center justify-center rounded-full bg-overlay text-white shadow-sm transition-transform group-hover:scale-110 motion-reduce:transition-none">
        <Play aria-hidden className="size-5 translate-x-px" />
      </span>
    </button>
  );
}
