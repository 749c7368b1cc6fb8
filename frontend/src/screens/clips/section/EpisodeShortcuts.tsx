import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../../ui';
import type { ShortcutEntry } from './sectionModel';
import '../model/language';

// The episode shortcuts beside the list: one button per episode with groups (its generated and
// total groups, or pending grouping); the shown episode lists its groups, each choosing that
// group alone.

export interface EpisodeShortcutsProps {
  entries: readonly ShortcutEntry[];
  shownEpisode: number | null;
  selectedGroupId: string | null;
  onEpisode(partNum: number): void;
  onGroup(partNum: number, groupId: string): void;
  /** Placeholder rows while the groups load (0 once loaded). */
  skeletonRows: number;
}

export function EpisodeShortcuts({ entries, shownEpisode, selectedGroupId, onEpisode, onGroup, skeletonRows }: EpisodeShortcutsProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.section.shortcuts' });
  return (
    <nav aria-label={t('title')} className="flex w-44 shrink-0 flex-col gap-1 overflow-y-auto">
      {skeletonRows > 0
        ? Array.from({ length: skeletonRows }, (_, i) => (
            <div key={i} data-testid="shortcut-skeleton" className="h-8 animate-pulse rounded-md bg-muted" />
          ))
        : entries.map((entry) => {
            const expanded = entry.partNum === shownEpisode;
            return (
              <div key={entry.partNum} className="flex flex-col gap-0.5">
                <button
                  type="button"
                  aria-pressed={expanded && selectedGroupId === null}
                  aria-expanded={expanded}
                  onClick={() => onEpisode(entry.partNum)}
                  className={cn(
                    'flex items-center justify-between rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent',
                    focusRing,
                    expanded && 'bg-accent font-medium',
                  )}
                >
                  <span>{entry.label}</span>
                  <span className="text-xs text-muted-foreground">{entry.summary}</span>
                </button>
                {expanded &&
                  entry.groups.map((group) => (
                    <button
                      key={group.id}
                      type="button"
                      aria-pressed={selectedGroupId === group.id}
                      onClick={() => onGroup(entry.partNum, group.id)}
                      className={cn(
                        'rounded-md py-1 pr-2 pl-5 text-left text-xs hover:bg-accent',
                        focusRing,
                        selectedGroupId === group.id && 'bg-accent font-medium',
                      )}
                    >
                      {group.label}
                    </button>
                  ))}
              </div>
            );
          })}
    </nav>
  );
}
