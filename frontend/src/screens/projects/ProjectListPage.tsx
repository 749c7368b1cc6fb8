import { FolderPlus } from 'lucide-react';
import { useCallback, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { Region, UiLanguage } from '../../services/edition';
import type { Project, ProjectInput } from '../../services/projects';
import { Button, Spinner } from '../../ui';
import { useQuorvelAuth } from '../auth';
import { ConfirmDialog } from './ConfirmDialog';
import { ProjectCard } from './ProjectCard';
import { ProjectListFooter } from './ProjectListFooter';
import { useProjectCardData, type ProjectListController } from './ProjectListController';

/** What the page hands to the create dialog that the root supplies. */
export interface CreateDialogSlotProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSubmit: (input: ProjectInput) => Promise<void>;
  submitting: boolean;
  region: Region;
  uiLanguage: UiLanguage;
}

export interface ProjectListPageProps {
  controller: ProjectListController;
  /** Renders the project form used to create a project. */
  renderCreateDialog?: (props: CreateDialogSlotProps) => ReactNode;
}

// The main window's list of projects, with their figures and pictures, and the footer.
export function ProjectListPage({ controller, renderCreateDialog }: ProjectListPageProps) {
  const { t } = useTranslation('translation', { keyPrefix: 'projects.list' });
  const { region, uiLanguage } = useQuorvelAuth();
  const { projects, isLoading, setIsCreateOpen, setDeletingProject, deletingProject } = controller;
  const { stats, thumbnails } = useProjectCardData(projects);

  const { openWorkspaceWindow, handleOpenProjectDirectory } = controller;
  const open = useCallback((project: Project) => void openWorkspaceWindow(project).catch(() => undefined), [openWorkspaceWindow]);
  const openDirectory = useCallback(
    (project: Project, event: Parameters<typeof handleOpenProjectDirectory>[1]) => void handleOpenProjectDirectory(project, event),
    [handleOpenProjectDirectory],
  );
  const askDelete = useCallback((project: Project) => setDeletingProject(project), [setDeletingProject]);

  // The texts have no plural forms: English counts one project in the singular.
  const count = t(projects.length === 1 ? 'countOne' : 'count', { total: projects.length });

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <main className="flex flex-1 flex-col gap-4 overflow-y-auto p-6">
        <p className="text-sm text-muted-foreground">{count}</p>
        {isLoading ? (
          <div className="flex flex-1 items-center justify-center text-muted-foreground">
            <Spinner label={t('loading')} />
          </div>
        ) : projects.length === 0 ? (
          <section className="flex flex-1 flex-col items-center justify-center gap-3 text-center">
            <FolderPlus className="size-10 text-muted-foreground" aria-hidden />
            <h2 className="text-lg font-semibold">{t('emptyTitle')}</h2>
            <p className="max-w-md text-sm text-muted-foreground">{t('emptyHint')}</p>
            <Button onClick={() => setIsCreateOpen(true)}>{t('createFirst')}</Button>
          </section>
        ) : (
          <div className="grid grid-cols-[repeat(auto-fill,minmax(18rem,1fr))] gap-4">
            {projects.map((project) => (
              <ProjectCard
                key={project.id}
                project={project}
                stats={stats[project.id]}
                thumbnailUrl={thumbnails[project.id]}
                onOpen={open}
                onOpenDirectory={openDirectory}
                onDelete={askDelete}
              />
            ))}
          </div>
        )}
      </main>
      <ProjectListFooter />
      {renderCreateDialog?.({
        open: controller.isCreateOpen,
        onOpenChange: setIsCreateOpen,
        onSubmit: controller.handleCreate,
        submitting: controller.createPending,
        region,
        uiLanguage,
      })}
      <ConfirmDialog
        isOpen={deletingProject !== null}
        title={t('deleteConfirmTitle')}
        message={t('deleteConfirmMessage', { name: deletingProject?.projectName ?? '' })}
        confirmText={t('deleteProject')}
        disabled={controller.deletePending}
        onConfirm={() => void controller.handleDelete()}
        onCancel={() => setDeletingProject(null)}
      />
    </div>
  );
}
