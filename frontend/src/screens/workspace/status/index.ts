// The workspace's status bar: what every task of the window reports, rotated, with a history;
// and the window's layout sizes.
export { WorkspaceStatusBar, type WorkspaceStatusBarProps } from './WorkspaceStatusBar';
export { useWorkspaceStatus, type StatusClock, type WorkspaceStatusController, type WorkspaceStatusOptions } from './useWorkspaceStatus';
export {
  desktopPlatformOf,
  HISTORY_LIMIT,
  historyLine,
  progressPercent,
  ROTATION_INTERVAL_MS,
  runningKeyOf,
  STATUS_BAR_HEIGHT,
  STATUS_BAR_OPEN_HEIGHT,
  STATUS_PANEL_HEIGHT,
  titleStripHeight,
  WORKSPACE_HEADER_HEIGHT,
  WORKSPACE_MIN_CONTENT_WIDTH,
  WORKSPACE_SIDEBAR_WIDTH,
  type DesktopPlatform,
  type StatusEntry,
  type StatusProgress,
  type StatusState,
} from './statusModel';
