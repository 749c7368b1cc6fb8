import type { CataloguedRun } from './types';

// The runs of this screen family.
export const FREE_GENERATION_RUNS: readonly CataloguedRun[] = [];
