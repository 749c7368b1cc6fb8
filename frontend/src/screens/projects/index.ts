// What the root and other screen families use of the projects family.
import './language'; // the family's texts, before anything of it is evaluated

export { ConfirmDialog, type ConfirmDialogLayer, type ConfirmDialogProps } from './ConfirmDialog';
export { ProjectListPage, type CreateDialogSlotProps, type ProjectListPageProps } from './ProjectListPage';
export {
  useProjectCardData,
  useProjectListController,
  type AccountSummary,
  type ProjectCardData,
  type ProjectListController,
} from './ProjectListController';
export {
  MISSING_PROJECT_ID,
  PROJECTS_CHANGED_EVENT,
  projectKeys,
  useCreateProject,
  useDeleteProject,
  useProjectQuery,
  useProjectsChangedListener,
  useProjectsQuery,
  useUpdateProject,
  type ProjectChangeAction,
  type ProjectsChangedPayload,
} from './data/projectQueries';
export type { ProjectCardStats } from './model/cardStats';
export { ProjectFormDialog, type ProjectFormDialogProps } from './ProjectFormDialog';
export { IssueReportDialog, type IssueReportDialogProps } from './IssueReportDialog';
export { projectModeLabel, projectTypeLabel, resolutionLabel, scriptLanguageLabel, styleLabel } from './model/labels';
export { projectFormFromProject } from './model/record';
