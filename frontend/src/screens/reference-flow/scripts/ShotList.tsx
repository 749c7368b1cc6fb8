import type { ReactNode } from 'react';
import { CardList } from '../../../ui';

// The shots one under another inside the section's scroller. A long list keeps only the cards
// near the view in the page, each measured once drawn (an open edit form is taller).

/** Up to this many shots are all drawn; a longer list is virtualised. */
export const VIRTUAL_SHOT_THRESHOLD = 40;

export interface ShotListProps<T> {
  items: readonly T[];
  itemKey(item: T): string;
  label: string;
  scroller: HTMLElement | null;
  render(item: T): ReactNode;
}

export function ShotList<T>({ items, itemKey, label, scroller, render }: ShotListProps<T>) {
  return (
    <CardList
      items={items}
      itemKey={itemKey}
      label={label}
      scroller={scroller}
      renderCard={render}
      threshold={VIRTUAL_SHOT_THRESHOLD}
      estimatePx={200}
      gap={12}
      overscan={4}
    />
  );
}
