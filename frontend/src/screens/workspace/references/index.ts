// Reference material of the video sections: the four lists with their labels, "@" mentions,
// file pickers and drops, tiles, and the project-asset dialog. Hosted by the free video section
// and the clip revisions.
export { ReferenceAreas, type ReferenceAreasProps } from './ReferenceAreas';
export { ReferenceTile, type ReferenceTileProps } from './ReferenceTile';
export { MentionTextarea, type MentionTextareaProps } from './MentionTextarea';
export { ProjectAssetDialog, type AssetDialogTarget, type ProjectAssetDialogProps } from './ProjectAssetDialog';
export { useReferenceLists, type ReferenceListsController, type UseReferenceListsOptions } from './useReferenceLists';
export { useFileDropZones, type DropZone, type DropZoneHandlers, type FileDropZones } from './useFileDropZones';
export { useSingleAudio, type SingleAudio } from './useSingleAudio';
export { pickReferenceFiles, PICKER_FILTERS, type PickTarget } from './pickers';
export { createMediaProbe, pageUrlOf, type MediaProbe } from './data/mediaProbe';
export {
  loadProjectAssetCandidatesForDisplay,
  readAssetListingForDisplay,
  type AssetListingStore,
  type ProjectAssetCandidates,
  type ReferenceProject,
} from './data/projectAssetSource';
export {
  AUDIO_EXTENSIONS,
  IMAGE_EXTENSIONS,
  RECOGNISED_IMAGE_EXTENSIONS,
  VIDEO_EXTENSIONS,
  extensionOf,
  newFileKind,
  recognisedKind,
  type MediaKind,
} from './model/mediaKinds';
export {
  REFERENCE_LIST_KEYS,
  addByKind,
  addEntriesByKind,
  addReferenceItems,
  emptyReferenceLists,
  itemsInOrder,
  labelLanguageOf,
  relabel,
  removeReferenceItem,
  type LabelLanguage,
  type ReferenceEntry,
  type ReferenceItem,
  type ReferenceListKey,
  type ReferenceLists,
  type ReferenceListsState,
} from './model/referenceLists';
export { cycleIndex, insertMention, mentionItemsOf, mentionOpensAt, type MentionItem } from './model/mentions';
export {
  besideVideoThumbnailPath,
  durationSuffix,
  formatSeconds,
  pathHash36,
  projectThumbnailPath,
  rollingHash32,
  thumbnailBaseName,
} from './model/thumbnails';
export {
  ASSET_CATEGORIES,
  ASSET_FOLDERS,
  buildAssetCandidates,
  countByMediaType,
  exceedsLimits,
  usesMainImagesOnly,
  type AssetCategory,
  type AssetFilter,
  type AssetListing,
  type ProjectAssetCandidate,
  type ReferenceLimits,
} from './model/projectAssets';
