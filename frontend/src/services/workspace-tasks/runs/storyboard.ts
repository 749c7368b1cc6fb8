import type { CataloguedRun } from './types';

// The runs of this screen family.
export const STORYBOARD_RUNS: readonly CataloguedRun[] = [];
