// What other screen families use of the groups family: the group files and their reading, and
// the invalidation of an episode's groups after its shots were renumbered.
export * from './model/groupFiles';
export * from './model/confirmation';
export * from './data/invalidate';

// Shot references of group videos: the shots read for the video clips section, the asset file
// index and its rules, speakers, character images, missing references and previews.
export * from './model/assetIndex';
export * from './model/groupShots';
export * from './model/shotReferences';
export { groupsText } from './model/language';
