import type { CataloguedRun } from './types';

// The runs of this screen family.
export const ASSETS_RUNS: readonly CataloguedRun[] = [
  { id: 'identify-all', registered: true, what: '"identify all" (assets)' },
  { id: 'identify-', prefix: true, registered: true, what: 'identify one kind: characters, scenes, props …' },
  { id: 'asset-delete-character', registered: false, what: 'a character card\'s "delete character"' },
  { id: 'asset-delete-scene-prop', registered: false, what: 'a scene or prop card\'s "delete"' },
  { id: 'asset-delete-wardrobe', registered: false, what: 'a wardrobe card\'s "delete wardrobe"' },
  { id: 'asset-delete-source', registered: false, what: 'a pending redraw card\'s "delete asset" (the source asset)' },
  { id: 'asset-merge-characters', registered: false, what: '"merge characters" in a character card\'s menu' },
  { id: 'asset-merge-scene-prop', registered: false, what: '"merge scene" / "merge prop" in a card\'s menu' },
  { id: 'asset-merge-source', registered: false, what: 'a pending redraw card\'s "merge asset" (the source asset)' },
  { id: 'asset-pictures-batch', registered: false, what: '"generate all" and the one-kind picture buttons of the operations panel' },
  {
    id: 'asset-picture-regenerate',
    registered: false,
    what: "a card's regenerate-picture entries (portrait, turnaround, asset image, wardrobe image)",
  },
  { id: 'asset-picture-upload', registered: false, what: 'a card\'s "upload reference" entries (portrait, turnaround, asset, wardrobe)' },
  { id: 'asset-voices-batch', registered: false, what: '"generate voices" in the Manage Voices dialog (the checked characters)' },
  { id: 'asset-voice-regenerate', registered: false, what: 'a character card\'s "regenerate voice"' },
  { id: 'asset-voice-upload', registered: false, what: 'a character card\'s "add voice" and the dialog\'s "upload"' },
  { id: 'asset-reference-video-upload', registered: false, what: 'a character card\'s "add reference video"' },
  { id: 'asset-add', registered: false, what: 'the add-asset dialog\'s "save"' },
  { id: 'asset-edit', registered: false, what: 'the edit dialog\'s "save" of a character, scene or prop' },
  { id: 'asset-rename', registered: false, what: 'the edit dialog\'s "save" with a new name (files and references follow)' },
  { id: 'asset-draft', registered: false, what: "the add dialog's AI draft (the AI scene draft among them)" },
  { id: 'asset-character-rewrite', registered: false, what: 'a character card\'s "AI refine character"' },
  { id: 'asset-wardrobe-edit', registered: false, what: 'the wardrobe edit dialog\'s "save"' },
  { id: 'asset-narrator-voice', registered: false, what: 'the narrator card\'s "use another character\'s voice"' },
  {
    id: 'asset-page-derived-fields',
    registered: false,
    what: 'opening the assets page (who speaks and where a scene is used go back into the lists)',
  },
  { id: 'asset-wardrobe-design', registered: false, what: "the add-wardrobe dialog's AI design" },
  { id: 'asset-wardrobe-add', registered: false, what: 'the add-wardrobe dialog\'s "save"' },
];
