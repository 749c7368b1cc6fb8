import { MoreHorizontal, Play } from 'lucide-react';
import type { KeyboardEvent, PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, cn, focusRing } from '../../../ui';
import { textLanguage } from '../../assets';
import { ANALYSIS_STAGES, stageStatusText, type EpisodeStageStates } from '../model/analysis';
import { durationText, episodeStem, sizeText, type Episode } from '../model/videoImport';
import '../model/language';
import { STAGE_TONE, StageIcon } from './StageGraph';
import { ORDERING_CARD_ATTRIBUTE, type DropPlace } from './useCardOrdering';

// One episode in the list: its name, play button and menu, the source file, size and length,
// and a line per analysis stage. The name is the card's button: it spans the whole card, so a
// click anywhere on it (or Enter on the name) chooses the episode; play and the menu sit above it.
// In ordering mode the card is picked up by holding it; a line before or after it marks where a
// dragged card will land.

export interface EpisodeCardProps {
  episode: Episode;
  stages: EpisodeStageStates;
  selected: boolean;
  ordering: boolean;
  /** This card follows the pointer. */
  dragging: boolean;
  /** A dragged card would land here. */
  dropPlace: DropPlace | null;
  /** The menu's delete entry is off (another job holds the section). */
  deleteDisabled: boolean;
  /** Id of the text telling how to move cards (ordering mode). */
  orderingHintId?: string;
  onSelect(): void;
  onPlay(): void;
  onRequestDelete(): void;
  onPointerDown(event: PointerEvent<HTMLElement>): void;
  onOrderingKeyDown(event: KeyboardEvent<HTMLElement>): void;
}

export function EpisodeCard({
  episode,
  stages,
  selected,
  ordering,
  dragging,
  dropPlace,
  deleteDisabled,
  orderingHintId,
  onSelect,
  onPlay,
  onRequestDelete,
  onPointerDown,
  onOrderingKeyDown,
}: EpisodeCardProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'redraw.list' });
  const language = textLanguage(i18n.language);
  const stem = episodeStem(episode.fileName);

  return (
    <div
      {...{ [ORDERING_CARD_ATTRIBUTE]: episode.fileName }}
      data-selected={selected || undefined}
      data-dragging={dragging || undefined}
      onPointerDown={onPointerDown}
      className={cn(
        'relative flex cursor-pointer flex-col gap-1.5 rounded-lg border bg-card p-3 text-sm transition-colors',
        selected ? 'border-primary ring-1 ring-primary' : 'border-border hover:bg-muted',
        ordering && 'touch-none select-none',
        dragging && 'border-dashed border-primary shadow-lg',
      )}
    >
      {dropPlace && (
        <span
          aria-hidden
          data-drop-line={dropPlace}
          className={cn(
            'pointer-events-none absolute inset-x-0 h-1 rounded-full bg-blue-500',
            dropPlace === 'before' ? '-top-1.5' : '-bottom-1.5',
          )}
        />
      )}
      <div className="flex items-center gap-2">
        <button
          type="button"
          data-card-focus=""
          aria-current={selected || undefined}
          aria-describedby={ordering ? orderingHintId : undefined}
          onClick={onSelect}
          onKeyDown={onOrderingKeyDown}
          className={cn(
            'min-w-0 flex-1 truncate rounded-sm text-left font-semibold after:absolute after:inset-0 after:rounded-lg after:content-[""]',
            focusRing,
          )}
        >
          {stem}
        </button>
        <Button data-no-drag="" variant="outline" size="sm" className="relative z-10" onClick={onPlay}>
          <Play aria-hidden />
          {t('actions.play')}
        </Button>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button
              data-no-drag=""
              variant="ghost"
              size="icon"
              className="relative z-10 size-8"
              aria-label={t('actions.more')}
              title={t('actions.more')}
            >
              <MoreHorizontal aria-hidden />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            <DropdownMenuItem destructive disabled={deleteDisabled} onSelect={onRequestDelete}>
              {t('actions.deleteVideo')}
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
      <p className="truncate text-xs text-muted-foreground" title={episode.originalFileName}>
        {episode.originalFileName}
      </p>
      <p className="flex gap-3 text-xs text-muted-foreground">
        <span>{sizeText(episode.fileSizeBytes)}</span>
        <span>{durationText(episode.duration)}</span>
      </p>
      <ul className="flex flex-col gap-1">
        {ANALYSIS_STAGES.map((stage) => (
          <li
            key={stage}
            data-stage={stage}
            data-state={stages[stage]}
            className={cn('flex items-center gap-1.5 rounded border px-2 py-0.5 text-xs', STAGE_TONE[stages[stage]])}
          >
            <StageIcon state={stages[stage]} />
            {stageStatusText(language, stage, stages[stage])}
          </li>
        ))}
      </ul>
    </div>
  );
}
