// The sections of reference-image and text-image projects: storyboard scripts, characters and their
// costumes, scene, prop and shot pictures, voices and speech, shot clips and lip sync.
export { referenceFlowText } from './model/language';

// Script records shared by the reference-image sections: value readers, paths and part files, shots and their ids.
export * from './model/values';
export * from './model/scriptRecords';

// Characters and their costumes per episode.
export { CharacterWardrobeSection, type CharacterWardrobeSectionProps } from './CharacterWardrobeSection';

// Storyboard scripts: the breakdown of script parts into storyboards, the shots and their edits.
export { StoryboardScriptsSection, type StoryboardScriptsSectionProps } from './StoryboardScriptsSection';
export { breakdownTaskCode, storyboardPath, STORYBOARD_DIR, STORYBOARD_PREFIX } from './model/scripts';
