import type { CataloguedRun } from './types';

// The runs of this screen family. None enters the task registry.
export const SCRIPT_RUNS: readonly CataloguedRun[] = [
  {
    id: 'script-apply',
    registered: false,
    what: 'review dialog "Apply": the script split and saved as part files (import, append, typed text)',
  },
  { id: 'script-optimise', registered: false, what: 'review dialog: the script text optimised in the cloud' },
  { id: 'script-translate', registered: false, what: 'translation dialog: the script text translated in the cloud' },
  { id: 'script-file-save', registered: false, what: 'script editor "Save file"' },
  { id: 'script-renumber', registered: false, what: 'split list edit mode "Save": parts deleted and the rest renumbered' },
];
