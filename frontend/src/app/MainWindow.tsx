import { ArrowLeft, Plus } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  AccountMenu,
  HeaderRechargeButton,
  HeaderUpdateButton,
  LegalDocumentViewer,
  useQuorvelAuth,
  type LegalDocType,
} from '../screens/auth';
import { NotificationBell, NotificationsProvider } from '../screens/notifications';
import { ProjectFormDialog, ProjectListPage, useProjectListController } from '../screens/projects';
import { SettingsPage, UpdateConfirmDialog, useUpdateInstallFlow } from '../screens/settings';
import { useMediaToolsCheck } from '../services/mediaToolsCheck';
import { setWindowTitle } from '../shell';
import { Button } from '../ui';

type Page = 'projects' | 'settings';

// The main window: the project list or the settings screen under a header with the account
// menu, the recharge button, the notification bell, the update button, the page title and "New
// Project". Announcements and notifications are followed in this window only.
export function MainWindow() {
  const { t } = useTranslation();
  const auth = useQuorvelAuth();
  const controller = useProjectListController();
  const update = useUpdateInstallFlow();
  useMediaToolsCheck({ uiLanguage: auth.uiLanguage });
  const [page, setPage] = useState<Page>('projects');
  const [legalDoc, setLegalDoc] = useState<LegalDocType | null>(null);
  const summary = controller.accountSummary;

  // The document and the native window carry the page's title; a refused title call changes
  // nothing else.
  const title = page === 'settings' ? t('common.settings') : t('projects.managerTitle');
  useEffect(() => {
    document.title = title;
    setWindowTitle(title).catch(() => undefined);
  }, [title]);

  const createProject = () => {
    setPage('projects');
    controller.setIsCreateOpen(true);
  };

  return (
    <NotificationsProvider>
      <div className="flex min-h-screen flex-col">
        <header className="sticky top-0 z-30 grid h-14 shrink-0 grid-cols-[1fr_auto_1fr] items-center gap-3 border-b bg-card px-4">
          <div className="flex min-w-0 items-center gap-2">
            {page === 'settings' ? (
              <Button variant="ghost" size="sm" onClick={() => setPage('projects')}>
                <ArrowLeft aria-hidden />
                {t('common.back')}
              </Button>
            ) : (
              <>
                <AccountMenu
                  username={summary.username ?? auth.username}
                  credits={summary.credits}
                  parentUsername={summary.parentUsername}
                  parentCredits={summary.parentCredits}
                  creditsLoading={controller.accountSummaryLoading}
                  onOpenSettings={() => setPage('settings')}
                  onCheckUpdate={() => void update.checkForUpdates()}
                  onInstallUpdate={() => void update.installUpdate()}
                  isCheckingUpdate={update.isChecking}
                  isInstallingUpdate={update.isInstalling}
                  hasUpdate={update.hasUpdate}
                  availableVersion={update.updateInfo?.availableVersion}
                  updateNotes={update.updateInfo?.notes}
                  onOpenProjectsRoot={() => void controller.handleOpenProjectsRoot()}
                  onOpenUserAgreement={() => setLegalDoc('user_agreement')}
                  onOpenPrivacyPolicy={() => setLegalDoc('privacy')}
                />
                <HeaderRechargeButton label={t('account.menu.recharge')} />
                <NotificationBell />
                <HeaderUpdateButton
                  hasUpdate={update.showUpdateBadge}
                  availableVersion={update.updateInfo?.availableVersion}
                  isInstalling={update.isInstalling}
                  onInstallUpdate={() => void update.requestInstall()}
                />
              </>
            )}
          </div>
          <h1 className="truncate text-base font-semibold">{title}</h1>
          <div className="flex justify-end">
            <Button onClick={createProject}>
              <Plus aria-hidden />
              {t('app.newProject')}
            </Button>
          </div>
        </header>
        {page === 'settings' ? (
          <main className="mx-auto flex w-full max-w-3xl flex-1 flex-col p-6">
            <SettingsPage
              open
              isCheckingUpdate={update.isChecking}
              isInstallingUpdate={update.isInstalling}
              updateInfo={update.updateInfo}
              canInstallUpdate={update.hasUpdate}
              onCheckUpdate={() => void update.checkForUpdates()}
              onInstallUpdate={() => void update.installUpdate()}
            />
          </main>
        ) : (
          <ProjectListPage
            controller={controller}
            renderCreateDialog={(slot) => (
              <ProjectFormDialog
                open={slot.open}
                onOpenChange={slot.onOpenChange}
                onSubmit={slot.onSubmit}
                submitting={slot.submitting}
                region={slot.region}
                uiLanguage={slot.uiLanguage}
              />
            )}
          />
        )}
        <UpdateConfirmDialog {...update.confirmDialog} />
        <LegalDocumentViewer docType={legalDoc} region={auth.region} uiLanguage={auth.uiLanguage} onClose={() => setLegalDoc(null)} />
      </div>
    </NotificationsProvider>
  );
}
