import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { memo, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { SHOT_CARD_ESTIMATE_PX, SHOT_LIST_INITIAL_RECT, SHOT_LIST_OVERSCAN, VIRTUAL_LIST_THRESHOLD } from '../model/pageRules';
import type { ShotRecord } from '../model/shots';

// The shot cards one under another. The list scrolls with the section area around it; above 50
// shots only the cards near the view are in the page, each measured once drawn.

const CARD_GAP = 12;

/** The nearest ancestor that scrolls vertically; the document's scroller when none does. */
export function scrollParentOf(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

export interface ShotListProps {
  shots: readonly ShotRecord[];
  label: string;
  renderCard(shot: ShotRecord): ReactNode;
  /** Tells the page which element scrolls the list (for keeping and resetting its position). */
  onScroller?(element: HTMLElement | null): void;
}

export function ShotList(props: ShotListProps) {
  return props.shots.length > VIRTUAL_LIST_THRESHOLD ? <VirtualShotList {...props} /> : <PlainShotList {...props} />;
}

// One card, drawn again only when its shot or the way cards are drawn changes: scrolling
// re-renders the list at every step, and the cards already in view stay as they are.
const ShotSlot = memo(function ShotSlot({ shot, renderCard }: { shot: ShotRecord; renderCard(shot: ShotRecord): ReactNode }) {
  return renderCard(shot);
});

function useScroller(listRef: React.RefObject<HTMLElement | null>, onScroller?: (element: HTMLElement | null) => void) {
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const element = scrollParentOf(listRef.current);
    setScroller(element);
    onScroller?.(element);
    return () => onScroller?.(null);
  }, [listRef, onScroller]);
  return scroller;
}

function PlainShotList({ shots, label, renderCard, onScroller }: ShotListProps) {
  const listRef = useRef<HTMLUListElement>(null);
  useScroller(listRef, onScroller);
  return (
    <ul ref={listRef} aria-label={label} data-testid="shot-list" className="flex flex-col" style={{ gap: CARD_GAP }}>
      {shots.map((shot) => (
        <li key={shot.sceneId}>
          <ShotSlot shot={shot} renderCard={renderCard} />
        </li>
      ))}
    </ul>
  );
}

function VirtualShotList({ shots, label, renderCard, onScroller }: ShotListProps) {
  const listRef = useRef<HTMLUListElement>(null);
  const scroller = useScroller(listRef, onScroller);
  const [scrollMargin, setScrollMargin] = useState(0);

  // Where the list starts inside its scroller (the header and bars sit above it). It moves when
  // what stands above it changes, as the bars fold away ("收起") or come back ("展开"): the list's
  // parent changes its height then, while the scroller keeps its own.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || !scroller) return;
    const measure = () => {
      const top = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setScrollMargin(Math.max(0, Math.round(top)));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(scroller);
    if (list.parentElement && list.parentElement !== scroller) observer.observe(list.parentElement);
    return () => observer.disconnect();
  }, [scroller]);

  // The list takes over a scroller that may already stand somewhere: the window put a remembered
  // place back, or the list was a plain one until its episode grew past the limit. The virtualizer
  // starts from where the scroller stands, not from the top, or it would scroll it there.
  const instance = useRef<Virtualizer<HTMLElement, Element> | null>(null);
  useLayoutEffect(() => {
    if (scroller && instance.current) instance.current.scrollOffset = scroller.scrollTop;
  }, [scroller]);

  const virtualizer = useVirtualizer({
    count: shots.length,
    getScrollElement: () => scroller,
    estimateSize: () => SHOT_CARD_ESTIMATE_PX + CARD_GAP,
    overscan: SHOT_LIST_OVERSCAN,
    scrollMargin,
    initialRect: SHOT_LIST_INITIAL_RECT,
    getItemKey: (index) => shots[index]?.sceneId ?? index,
    // A card is never flat; a zero height means the element is not laid out (yet).
    measureElement: (element) => element.getBoundingClientRect().height || SHOT_CARD_ESTIMATE_PX + CARD_GAP,
  });
  instance.current = virtualizer;

  return (
    <ul
      ref={listRef}
      aria-label={label}
      data-testid="shot-list"
      data-virtual=""
      className="relative w-full"
      style={{ height: virtualizer.getTotalSize() }}
    >
      {virtualizer.getVirtualItems().map((row) => {
        const shot = shots[row.index];
        return (
          <li
            key={row.key}
            ref={virtualizer.measureElement}
            data-index={row.index}
            aria-posinset={row.index + 1}
            aria-setsize={shots.length}
            className="absolute top-0 left-0 w-full"
            style={{ transform: `translateY(${row.start - scrollMargin}px)`, paddingBottom: CARD_GAP }}
          >
            <ShotSlot shot={shot} renderCard={renderCard} />
          </li>
        );
      })}
    </ul>
  );
}
