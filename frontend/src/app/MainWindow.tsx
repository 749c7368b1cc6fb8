import { useQuery } from '@tanstack/react-query';
import { ArrowLeft } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../lib/errorText';
import { imageUrl } from '../lib/images';
import {
  AccountMenu,
  HeaderRechargeButton,
  HeaderUpdateButton,
  LegalDocumentViewer,
  useQuorvelAuth,
  type LegalDocType,
} from '../screens/auth';
import { readBalanceSummary } from '../screens/billing';
import { SettingsPage, useUpdateActions } from '../screens/settings';
import { distributionProfile } from '../services/edition';
import { memberApi } from '../services/native';
import { projectStore } from '../services/projects';
import { Button } from '../ui';
import { RootPage } from './RootPage';

export const balanceKeys = { all: ['member', 'balance'] as const };

// The main window until the project list takes its place: a title bar with the account menu and
// the recharge and update buttons, over either the start page or the settings screen.
export function MainWindow() {
  const { t } = useTranslation();
  const auth = useQuorvelAuth();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [legalDoc, setLegalDoc] = useState<LegalDocType | null>(null);
  const update = useUpdateActions();
  const balance = useQuery({ queryKey: balanceKeys.all, queryFn: memberApi.getBalance, enabled: auth.isAuthenticated });
  const summary = readBalanceSummary(balance.data);

  const openProjectsRoot = () =>
    void projectStore.openProjectsRootDirectory().catch((error: unknown) => toast.error(errorText(error)));

  return (
    <div className="flex min-h-screen flex-col">
      <header className="flex h-14 shrink-0 items-center gap-3 border-b bg-card px-4">
        <img src={imageUrl('appIcon')} alt="" width={28} height={28} />
        <span className="font-semibold">{distributionProfile.productName}</span>
        <div className="ml-auto flex items-center gap-2">
          <HeaderUpdateButton
            hasUpdate={update.hasUpdate}
            availableVersion={update.updateInfo?.availableVersion}
            isInstalling={update.isInstalling}
            onInstallUpdate={() => void update.installUpdate()}
          />
          <HeaderRechargeButton label={t('account.menu.recharge')} />
          <AccountMenu
            username={auth.username}
            credits={summary.credits}
            parentUsername={summary.parentUsername}
            parentCredits={summary.parentCredits}
            creditsLoading={balance.isPending && auth.isAuthenticated}
            onOpenSettings={() => setSettingsOpen(true)}
            onCheckUpdate={() => void update.checkForUpdates()}
            onInstallUpdate={() => void update.installUpdate()}
            isCheckingUpdate={update.isChecking}
            isInstallingUpdate={update.isInstalling}
            hasUpdate={update.hasUpdate}
            availableVersion={update.updateInfo?.availableVersion}
            updateNotes={update.updateInfo?.notes}
            onOpenProjectsRoot={openProjectsRoot}
            onOpenUserAgreement={() => setLegalDoc('user_agreement')}
            onOpenPrivacyPolicy={() => setLegalDoc('privacy')}
          />
        </div>
      </header>
      {settingsOpen ? (
        <main className="mx-auto flex w-full max-w-3xl flex-1 flex-col gap-4 p-6">
          <Button variant="ghost" className="self-start" onClick={() => setSettingsOpen(false)}>
            <ArrowLeft aria-hidden />
            {t('common.back')}
          </Button>
          <SettingsPage
            open={settingsOpen}
            isCheckingUpdate={update.isChecking}
            isInstallingUpdate={update.isInstalling}
            updateInfo={update.updateInfo}
            canInstallUpdate={update.hasUpdate}
            onCheckUpdate={() => void update.checkForUpdates()}
            onInstallUpdate={() => void update.installUpdate()}
          />
        </main>
      ) : (
        <RootPage />
      )}
      <LegalDocumentViewer
        docType={legalDoc}
        region={auth.region}
        uiLanguage={auth.uiLanguage}
        onClose={() => setLegalDoc(null)}
      />
    </div>
  );
}
