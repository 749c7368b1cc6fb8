// What other screen families use of the storyboard family: shot records and their edits, the
// storyboard prompts, asset matching and shot references, outfits from storyboards, new assets
// and their dialogs.
export * from './model/shots';
export * from './model/edits';
export * from './model/texts';
export * from './model/prompts';
export * from './model/matching';
export * from './model/references';
export * from './model/wardrobe';
export * from './model/newAssets';
export { storyboardText } from './model/language';
export * from './data/ignoreList';
export * from './NewAssetsDialog';
export * from './WardrobeDialog';
export * from './model/shotView';
export * from './data/shotFlow';
export * from './ShotCard';
export * from './ShotEditDialog';
export * from './ReferenceRows';
export * from './AddReferenceDialog';
export * from './BatchReferenceDialog';
export * from './EpisodeAssetsDialog';
