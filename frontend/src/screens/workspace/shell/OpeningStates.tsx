import { FolderX, X } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Spinner } from '../../../ui';

// What the window shows before it has a project to frame: the wait, or the project is gone.

export function WorkspaceLoading() {
  const { t } = useTranslation();
  return (
    <main className="flex min-h-screen items-center justify-center p-6 text-muted-foreground">
      <Spinner label={t('projects.workspace.loading')} />
    </main>
  );
}

export function ProjectNotFound({ onClose }: { onClose(): Promise<void> }) {
  const { t } = useTranslation('translation', { keyPrefix: 'projects.workspace' });
  const [closing, setClosing] = useState(false);
  const close = () => {
    setClosing(true);
    void onClose().finally(() => setClosing(false));
  };
  return (
    <main className="flex min-h-screen items-center justify-center p-6">
      <section
        aria-labelledby="workspace-not-found-title"
        className="flex w-full max-w-md flex-col items-center gap-4 rounded-lg border border-border bg-card p-8 text-center shadow-sm"
      >
        <FolderX aria-hidden className="size-10 text-muted-foreground" />
        <h1 id="workspace-not-found-title" className="text-lg font-semibold">
          {t('notFoundTitle')}
        </h1>
        <p className="text-sm text-muted-foreground">{t('notFoundMessage')}</p>
        <Button onClick={close} aria-busy={closing || undefined}>
          <X aria-hidden />
          {t('closeWindow')}
        </Button>
      </section>
    </main>
  );
}
