import { Eye, FolderOpen, RotateCcw } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from '../../../i18n';
import { localizeStatusText } from '../../../services/workspace-tasks';
import { Button, cn } from '../../../ui';
import { imageSize, type ImageTaskView } from '../model/imageRecords';
import { cardTime, taskBadgeOf } from '../model/taskTime';
import { TASK_BADGE_CLASS, TASK_BADGE_SHAPE } from './taskBadge';
import '../language';

// One task of the free image queue: time, mode and state, the prompt, what went wrong, the
// settings it ran with, the picture once made, and the three actions.

const LONG_PROMPT = 120;

export interface ImageTaskCardProps {
  task: ImageTaskView;
  thumbnailUrl: string | undefined;
  onPreview(): void;
  onOpenLocation(): void;
  onLoadParameters(): void;
}

export function ImageTaskCard({ task, thumbnailUrl, onPreview, onOpenLocation, onLoadParameters }: ImageTaskCardProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'freeImage' });
  const [expanded, setExpanded] = useState(false);
  // A picture whose file went away says so instead of showing a broken image.
  const [brokenUrl, setBrokenUrl] = useState<string | null>(null);
  const badge = taskBadgeOf(task.status);
  const fallback = imageSize(task.aspectRatio);
  const prompt = task.prompt.trim();
  const long = prompt.length > LONG_PROMPT;
  const time = cardTime(task);
  return (
    <article
      aria-label={task.taskId}
      className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3 text-sm"
      data-testid="image-task-card"
      data-task-id={task.taskId}
    >
      <div className="flex flex-wrap items-center gap-2">
        {time && <time className="font-mono text-xs text-muted-foreground tabular-nums">{time}</time>}
        <span className="rounded-full border border-border px-2 py-0.5 text-xs">
          {t(task.mode === 'image_to_image' ? 'settings.imageToImage' : 'settings.textToImage')}
        </span>
        <span className={cn(TASK_BADGE_SHAPE, TASK_BADGE_CLASS[badge])}>{t(`card.status.${badge}`)}</span>
        <span className="ml-auto truncate font-mono text-xs text-muted-foreground" title={task.taskId}>
          {task.taskId}
        </span>
      </div>
      <div>
        <p className={cn('break-words whitespace-pre-wrap', !prompt && 'text-muted-foreground', long && !expanded && 'line-clamp-3')}>
          {prompt || t('card.noPrompt')}
        </p>
        {long && (
          <Button variant="link" size="sm" className="h-auto px-0" aria-expanded={expanded} onClick={() => setExpanded((value) => !value)}>
            {expanded ? t('card.collapse') : t('card.expand')}
          </Button>
        )}
      </div>
      {(badge === 'failed' || badge === 'cancelled') && (
        <p
          className="rounded-md border border-destructive/40 bg-destructive/10 px-2 py-1.5 text-xs break-words text-destructive"
          data-testid="image-task-error"
        >
          {task.errorMessage ? localizeStatusText(task.errorMessage) : t('card.defaultError')}
        </p>
      )}
      <p className="text-xs text-muted-foreground">
        {t('card.info', {
          ratio: task.aspectRatio,
          width: task.width ?? fallback.width,
          height: task.height ?? fallback.height,
          count: task.referenceCount,
          model: localizeStatusText(task.modelName),
        })}
      </p>
      {badge === 'success' && thumbnailUrl && brokenUrl !== thumbnailUrl && (
        <img
          src={thumbnailUrl}
          alt={t('card.thumbnail', { id: task.taskId })}
          className="max-h-48 w-full rounded-md border border-border bg-muted object-contain"
          draggable={false}
          onError={() => setBrokenUrl(thumbnailUrl)}
        />
      )}
      {badge === 'success' && thumbnailUrl && brokenUrl === thumbnailUrl && (
        <p className="rounded-md border border-dashed border-border px-2 py-3 text-center text-xs text-muted-foreground">
          {t('card.missingImage')}
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        <Button variant="outline" size="sm" onClick={onPreview} aria-label={t('card.preview', { id: task.taskId })}>
          <Eye aria-hidden />
          {t('card.preview', { id: '' }).trim()}
        </Button>
        <Button variant="outline" size="sm" onClick={onOpenLocation} aria-label={t('card.open', { id: task.taskId })}>
          <FolderOpen aria-hidden />
          {t('card.open', { id: '' }).trim()}
        </Button>
        <Button variant="outline" size="sm" onClick={onLoadParameters} aria-label={t('card.load', { id: task.taskId })}>
          <RotateCcw aria-hidden />
          {t('card.load', { id: '' }).trim()}
        </Button>
      </div>
    </article>
  );
}
