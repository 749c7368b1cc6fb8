import type { ReactNode } from 'react';
import { CardList } from '../../ui';
import type { EpisodeEntry } from './model/episodes';

// The episode cards one under another inside the section's scroller; a long list is virtualised.

/** Up to this many episodes are all drawn; a longer list is virtualised. */
export const VIRTUAL_EPISODE_THRESHOLD = 30;

export interface EpisodeListProps {
  entries: readonly EpisodeEntry[];
  label: string;
  scroller: HTMLElement | null;
  renderCard(entry: EpisodeEntry): ReactNode;
}

export function EpisodeList({ entries, label, scroller, renderCard }: EpisodeListProps) {
  return (
    <CardList
      items={entries}
      itemKey={(entry) => entry.episode}
      label={label}
      scroller={scroller}
      renderCard={renderCard}
      threshold={VIRTUAL_EPISODE_THRESHOLD}
      estimatePx={220}
      gap={12}
      overscan={3}
      testId="episode-list"
    />
  );
}
