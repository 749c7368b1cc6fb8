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

// Shots: cards, the editor, references and their flows.
export * from './model/shotView';
export * from './data/shotFlow';
export * from './ShotCard';
export * from './ShotEditDialog';
export * from './ReferenceRows';
export * from './AddReferenceDialog';
export * from './BatchReferenceDialog';
export * from './EpisodeAssetsDialog';

// Importing custom storyboards and correcting dialogue from subtitles: rows, page-lifetime state, flows and dialogs.
export * from './model/importRows';
export * from './data/importState';
export * from './data/importEnv';
export * from './data/importFlow';
export * from './data/srtFlow';
export * from './ImportDialog';
export * from './SrtDialog';

export * from './data/runState';
export * from './data/generation';
export * from './data/optimise';
export * from './GenerationBar';
export * from './OptimiseDialog';
