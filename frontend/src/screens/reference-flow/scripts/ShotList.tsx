import { useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useState, type ReactNode } from 'react';

// The shots one under another inside the section's scroller. A long list keeps only the cards
// near the view in the page, each measured once drawn (an open edit form is taller).

/** Up to this many shots are all drawn; a longer list is virtualised. */
export const VIRTUAL_SHOT_THRESHOLD = 40;
const CARD_ESTIMATE_PX = 200;
const CARD_GAP = 12;
const OVERSCAN = 4;
/** What the list assumes of its scroller before it is laid out (and in a page that lays nothing out). */
const INITIAL_RECT = { width: 1024, height: 1600 };

/** The nearest ancestor that scrolls vertically; the document's scroller when none does. */
export function scrollParentOf(element: HTMLElement | null): HTMLElement | null {
  if (!element) return null;
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

export interface ShotListProps<T> {
  items: readonly T[];
  itemKey(item: T): string;
  label: string;
  scroller: HTMLElement | null;
  render(item: T): ReactNode;
}

export function ShotList<T>(props: ShotListProps<T>) {
  return props.items.length > VIRTUAL_SHOT_THRESHOLD ? <VirtualShotList {...props} /> : <PlainShotList {...props} />;
}

function PlainShotList<T>({ items, itemKey, label, render }: ShotListProps<T>) {
  return (
    <ul aria-label={label} className="flex flex-col" style={{ gap: CARD_GAP }}>
      {items.map((item) => (
        <li key={itemKey(item)}>{render(item)}</li>
      ))}
    </ul>
  );
}

function VirtualShotList<T>({ items, itemKey, label, scroller, render }: ShotListProps<T>) {
  const [list, setList] = useState<HTMLUListElement | null>(null);
  const [scrollMargin, setScrollMargin] = useState(0);

  // Where the list starts inside its scroller (the tool row sits above it).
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
    estimateSize: () => CARD_ESTIMATE_PX + CARD_GAP,
    overscan: OVERSCAN,
    scrollMargin,
    initialRect: INITIAL_RECT,
    getItemKey: (index) => (items[index] === undefined ? index : itemKey(items[index])),
    measureElement: (element) => element.getBoundingClientRect().height || CARD_ESTIMATE_PX + CARD_GAP,
  });

  return (
    <ul ref={setList} aria-label={label} data-virtual="" className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((row) => (
        <li
          key={row.key}
          ref={virtualizer.measureElement}
          data-index={row.index}
          aria-posinset={row.index + 1}
          aria-setsize={items.length}
          className="absolute top-0 left-0 w-full"
          style={{ transform: `translateY(${row.start - scrollMargin}px)`, paddingBottom: CARD_GAP }}
        >
          {render(items[row.index])}
        </li>
      ))}
    </ul>
  );
}
