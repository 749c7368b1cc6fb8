import type { CataloguedRun } from './types';

// The runs of this screen family.
export const GROUPS_RUNS: readonly CataloguedRun[] = [
  { id: 'video-clip-groups-save', registered: false, what: "the groups editor's save" },
];
