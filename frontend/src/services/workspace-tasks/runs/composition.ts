import type { CataloguedRun } from './types';

// The runs of this screen family.
export const COMPOSITION_RUNS: readonly CataloguedRun[] = [
  { id: 'video-merge', registered: true, what: '"start composing" (merge)' },
  { id: 'cover-generation', registered: false, what: '"generate cover"' },
];
