// The sections of reference-image and text-image projects: storyboard scripts, characters and their
// costumes, scene, prop and shot pictures, voices and speech, shot clips and lip sync.
export { referenceFlowText } from './model/language';

// Script records shared by the reference-image sections: value readers, paths and part files, shots and their ids.
export * from './model/values';
export * from './model/scriptRecords';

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
