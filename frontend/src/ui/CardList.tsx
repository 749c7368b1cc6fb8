import { useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useState, type ReactNode } from 'react';

// Cards one under another inside a scroller the parent owns (and remembers and resets). A short
// list draws every card; a long one keeps only the cards near the view in the page, each measured
// once drawn, and places them by the list's own offset inside the scroller.

/** What the list assumes of its scroller before it is laid out (and in a page that lays nothing out). */
const INITIAL_RECT = { width: 1024, height: 1600 };

/** The nearest ancestor that scrolls vertically; the document's scroller when none does. */
export function scrollParentOf(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

export interface CardListProps<T> {
  items: readonly T[];
  itemKey(item: T): string | number;
  label: string;
  scroller: HTMLElement | null;
  renderCard(item: T): ReactNode;
  /** Up to this many cards are all drawn; a longer list is virtualised. */
  threshold: number;
  /** A card's height before it is measured. */
  estimatePx: number;
  gap: number;
  overscan: number;
  testId?: string;
}

export function CardList<T>(props: CardListProps<T>) {
  return props.items.length > props.threshold ? <VirtualCardList {...props} /> : <PlainCardList {...props} />;
}

function PlainCardList<T>({ items, itemKey, label, renderCard, gap, testId }: CardListProps<T>) {
  return (
    <ul aria-label={label} data-testid={testId} className="flex flex-col" style={{ gap }}>
      {items.map((item) => (
        <li key={itemKey(item)}>{renderCard(item)}</li>
      ))}
    </ul>
  );
}

function VirtualCardList<T>({ items, itemKey, label, scroller, renderCard, estimatePx, gap, overscan, testId }: CardListProps<T>) {
  const [list, setList] = useState<HTMLUListElement | null>(null);
  const [scrollMargin, setScrollMargin] = useState(0);

  // Where the list starts inside its scroller (whatever sits above it).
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
    count: items.length,
    getScrollElement: () => scroller,
    estimateSize: () => estimatePx + gap,
    overscan,
    scrollMargin,
    initialRect: INITIAL_RECT,
    getItemKey: (index) => (index < items.length ? itemKey(items[index]) : index),
    measureElement: (element) => element.getBoundingClientRect().height || estimatePx + gap,
  });

  return (
    <ul
      ref={setList}
      aria-label={label}
      data-testid={testId}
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
          aria-setsize={items.length}
          className="absolute top-0 left-0 w-full"
          style={{ transform: `translateY(${row.start - scrollMargin}px)`, paddingBottom: gap }}
        >
          {renderCard(items[row.index])}
        </li>
      ))}
    </ul>
  );
}
