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
export * from './data/runState';
export * from './data/generation';
export * from './data/optimise';
export * from './GenerationBar';
export * from './OptimiseDialog';
