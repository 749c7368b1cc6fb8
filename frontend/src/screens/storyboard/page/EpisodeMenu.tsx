import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../../ui';
import { episodeLabel } from '../model/shots';

// The episode menu: "全部" and each episode with its count line. An episode whose shots miss
// pictures is drawn in red with the summary as its hint.

export interface EpisodeMenuEntry {
  episode: number;
  line: string;
  /** The missing-picture summary; empty when nothing is missing. */
  missing: string;
}

export interface EpisodeMenuProps {
  entries: readonly EpisodeMenuEntry[];
  selected: number | null;
  onSelect(episode: number | null): void;
  /** Rows of skeleton instead of the entries (while the files are listed). */
  skeletonRows?: number;
}

export function EpisodeMenu({ entries, selected, onSelect, skeletonRows = 0 }: EpisodeMenuProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.page' });
  const item = (key: string, active: boolean, onClick: () => void, label: string, line?: string, missing = '') => (
    <li key={key}>
      <button
        type="button"
        aria-pressed={active}
        title={missing || undefined}
        data-missing={missing ? '' : undefined}
        onClick={onClick}
        className={cn(
          'flex w-full flex-col items-start rounded-md px-3 py-2 text-left text-sm transition-colors',
          focusRing,
          active ? 'bg-primary/10 font-medium text-primary' : 'hover:bg-muted',
          missing && 'text-destructive',
        )}
      >
        <span>{label}</span>
        {line && <span className={cn('text-xs', missing ? 'text-destructive' : 'text-muted-foreground')}>{line}</span>}
      </button>
    </li>
  );
  return (
    <nav aria-label={t('menuLabel')}>
      {skeletonRows > 0 ? (
        <ul className="flex flex-col gap-1" aria-hidden>
          {Array.from({ length: skeletonRows }, (_, index) => (
            <li key={index} data-testid="episode-skeleton" className="h-12 animate-pulse rounded-md bg-muted" />
          ))}
        </ul>
      ) : (
        <ul className="flex flex-col gap-1">
          {item('all', selected === null, () => onSelect(null), t('all'))}
          {entries.map((entry) =>
            item(
              String(entry.episode),
              selected === entry.episode,
              () => onSelect(entry.episode),
              episodeLabel(entry.episode),
              entry.line,
              entry.missing,
            ),
          )}
        </ul>
      )}
    </nav>
  );
}
