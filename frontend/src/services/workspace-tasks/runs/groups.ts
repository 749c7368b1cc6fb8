import type { CataloguedRun } from './types';

// The runs of this screen family: none of its own. Its group files are written by the runs of the
// clips section (AI grouping, the groups editor's save), catalogued there.
export const GROUPS_RUNS: readonly CataloguedRun[] = [];
