// The windows the page creates, from one table of kinds: labels, addresses, sizes, what happens
// when the label is already open, and the failure toast; and what a browser tab cannot show.
export {
  openCreditDetailsWindow,
  openCustomerServiceWindow,
  openImagePreviewWindow,
  openRechargeWindow,
  openVideoPlayerWindow,
  openWorkspaceWindow,
  type ImagePreviewOptions,
  type MediaWindowItem,
  type VideoPlayerOptions,
  type WindowLanguage,
  type WorkspaceWindowProject,
} from './openers';
export { onPathToShow, PATH_HANDED_OVER_EVENT, showingLocalPath, withoutPathNotice, type PathToShow } from './localPaths';
export { fnv1a64, mediaIdentity, mediaWindowId, MEDIA_ID_MAX } from './mediaId';
export {
  isEnglish,
  localText,
  openWindowOfKind,
  windowLabel,
  windowOptions,
  windowUrl,
  type OpenWindowOptions,
  type WindowRequest,
} from './openWindow';
export { keepInTab, recallInTab } from './tabMemory';
export { WINDOW_KINDS, type LocalText, type WhenOpen, type WindowKind, type WindowKindName, type WindowSize } from './windowKinds';
