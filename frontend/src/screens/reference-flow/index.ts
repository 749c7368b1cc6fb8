// The sections of reference-image and text-image projects: storyboard scripts, characters and their
// costumes, scene, prop and shot pictures, voices and speech, shot clips and lip sync.
export { referenceFlowText } from './model/language';

// Characters and their costumes per episode.
export { CharacterWardrobeSection, type CharacterWardrobeSectionProps } from './CharacterWardrobeSection';
