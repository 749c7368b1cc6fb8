import type { ReactNode } from 'react';
import { CardList } from '../../../ui';

// The group cards one under another inside the list's own scroller; a long list is virtualised.
// The scroller is the parent's to remember and reset.

/** Up to this many cards are all drawn; a longer list is virtualised. */
export const VIRTUAL_LIST_THRESHOLD = 30;

export interface GroupListProps<G extends { id: string }> {
  groups: readonly G[];
  label: string;
  scroller: HTMLElement | null;
  renderCard(group: G): ReactNode;
}

export function GroupList<G extends { id: string }>({ groups, label, scroller, renderCard }: GroupListProps<G>) {
  return (
    <CardList
      items={groups}
      itemKey={(group) => group.id}
      label={label}
      scroller={scroller}
      renderCard={renderCard}
      threshold={VIRTUAL_LIST_THRESHOLD}
      estimatePx={460}
      gap={12}
      overscan={2}
      testId="group-list"
    />
  );
}
