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

// The page, the workspace section and what the page hands its flows.
export * from './model/pageRules';
export { StoryboardPage, type ShotCardContext, type StoryboardPageProps } from './StoryboardPage';
export { StoryboardSection } from './StoryboardSection';
export type { ReferenceVideoFile, StoryboardFlowBase, StoryboardNotifier, StoryboardPageData, StoryboardStore } from './data/pageData';
export * from './data/pageSession';
export { liveStoryboardPageStore, menuEpisodes, type StoryboardPageStore } from './data/loadPage';
