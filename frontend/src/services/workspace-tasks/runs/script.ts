import type { CataloguedRun } from './types';

// The runs of this screen family.
export const SCRIPT_RUNS: readonly CataloguedRun[] = [];
