import type { CataloguedRun } from './types';

// The runs of this screen family.
export const FREE_GENERATION_RUNS: readonly CataloguedRun[] = [
  { id: 'free-image-generation', registered: false, what: '"generate" of the free image section' },
  { id: 'free-image-records', registered: false, what: "the free image section's load (marks stale running records cancelled)" },
  { id: 'free-video-generation', registered: false, what: '"generate" of the free video section' },
  { id: 'free-video-erase', registered: false, what: '"remove subtitles" of a free video task' },
  { id: 'free-video-records', registered: false, what: "the free video section's load (recovers running records, resumes their tasks)" },
];
