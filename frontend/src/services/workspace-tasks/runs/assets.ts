import type { CataloguedRun } from './types';

// The runs of this screen family.
export const ASSETS_RUNS: readonly CataloguedRun[] = [
  { id: 'identify-all', registered: true, what: '"identify all" (assets)' },
  { id: 'identify-', prefix: true, registered: true, what: 'identify one kind: characters, scenes, props …' },
];
