import { useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useState, type ReactNode } from 'react';
import type { EpisodeEntry } from './model/episodes';

// The episode cards one under another inside the section's scroller. A long list keeps only the
// cards near the view in the page, each measured once drawn.

/** Up to this many episodes are all drawn; a longer list is virtualised. */
export const VIRTUAL_EPISODE_THRESHOLD = 30;
const CARD_ESTIMATE_PX = 220;
const CARD_GAP = 12;
const OVERSCAN = 3;
/** What the list assumes of its scroller before it is laid out (and in a page that lays nothing out). */
const INITIAL_RECT = { width: 1024, height: 1600 };

export interface EpisodeListProps {
  entries: readonly EpisodeEntry[];
  label: string;
  scroller: HTMLElement | null;
  renderCard(entry: EpisodeEntry): ReactNode;
}

export function EpisodeList(props: EpisodeListProps) {
  return props.entries.length > VIRTUAL_EPISODE_THRESHOLD ? <VirtualEpisodeList {...props} /> : <PlainEpisodeList {...props} />;
}

function PlainEpisodeList({ entries, label, renderCard }: EpisodeListProps) {
  return (
    <ul aria-label={label} data-testid="episode-list" className="flex flex-col" style={{ gap: CARD_GAP }}>
      {entries.map((entry) => (
        <li key={entry.episode}>{renderCard(entry)}</li>
      ))}
    </ul>
  );
}

function VirtualEpisodeList({ entries, label, scroller, renderCard }: EpisodeListProps) {
  const [list, setList] = useState<HTMLUListElement | null>(null);
  const [scrollMargin, setScrollMargin] = useState(0);

  // Where the list starts inside its scroller (the options sit above it).
  useLayoutEffect(() => {
    if (!list || !scroller) return;
    const measure = () => {
      const top = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setScrollMargin(Math.max(0, Math.round(top)));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(scroller);
    return () => observer.disconnect();
  }, [list, scroller]);

  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scroller,
    estimateSize: () => CARD_ESTIMATE_PX + CARD_GAP,
    overscan: OVERSCAN,
    scrollMargin,
    initialRect: INITIAL_RECT,
    getItemKey: (index) => entries[index]?.episode ?? index,
    measureElement: (element) => element.getBoundingClientRect().height || CARD_ESTIMATE_PX + CARD_GAP,
  });

  return (
    <ul
      ref={setList}
      aria-label={label}
      data-testid="episode-list"
      data-virtual=""
      className="relative w-full"
      style={{ height: virtualizer.getTotalSize() }}
    >
      {virtualizer.getVirtualItems().map((row) => (
        <li
          key={row.key}
          ref={virtualizer.measureElement}
          data-index={row.index}
          aria-posinset={row.index + 1}
          aria-setsize={entries.length}
          className="absolute top-0 left-0 w-full"
          style={{ transform: `translateY(${row.start - scrollMargin}px)`, paddingBottom: CARD_GAP }}
        >
          {renderCard(entries[row.index])}
        </li>
      ))}
    </ul>
  );
}
