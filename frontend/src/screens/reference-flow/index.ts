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

// Scene, prop and shot pictures: reference lookup, picture prompts, model lists, the two sections.
export {
  assetImagePrompt,
  initialShotPrompt,
  missingSummary,
  PICTURE_REFERENCE_FOLDERS,
  readPictureModelOptions,
  resolveReferences,
  SCENE_PROPS_MODEL_GROUP,
  SHOT_IMAGE_MODEL_GROUP,
  shotImagePrompt,
  shotPicturePath,
  type MissingReference,
  type PictureAssetMode,
  type PictureModelOption,
  type ShotReference,
} from './model/pictures';
export { loadShotViews, recordAssetImage, type ShotView } from './data/pictures';
export { ScenePropsSection } from './ScenePropsSection';
export { ReferenceImageShotsSection } from './ReferenceImageShotsSection';

// Character voices and speech generation.
export { CharacterVoicesSection } from './CharacterVoicesSection';
export { SpeechGenerationSection } from './SpeechGenerationSection';
export {
  clampSpeed,
  compareCharacterNames,
  defaultSpeed,
  parseVoiceMappingText,
  roundSpeed,
  VOICE_MAPPING_PATH,
  voiceMappingText,
  type CharacterVoiceMapping,
  type VoiceChoice,
} from './model/voices';
export {
  audioSceneId,
  findSpeechVoice,
  generatedSceneIds,
  normaliseSpeaker,
  speechAudioPath,
  staleSpeechFiles,
} from './model/voicesSpeech';

// Shot clips and lip sync: the two section screens, clip eligibility and length, audio lookups, service lists, face files.
export { NarrationClipsSection, type NarrationClipsSectionProps } from './NarrationClipsSection';
export { LipSyncSection, type LipSyncSectionProps } from './LipSyncSection';
export {
  buildClipScenes,
  clipAudioFile,
  clipDurationSeconds,
  clipModeOf,
  clipPrompt,
  isClipEligible,
  LIP_SYNC_SERVICE_GROUP,
  readLipSyncOptions,
  readVideoServiceOptions,
  videoClipServiceGroup,
  type ClipMode,
  type ClipScene,
  type LipSyncServiceOption,
  type VideoServiceOption,
} from './model/clips';
