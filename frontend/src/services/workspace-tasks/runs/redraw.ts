import type { CataloguedRun } from './types';

// The runs of this screen family.
export const REDRAW_RUNS: readonly CataloguedRun[] = [];
