import type { CataloguedRun } from './types';

// The runs of this screen family.
export const COMPOSITION_RUNS: readonly CataloguedRun[] = [{ id: 'video-merge', registered: true, what: '"start composing" (merge)' }];
