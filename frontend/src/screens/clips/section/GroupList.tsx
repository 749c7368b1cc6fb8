import { useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useState, type ReactNode } from 'react';

// The group cards one under another inside the list's own scroller. A long list keeps only the
// cards near the view in the page, each measured once drawn; the scroller is the parent's to
// remember and reset.

/** Up to this many cards are all drawn; a longer list is virtualised. */
export const VIRTUAL_LIST_THRESHOLD = 30;
const CARD_ESTIMATE_PX = 460;
const CARD_GAP = 12;
const OVERSCAN = 2;
/** What the list assumes of its scroller before it is laid out (and in a page that lays nothing out). */
const INITIAL_RECT = { width: 1024, height: 1600 };

export interface GroupListProps<G extends { id: string }> {
  groups: readonly G[];
  label: string;
  scroller: HTMLElement | null;
  renderCard(group: G): ReactNode;
}

export function GroupList<G extends { id: string }>(props: GroupListProps<G>) {
  return props.groups.length > VIRTUAL_LIST_THRESHOLD ? <VirtualGroupList {...props} /> : <PlainGroupList {...props} />;
}

function PlainGroupList<G extends { id: string }>({ groups, label, renderCard }: GroupListProps<G>) {
  return (
    <ul aria-label={label} data-testid="group-list" className="flex flex-col" style={{ gap: CARD_GAP }}>
      {groups.map((group) => (
        <li key={group.id}>{renderCard(group)}</li>
      ))}
    </ul>
  );
}

function VirtualGroupList<G extends { id: string }>({ groups, label, scroller, renderCard }: GroupListProps<G>) {
  const [list, setList] = useState<HTMLUListElement | null>(null);
  const [scrollMargin, setScrollMargin] = useState(0);

  // Where the list starts inside its scroller (the header sits above it).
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
    count: groups.length,
    getScrollElement: () => scroller,
    estimateSize: () => CARD_ESTIMATE_PX + CARD_GAP,
    overscan: OVERSCAN,
    scrollMargin,
    initialRect: INITIAL_RECT,
    getItemKey: (index) => groups[index]?.id ?? index,
    measureElement: (element) => element.getBoundingClientRect().height || CARD_ESTIMATE_PX + CARD_GAP,
  });

  return (
    <ul
      ref={setList}
      aria-label={label}
      data-testid="group-list"
      data-virtual=""
      className="relative w-full"
      style={{ height: virtualizer.getTotalSize() }}
    >
      {virtualizer.getVirtualItems().map((row) => {
        const group = groups[row.index];
        return (
          <li
            key={row.key}
            ref={virtualizer.measureElement}
            data-index={row.index}
            aria-posinset={row.index + 1}
            aria-setsize={groups.length}
            className="absolute top-0 left-0 w-full"
            style={{ transform: `translateY(${row.start - scrollMargin}px)`, paddingBottom: CARD_GAP }}
          >
            {renderCard(group)}
          </li>
        );
      })}
    </ul>
  );
}
