import { useTranslation } from 'react-i18next';
import { useUiLanguage } from '../i18n';
import { useProjectQuery, useProjectsChangedListener } from '../screens/projects';
import { useMediaToolsCheck } from '../services/mediaToolsCheck';
import { Spinner } from '../ui';

// A project's workspace window until its sections are built: which project it is, or that it
// is gone.
export function WorkspaceWindow({ projectId }: { projectId: string }) {
  const { t } = useTranslation();
  const project = useProjectQuery(projectId);
  useProjectsChangedListener(projectId);
  const { uiLanguage } = useUiLanguage();
  useMediaToolsCheck({ projectId, uiLanguage });
  return (
    <main className="flex min-h-screen items-center justify-center p-6">
      {project.isPending ? (
        <Spinner label={t('app.workspaceLoading')} />
      ) : project.data ? (
        <h1 className="text-2xl font-semibold">{project.data.projectName}</h1>
      ) : (
        <p role="alert" className="text-muted-foreground">
          {t('app.projectNotFound')}
        </p>
      )}
    </main>
  );
}
