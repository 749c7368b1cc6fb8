import type { CataloguedRun } from './types';

// The runs of this screen family.
export const REDRAW_RUNS: readonly CataloguedRun[] = [
  { id: 'redraw-video-import', registered: false, what: '"select video files" or "select video folder" (import)' },
  { id: 'redraw-video-reorder', registered: false, what: '"finish sorting" (rename the episodes in the new order)' },
  { id: 'redraw-video-delete', registered: false, what: '"delete video" of an episode card' },
  { id: 'redraw-analysis-workflow', registered: false, what: '"start video analysis" over the episodes' },
  { id: 'redraw-dialogue-analysis', registered: false, what: "one episode's dialogue analysis" },
  { id: 'redraw-video-understanding', registered: false, what: "one episode's video understanding (with its source storyboard)" },
  { id: 'redraw-target-save', registered: false, what: '"save and regenerate the prompt" of the redraw target' },
  { id: 'redraw-style-prompt-save', registered: false, what: '"save" of an edited style prompt' },
  { id: 'redraw-metadata-cache', registered: false, what: "the episode list's load (writes the metadata cache)" },
];
