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
];
