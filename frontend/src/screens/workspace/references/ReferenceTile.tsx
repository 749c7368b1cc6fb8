import { Film, Image as ImageIcon, Music, Pause, Play, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../../ui';
import type { ReferenceItem } from './model/referenceLists';
import { durationSuffix, formatSeconds } from './model/thumbnails';

// One reference item: its picture (or an audio's play button), its label and a remove button.

export interface ReferenceTileProps {
  item: ReferenceItem;
  onRemove(): void;
  /** Opens the image preview or the video player. */
  onOpen?(): void;
  /** Audio items: whether this one sounds now, and the play/pause switch. */
  playing?: boolean;
  onTogglePlay?(): void;
  disabled?: boolean;
}

const KIND_ICONS = { image: ImageIcon, video: Film, audio: Music } as const;

export function ReferenceTile({ item, onRemove, onOpen, playing = false, onTogglePlay, disabled = false }: ReferenceTileProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'workspaceReferences.tile' });
  const Icon = KIND_ICONS[item.kind];
  const suffix = item.kind === 'video' ? durationSuffix(item.durationSeconds) : '';
  const length = item.kind === 'audio' ? formatSeconds(item.durationSeconds) : '';

  const picture = item.previewUrl ? (
    <img src={item.previewUrl} alt="" className="size-full object-cover" draggable={false} />
  ) : (
    <Icon className="size-8 text-muted-foreground" aria-hidden />
  );

  return (
    <div className="group relative flex w-[108px] shrink-0 flex-col gap-1" data-testid="reference-tile">
      {item.kind === 'audio' ? (
        <button
          type="button"
          onClick={onTogglePlay}
          disabled={disabled || !onTogglePlay}
          aria-label={playing ? t('pause', { label: item.label }) : t('play', { label: item.label })}
          aria-pressed={playing}
          className={cn(
            'flex h-[72px] w-full flex-col items-center justify-center gap-1 rounded-md border border-border bg-muted text-foreground',
            playing && 'border-primary',
            focusRing,
          )}
        >
          {playing ? <Pause className="size-6" aria-hidden /> : <Play className="size-6" aria-hidden />}
          {length && <span className="text-xs text-muted-foreground tabular-nums">{length}s</span>}
        </button>
      ) : (
        <button
          type="button"
          onClick={onOpen}
          disabled={!onOpen}
          aria-label={t('open', { label: item.label })}
          className={cn(
            'relative flex h-[72px] w-full items-center justify-center overflow-hidden rounded-md border border-border bg-muted',
            focusRing,
          )}
        >
          {picture}
          {item.kind === 'video' && item.previewUrl && (
            <Play className="absolute size-5 rounded-full bg-overlay p-0.5 text-white" aria-hidden />
          )}
        </button>
      )}
      <span className="truncate text-xs text-foreground" title={item.path} data-testid="reference-label">
        {item.label}
        {suffix && <span className="ml-1 text-muted-foreground">{suffix}</span>}
      </span>
      <button
        type="button"
        onClick={onRemove}
        disabled={disabled}
        aria-label={t('remove', { label: item.label })}
        className={cn(
          'absolute top-1 right-1 flex size-5 items-center justify-center rounded-full bg-card/90 text-foreground shadow-sm',
          'hover:text-destructive disabled:opacity-50',
          focusRing,
        )}
      >
        <X className="size-3.5" aria-hidden />
      </button>
    </div>
  );
}
