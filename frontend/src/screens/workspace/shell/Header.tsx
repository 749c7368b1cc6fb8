import { ArrowLeft, FolderOpen, MessageSquareWarning, RefreshCw, Settings2 } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../../ui';
import { HeaderUpdateButton } from '../../auth';
import { UpdateConfirmDialog, type UpdateInstallFlow } from '../../settings';
import { AccountCreditsMenu, type AccountCreditsMenuProps } from './AccountCreditsMenu';
import { HEADER_HEIGHT } from './layout';

export interface HeaderActions {
  backToList(): void;
  openDirectory(): void;
  editConfiguration(): void;
  refresh(): void;
  reportIssue(): void;
}

export interface HeaderProps {
  projectName: string;
  /** "v3.3.2", "v--", or null while it is being read. */
  version: string | null;
  account: AccountCreditsMenuProps;
  update: UpdateInstallFlow;
  actions: HeaderActions;
  refreshing: boolean;
}

function Action({ icon, label, onClick, busy = false }: { icon: ReactNode; label: string; onClick(): void; busy?: boolean }) {
  return (
    <Button variant="ghost" size="sm" onClick={onClick} disabled={busy} aria-busy={busy || undefined}>
      {icon}
      {label}
    </Button>
  );
}

// The workspace header: the way back, the project and the program's version on the left; the
// update offer, the account and credits, and the window's actions on the right.
export function Header({ projectName, version, account, update, actions, refreshing }: HeaderProps) {
  const { t } = useTranslation('translation', { keyPrefix: 'projects.workspace' });
  return (
    <header style={{ height: HEADER_HEIGHT }} className="flex shrink-0 items-center gap-3 border-b border-border bg-card px-4">
      <Button variant="outline" size="sm" onClick={actions.backToList}>
        <ArrowLeft aria-hidden />
        {t('backToList')}
      </Button>
      <div className="flex min-w-0 flex-1 items-baseline gap-2">
        <h1 className="min-w-0 truncate text-base font-semibold">{projectName}</h1>
        {version !== null && (
          <span className="shrink-0 text-xs text-muted-foreground">
            <span className="sr-only">{t('versionLabel')} </span>
            {version}
          </span>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-1.5">
        <HeaderUpdateButton
          hasUpdate={update.showUpdateBadge}
          availableVersion={update.updateInfo?.availableVersion}
          isInstalling={update.isInstalling}
          onInstallUpdate={() => void update.requestInstall()}
        />
        <AccountCreditsMenu {...account} />
        <Action icon={<FolderOpen aria-hidden />} label={t('openDirectory')} onClick={actions.openDirectory} />
        <Action icon={<Settings2 aria-hidden />} label={t('editConfiguration')} onClick={actions.editConfiguration} />
        <Action
          icon={<RefreshCw aria-hidden className={refreshing ? 'animate-spin motion-reduce:animate-none' : undefined} />}
          label={t('refresh')}
          onClick={actions.refresh}
          busy={refreshing}
        />
        <Action icon={<MessageSquareWarning aria-hidden />} label={t('reportIssue')} onClick={actions.reportIssue} />
      </div>
      <UpdateConfirmDialog {...update.confirmDialog} />
    </header>
  );
}
