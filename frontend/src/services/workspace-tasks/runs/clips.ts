import type { CataloguedRun } from './types';

// The runs of this screen family.
export const CLIPS_RUNS: readonly CataloguedRun[] = [
  { id: 'video-clip-generation', registered: true, what: '"start generating" clips' },
  { id: 'video-clip-remove-subtitles:', prefix: true, registered: true, what: "one group's subtitle removal" },
  { id: 'video-clip-ai-grouping', registered: true, what: 'AI grouping' },
  { id: 'supplement-generate:', prefix: true, registered: true, what: 'a supplementary shot generation' },
  { id: 'supplement-erase:', prefix: true, registered: true, what: "a supplementary shot's subtitle removal" },
  { id: 'video-clip-model-choice', registered: false, what: 'choosing the video model in the section bar' },
  { id: 'video-clip-prompt-save', registered: false, what: "the group prompt editor's save" },
  { id: 'video-clip-prompt-restore', registered: false, what: 'a group card\'s "restore system prompt"' },
  { id: 'video-clip-prompt-optimise', registered: false, what: "the prompt editor's optimise (a cloud task)" },
  { id: 'video-clip-legacy-migration', registered: false, what: "the legacy-files dialog's move into the shared folders" },
  { id: 'supplement-selection-save', registered: false, what: "a supplementary selection's references or prompt saved in the dialog" },
  { id: 'supplement-upload', registered: false, what: 'uploading reference files in the supplementary dialog' },
  { id: 'supplement-sync', registered: false, what: "the supplementary section's poll of tasks another window started" },
  { id: 'video-clip-groups-save', registered: false, what: "the groups editor's save" },
];
