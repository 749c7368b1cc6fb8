// The page's only way to the native side: commands, events, channels, windows, dialogs and
// local files. Screens and services import from here, never the page interface itself.
export { hasShell, ShellUnavailableError, type ConnectionEnd, type FrontDoor, type ShellInternals } from './internals';
export { ConnectionClosedError, frontDoor, inBrowser, onConnectionEnd, pageHoldsStill, setConnectionClosedWording } from './connection';
export { invoke } from './invoke';
export { Channel, emit, emitTo, listen, once, type ShellEvent, type Unlisten } from './events';
export {
  centerWindow,
  closeOwnWindow,
  closeWindow,
  createWindow,
  currentWindowLabel,
  destroyWindow,
  focusWindow,
  focusWindowTab,
  getWindowTitle,
  hideWindow,
  listWindows,
  setWindowAlwaysOnTop,
  setWindowMinSize,
  setWindowSize,
  setWindowTitle,
  showAndFocusWindow,
  showWindow,
  unminimizeWindow,
  windowExists,
  windowTabName,
  type WindowOptions,
  type WindowTab,
} from './windows';
export { DRAG_EVENTS, onFileDrag, type FileDragEvent, type FileDragKind } from './dragDrop';
export { messageDialog, openDialog, type FileFilter, type MessageDialogOptions, type OpenDialogOptions } from './dialogs';
export { convertFileSrc, getAppName, getAppVersion, restartApp } from './app';
