import type { CataloguedRun } from './types';

// The runs of this screen family.
export const REFERENCE_FLOW_RUNS: readonly CataloguedRun[] = [
  { id: 'wardrobe-characters', registered: true, what: 'wardrobe: characters' },
  { id: 'wardrobe-design', registered: true, what: 'wardrobe: designs' },
  { id: 'wardrobe-images', registered: true, what: 'wardrobe: pictures' },
  { id: 'scene-props-recognition', registered: true, what: 'scene and prop recognition' },
  { id: 'scene-props-pictures', registered: true, what: 'scene and prop pictures' },
  { id: 'storyboard-scripts-breakdown', registered: true, what: 'storyboard script breakdown' },
  { id: 'shot-pictures', registered: true, what: 'shot pictures' },
  { id: 'storyboard-script-shot-save', registered: false, what: 'storyboard scripts: saving an edited shot' },
  { id: 'wardrobe-add-character', registered: false, what: 'wardrobe: adding a character by hand' },
  { id: 'scene-props-upload', registered: false, what: "scenes and props: uploading one's own picture for a missing location or prop" },
  {
    id: 'character-voices-load',
    registered: false,
    what: 'character voices: opening or refreshing the section (needs-voice flags, voice library copy)',
  },
  { id: 'character-voice-save', registered: false, what: "character voices: saving one character's voice" },
  { id: 'character-voices-ai-match', registered: false, what: 'character voices: AI voice match' },
  { id: 'speech-generation', registered: false, what: 'speech generation: "start generating"' },
  { id: 'narration-clip-generation', registered: false, what: 'shot clips: "start generating"' },
  { id: 'lip-sync-face-detection', registered: false, what: 'lip sync: face detection' },
  { id: 'lip-sync-generation', registered: false, what: 'lip sync: "start generating"' },
  { id: 'lip-sync-face-choice', registered: false, what: "lip sync: choosing a shot's face" },
];
