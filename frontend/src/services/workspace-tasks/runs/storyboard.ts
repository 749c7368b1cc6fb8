import type { CataloguedRun } from './types';

// The runs of this screen family. None enters the task registry: the storyboard page keeps its
// own run state (generation, optimisation, page operations).
export const STORYBOARD_RUNS: readonly CataloguedRun[] = [
  { id: 'storyboard-generate', registered: false, what: '"Start splitting": storyboards generated from the chosen script parts' },
  {
    id: 'storyboard-redraw-targets',
    registered: false,
    what: 'redraw projects: target storyboards generated from the chosen source groups',
  },
  { id: 'storyboard-import-episode', registered: false, what: 'import dialog: one episode imported from its chosen file' },
  { id: 'storyboard-import-all', registered: false, what: 'import dialog: every chosen episode imported' },
  { id: 'storyboard-srt-correct', registered: false, what: "SRT dialog: an episode's dialogue corrected from a subtitle file" },
  { id: 'storyboard-optimise', registered: false, what: '"Optimise storyboards": the chosen storyboards checked and fixed in the cloud' },
  { id: 'storyboard-optimise-adopt', registered: false, what: 'optimisation dialog "Adopt": a stored result written over its storyboard' },
  { id: 'storyboard-shot-save', registered: false, what: 'shot editor "Save": one shot saved, and the group prompts holding it' },
  { id: 'storyboard-shot-insert', registered: false, what: 'shot card "Insert shot before/after this one", then "Save"' },
  { id: 'storyboard-shot-delete', registered: false, what: 'shot card "Delete shot"' },
  { id: 'storyboard-reference-remove', registered: false, what: 'shot editor "Delete reference": one reference removed at once' },
  { id: 'storyboard-batch-references', registered: false, what: '"Quick edit asset references", "Save"' },
  {
    id: 'storyboard-dialogue-sync',
    registered: false,
    what: 'after a storyboard change: who speaks where written into the character list',
  },
  { id: 'storyboard-wardrobe-reason', registered: false, what: "wardrobe dialog: the user's reason for an episode saved" },
  { id: 'storyboard-wardrobe-design', registered: false, what: "wardrobe dialog: the episodes' outfits designed in the cloud" },
  {
    id: 'storyboard-wardrobe-pictures',
    registered: false,
    what: "wardrobe dialog or a shot's wardrobe-image action: outfit turnaround pictures",
  },
  { id: 'storyboard-new-assets-ignore', registered: false, what: 'new assets dialog: ignore, and ignoring the names used once' },
  { id: 'storyboard-new-assets-add-only', registered: false, what: 'new assets dialog: add only' },
  { id: 'storyboard-new-assets-design', registered: false, what: 'new assets dialog: add and design, and designing added ones' },
  { id: 'storyboard-new-assets-add-all', registered: false, what: 'new assets dialog: add all and generate' },
  {
    id: 'storyboard-new-assets-images',
    registered: false,
    what: "new assets dialog or a shot's asset-image action: asset pictures generated",
  },
];
