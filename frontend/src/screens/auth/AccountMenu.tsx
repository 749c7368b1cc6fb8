import {
  ChevronDown,
  Download,
  FileText,
  FolderOpen,
  LoaderCircle,
  LogOut,
  ReceiptText,
  RefreshCw,
  Settings,
  ShieldCheck,
  User,
  Wallet,
} from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { tableLanguage } from '../../services/edition';
import { cn, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger, focusRing } from '../../ui';
import { formatCredits, isLowCredits, openCreditDetailsWindow, openRechargeWindow } from '../billing';
import { UpdateConfirmDialog } from '../settings';
import { useQuorvelAuth } from './authContext';

export interface AccountMenuProps {
  onOpenSettings?: () => void;
  username?: string | null;
  credits?: number | null;
  parentUsername?: string | null;
  parentCredits?: number | null;
  creditsLoading?: boolean;
  onCheckUpdate?: () => void;
  onInstallUpdate?: () => void;
  isCheckingUpdate?: boolean;
  isInstallingUpdate?: boolean;
  hasUpdate?: boolean;
  availableVersion?: string | null;
  updateNotes?: string | null;
  onOpenProjectsRoot?: () => void;
  onOpenUserAgreement?: () => void;
  onOpenPrivacyPolicy?: () => void;
}

// The name shown for the account; the last resort reads the same in both languages.
export const FALLBACK_DISPLAY_NAME = '用户';
const USER_NAME_KEYS = ['nickName', 'nickname', 'username', 'userName'] as const;

const nonBlank = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

export function accountDisplayName(username: string | null | undefined, userInfo: Record<string, unknown> | null): string {
  if (nonBlank(username)) return username.trim();
  for (const key of USER_NAME_KEYS) {
    const value = userInfo?.[key];
    if (nonBlank(value)) return value.trim();
  }
  return FALLBACK_DISPLAY_NAME;
}

type Translate = (key: string, options?: Record<string, unknown>) => string;

// A balance as the menu shows it: low ones in the error colour, with a spoken hint, since a
// colour alone tells a screen reader nothing.
function Balance({ value, loading, t }: { value: number | null | undefined; loading: boolean; t: Translate }) {
  if (loading) return <span className="shrink-0 text-xs text-muted-foreground">{t('creditsLoading')}</span>;
  const low = isLowCredits(value);
  return (
    <span className={cn('shrink-0 text-sm font-semibold tabular-nums', low ? 'text-destructive' : 'text-foreground')}>
      {formatCredits(value)}
      {low && <span className="sr-only"> {t('lowCredits')}</span>}
    </span>
  );
}

// The account menu of the window headers: who is signed in and their credits, the credit
// windows, settings, updates, the projects folder, the legal documents and sign-out.
export function AccountMenu({
  onOpenSettings,
  username,
  credits = null,
  parentUsername,
  parentCredits = null,
  creditsLoading = false,
  onCheckUpdate,
  onInstallUpdate,
  isCheckingUpdate = false,
  isInstallingUpdate = false,
  hasUpdate = false,
  availableVersion,
  updateNotes,
  onOpenProjectsRoot,
  onOpenUserAgreement,
  onOpenPrivacyPolicy,
}: AccountMenuProps) {
  const { userInfo, uiLanguage, logout } = useQuorvelAuth();
  const { t } = useTranslation('translation', { lng: tableLanguage(uiLanguage), keyPrefix: 'account.menu' });
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);
  const loggingOutRef = useRef(false);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const confirmOpeningRef = useRef(false);

  const displayName = accountDisplayName(username, userInfo);
  const mainAccount = nonBlank(parentUsername) ? parentUsername.trim() : null;
  const updateBusy = isCheckingUpdate || isInstallingUpdate;

  let updateLabel: string;
  if (hasUpdate && nonBlank(availableVersion)) updateLabel = t('updateToVersion', { version: availableVersion.trim() });
  else if (hasUpdate) updateLabel = t('updateAvailable');
  else if (updateBusy) updateLabel = t('checkingUpdate');
  else updateLabel = t('checkUpdates');

  const pressUpdate = () => {
    if (hasUpdate && onInstallUpdate) {
      confirmOpeningRef.current = true;
      setConfirmOpen(true);
    } else onCheckUpdate?.();
  };

  // The menu stays open while signing out, so the item can say so; when it succeeds the window
  // moves to the sign-in page and the menu goes with it.
  const signOut = async () => {
    if (loggingOutRef.current) return;
    loggingOutRef.current = true;
    setLoggingOut(true);
    try {
      await logout();
    } catch (error) {
      console.error('[AccountMenu] Failed to log out', error);
      toast.error(errorText(error) || String(error));
    } finally {
      loggingOutRef.current = false;
      setLoggingOut(false);
    }
  };

  // The openers report their own failures; nothing is left for the menu to do with them.
  const openWindow = (open: (options: { uiLanguage: string }) => Promise<void>) => () => {
    open({ uiLanguage }).catch(() => undefined);
  };

  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger
          ref={triggerRef}
          className={cn(
            'inline-flex h-9 max-w-56 items-center gap-2 rounded-md px-2 text-sm font-medium text-foreground hover:bg-muted',
            'data-[state=open]:bg-muted',
            focusRing,
          )}
        >
          <User aria-hidden className="size-4 shrink-0" />
          <span className="truncate">{displayName}</span>
          <ChevronDown aria-hidden className="size-4 shrink-0 text-muted-foreground" />
        </DropdownMenuTrigger>
        <DropdownMenuContent
          align="start"
          className="w-72"
          onCloseAutoFocus={(event) => {
            // The update dialog takes the focus; it hands it back to the trigger when it closes.
            if (confirmOpeningRef.current) event.preventDefault();
            confirmOpeningRef.current = false;
          }}
        >
          <div className="flex flex-col gap-1.5 px-2 py-2">
            <div className="flex items-center justify-between gap-3">
              <span className="min-w-0 truncate text-sm font-semibold">{displayName}</span>
              {mainAccount !== null && <Balance value={credits} loading={creditsLoading} t={t} />}
            </div>
            {mainAccount !== null ? (
              <div className="flex items-center justify-between gap-3">
                <span className="flex min-w-0 items-center gap-1.5 text-sm text-muted-foreground">
                  <span className="truncate">{mainAccount}</span>
                  <span className="shrink-0 rounded border border-primary/40 bg-primary/10 px-1.5 text-xs leading-5 text-primary">
                    {t('mainAccountBadge')}
                  </span>
                </span>
                <Balance value={parentCredits} loading={creditsLoading} t={t} />
              </div>
            ) : (
              <div className="flex items-center justify-between gap-3">
                <span className="text-sm text-muted-foreground">{t('accountCredits')}</span>
                <Balance value={credits} loading={creditsLoading} t={t} />
              </div>
            )}
          </div>
          <div className="grid grid-cols-2 gap-2 px-2 pb-2">
            <DropdownMenuItem
              onSelect={openWindow(openRechargeWindow)}
              className="justify-center bg-primary font-medium text-primary-foreground data-[highlighted]:bg-primary! data-[highlighted]:opacity-90 data-[highlighted]:ring-2 data-[highlighted]:ring-ring data-[highlighted]:ring-offset-1 data-[highlighted]:ring-offset-card"
            >
              <Wallet aria-hidden />
              {t('recharge')}
            </DropdownMenuItem>
            <DropdownMenuItem
              onSelect={openWindow(openCreditDetailsWindow)}
              className="justify-center border border-border font-medium data-[highlighted]:ring-2 data-[highlighted]:ring-ring data-[highlighted]:ring-offset-1 data-[highlighted]:ring-offset-card"
            >
              <ReceiptText aria-hidden />
              {t('creditDetails')}
            </DropdownMenuItem>
          </div>
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={() => onOpenSettings?.()}>
            <Settings aria-hidden />
            {t('settings')}
          </DropdownMenuItem>
          <DropdownMenuItem disabled={updateBusy} onSelect={pressUpdate}>
            {updateBusy ? (
              <LoaderCircle aria-hidden className="animate-spin motion-reduce:animate-none" />
            ) : hasUpdate ? (
              <Download aria-hidden className="text-primary" />
            ) : (
              <RefreshCw aria-hidden />
            )}
            <span className={cn(hasUpdate && 'font-medium text-primary')}>{updateLabel}</span>
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={() => onOpenProjectsRoot?.()}>
            <FolderOpen aria-hidden />
            {t('openDirectory')}
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={() => onOpenUserAgreement?.()}>
            <FileText aria-hidden />
            {t('userAgreement')}
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={() => onOpenPrivacyPolicy?.()}>
            <ShieldCheck aria-hidden />
            {t('privacyPolicy')}
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem
            destructive
            disabled={loggingOut}
            onSelect={(event) => {
              event.preventDefault();
              void signOut();
            }}
          >
            {loggingOut ? <LoaderCircle aria-hidden className="animate-spin motion-reduce:animate-none" /> : <LogOut aria-hidden />}
            {loggingOut ? t('loggingOut') : t('logout')}
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <UpdateConfirmDialog
        open={confirmOpen}
        onOpenChange={(open) => {
          setConfirmOpen(open);
          if (!open) requestAnimationFrame(() => triggerRef.current?.focus());
        }}
        availableVersion={availableVersion}
        updateNotes={updateNotes}
        isInstalling={isInstallingUpdate}
        onConfirmUpdate={() => onInstallUpdate?.()}
      />
    </>
  );
}
