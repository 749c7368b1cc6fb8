// What the root and other screen families use of the workspace family.
export {
  getProjectSections,
  localizeSections,
  type SectionComponentKey,
  type WorkspaceSection,
} from './model/sections';
