import type { CataloguedRun } from './types';

// The runs of this screen family.
export const GROUPS_RUNS: readonly CataloguedRun[] = [];
