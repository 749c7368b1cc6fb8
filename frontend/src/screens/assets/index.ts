// What other screen families use of the assets family: the asset model (records, names of
// asset files, prompts, wardrobes, card texts, card records) and the section activity the
// workspace watches.
import './language'; // the family's texts, before anything of it is evaluated

export * from './model/records';
export * from './model/files';
export * from './model/prompts';
export * from './model/wardrobe';
export * from './model/cardTexts';
export * from './model/items';
export * from './model/registries';
export { assetText, textLanguage, type TextLanguage } from './model/texts';

// Loading the page's data, quiet reloads and the project artifact event.
export * from './data';
export * from './model/requestedAction';
export * from './model/viewerLists';

// The page and its workspace section.
export { AssetsPage, type AssetsPageProps } from './AssetsPage';
export { AssetsSection } from './AssetsSection';
export { useAssetsActivity } from './useAssetsPage';

// The redraw source-asset extraction, shared with the video import section, and its progress.
export {
  extractSourceAssets,
  getSourceAssetProgress,
  isSourceExtractionRunning,
  subscribeSourceAssetProgress,
  type RedrawEnv,
  type SourceAssetProgress,
} from './data/redrawAssets';
export { useSourceAssetProgress } from './useRedrawAssets';
export type * from './operations';

// The asset lists and the voice mapping as the storyboard section reads and updates them.
export { kindListFileOptions, readKindList, updateKindList, type ListStore } from './data/identify';
export { readKindListForDisplay, readVoiceMappingDocumentForDisplay, readVoiceMappingForDisplay } from './data/displayReads';
export { parseVoiceMapping, voiceMappingEntry, voiceMappingKey, type VoiceMapping } from './model/voiceMapping';
export { readVoiceMapping, readVoiceMappingDocument } from './data/voices';
