import { useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { scrollParentOf } from '../../../ui';
import type { ListCard } from '../model/items';

// The cards in rows of a fixed height, only the rows near the view in the page: a project may
// have well over a thousand assets. The list scrolls with the section area around it, so the
// category bar and the toolbar can stay in place above and beside it.

export const CARD_GAP = 16;
export const MIN_CARD_WIDTH = 340;

export const columnsFor = (width: number) => Math.max(1, Math.floor((width + CARD_GAP) / (MIN_CARD_WIDTH + CARD_GAP)));

export interface AssetListProps {
  cards: readonly ListCard[];
  rowHeight: number;
  label: string;
  renderCard(card: ListCard): ReactNode;
  /** Tells the page which element scrolls (for keeping the position over reloads). */
  onScrollParent?(element: HTMLElement | null): void;
}

export function AssetList({ cards, rowHeight, label, renderCard, onScrollParent }: AssetListProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [width, setWidth] = useState(0);
  const [scrollMargin, setScrollMargin] = useState(0);

  useLayoutEffect(() => {
    const element = scrollParentOf(listRef.current);
    setScroller(element);
    onScrollParent?.(element);
    return () => onScrollParent?.(null);
  }, [onScrollParent]);

  // The width sets the columns; the list's place in the scroller sets where its rows start.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || !scroller) return;
    const measure = () => {
      setWidth(list.clientWidth);
      const top = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setScrollMargin(Math.max(0, Math.round(top)));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(list);
    observer.observe(scroller);
    return () => observer.disconnect();
  }, [scroller]);

  const columns = columnsFor(width);
  const rows = Math.ceil(cards.length / columns);
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller,
    estimateSize: () => rowHeight + CARD_GAP,
    overscan: 2,
    scrollMargin,
    initialRect: { width: 1200, height: 900 },
  });

  return (
    <div
      ref={listRef}
      role="list"
      aria-label={label}
      data-testid="asset-list"
      className="relative w-full"
      style={{ height: virtualizer.getTotalSize() }}
    >
      {virtualizer.getVirtualItems().map((row) => {
        const first = row.index * columns;
        return (
          <div
            key={row.key}
            className="absolute top-0 left-0 grid w-full"
            style={{
              height: rowHeight,
              gap: CARD_GAP,
              gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
              transform: `translateY(${row.start - scrollMargin}px)`,
            }}
          >
            {cards.slice(first, first + columns).map((card, offset) => (
              <div key={card.id} role="listitem" aria-posinset={first + offset + 1} aria-setsize={cards.length} className="min-h-0 min-w-0">
                {renderCard(card)}
              </div>
            ))}
          </div>
        );
      })}
    </div>
  );
}
