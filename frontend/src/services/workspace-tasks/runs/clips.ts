import type { CataloguedRun } from './types';

// The runs of this screen family.
export const CLIPS_RUNS: readonly CataloguedRun[] = [
  { id: 'video-clip-generation', registered: true, what: '"start generating" clips' },
  { id: 'video-clip-remove-subtitles:', prefix: true, registered: true, what: "one group's subtitle removal" },
  { id: 'video-clip-ai-grouping', registered: true, what: 'AI grouping' },
  { id: 'supplement-generate:', prefix: true, registered: true, what: 'a supplementary shot generation' },
  { id: 'supplement-erase:', prefix: true, registered: true, what: "a supplementary shot's subtitle removal" },
];
