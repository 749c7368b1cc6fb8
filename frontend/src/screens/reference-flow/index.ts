// The sections of reference-image and text-image projects: storyboard scripts, characters and their
// costumes, scene, prop and shot pictures, voices and speech, shot clips and lip sync.
export { referenceFlowText } from './model/language';

// Script records shared by the reference-image sections: value readers, paths and part files, shots and their ids.
export * from './model/values';
export * from './model/scriptRecords';
