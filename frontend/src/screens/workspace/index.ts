// What the root and other screen families use of the workspace family.
export {
  getProjectSections,
  localizeSections,
  type SectionComponentKey,
  type WorkspaceSection,
} from './model/sections';
export { WorkspaceShell, type WorkspaceShellProps } from './WorkspaceShell';
export { createWorkspaceStop, MAIN_WINDOW_LABEL, type WorkspaceStop, type WorkspaceStopOptions } from './shell/stop';
export {
  ARTIFACT_UPDATED_EVENT,
  dispatchArtifactUpdated,
  type ArtifactName,
  type ArtifactUpdatedDetail,
} from './shell/useArtifactStamps';
export { sectionScreenOf, type SectionScreenDescriptor, type SectionScreenKind } from './shell/screens';
export type { ArtifactStamps, SectionScreenComponents, SectionScreenProps } from './shell/sectionScreens';
// The services every section shares: status publisher, viewer openers with galleries, dialogs.
export * from './services';
// Reference material of the video sections.
export * from './references';
