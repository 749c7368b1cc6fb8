import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../../../ui';
import type { EpisodeEntry } from './sectionModel';
import '../../model/language';

// The episode column beside the cards: one button per episode with its revised and total groups.
// Choosing an episode shows its groups; choosing it again shows every group.

export interface EpisodeColumnProps {
  entries: readonly EpisodeEntry[];
  selected: number | null;
  onSelect(episode: number | null): void;
}

export function EpisodeColumn({ entries, selected, onSelect }: EpisodeColumnProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.supplement.section' });
  if (entries.length === 0) return null;
  return (
    <nav aria-label={t('episodes')} className="flex w-36 shrink-0 flex-col gap-1 overflow-y-auto">
      {entries.map((entry) => {
        const pressed = entry.partNum === selected;
        return (
          <button
            key={entry.partNum}
            type="button"
            aria-pressed={pressed}
            data-testid="supplement-episode"
            onClick={() => onSelect(pressed ? null : entry.partNum)}
            className={cn(
              'flex items-center justify-between gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent',
              focusRing,
              pressed && 'bg-accent font-medium',
            )}
          >
            <span>{entry.label}</span>
            <span className="text-xs text-muted-foreground">{t('episodeDone', { done: entry.done, total: entry.total })}</span>
          </button>
        );
      })}
    </nav>
  );
}
