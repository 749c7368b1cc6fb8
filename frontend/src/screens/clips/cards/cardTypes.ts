import type { ReactNode } from 'react';

// What a group card shows of its reference plan. The section turns its display references into
// these items (a key, whether the reference lacks its file, and the reference itself) and draws
// each one with the tile it passes in; the cards only order, count and frame them.

export type PlanStatus = 'loading' | 'ready' | 'error';

/** The badge a tile carries: used, not used, or still being worked out. */
export type TileBadge = 'adopted' | 'unadopted' | 'loading';

export interface CardPlanItem<T> {
  key: string;
  /** The reference lacks its file (shown first among the references not used). */
  missing: boolean;
  reference: T;
}

export interface CardReferencePlan<T> {
  status: PlanStatus;
  adopted: readonly CardPlanItem<T>[];
  unadopted: readonly CardPlanItem<T>[];
  errorMessage: string;
}

export type RenderTile<T> = (item: CardPlanItem<T>, badge: TileBadge) => ReactNode;

/** The references not used, those lacking their file first, each part in plan order. */
export const unadoptedInOrder = <T>(items: readonly CardPlanItem<T>[]): CardPlanItem<T>[] => [
  ...items.filter((item) => item.missing),
  ...items.filter((item) => !item.missing),
];
