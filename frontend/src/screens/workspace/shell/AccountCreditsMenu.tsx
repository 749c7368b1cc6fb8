import { Check, ChevronDown, Coins, Monitor, Moon, ReceiptText, Sun, Wallet } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useTheme, type Theme } from '../../../services/theme';
import {
  cn,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  focusRing,
} from '../../../ui';
import { formatCredits, isLowCredits, openCreditDetailsWindow, openRechargeWindow } from '../../billing';
import type { WorkspaceCredits } from './credits';

type Translate = (key: string, options?: Record<string, unknown>) => string;

// A balance in the warning colour at or below the low mark, with a spoken hint: a colour alone
// tells a screen reader nothing.
function CreditFigure({ value, t, className }: { value: number | null; t: Translate; className?: string }) {
  const low = isLowCredits(value);
  return (
    <span
      data-low={low || undefined}
      className={cn('font-semibold tabular-nums', low ? 'text-amber-700 dark:text-amber-400' : 'text-foreground', className)}
    >
      {formatCredits(value)}
      {low && <span className="sr-only"> {t('account.menu.lowCredits')}</span>}
    </span>
  );
}

function SubBadge({ t }: { t: Translate }) {
  return (
    <span className="shrink-0 rounded border border-primary/40 bg-primary/10 px-1.5 text-xs leading-5 text-primary">
      {t('projects.workspace.account.subBadge')}
    </span>
  );
}

const THEMES = [
  { theme: 'light', label: 'settings.themeLight', Icon: Sun },
  { theme: 'dark', label: 'settings.themeDark', Icon: Moon },
  { theme: 'system', label: 'settings.themeSystem', Icon: Monitor },
] as const satisfies readonly { theme: Theme; label: string; Icon: unknown }[];

export interface AccountCreditsMenuProps {
  credits: WorkspaceCredits;
  /** The signed-in account's name, for the own row of a sub-account. */
  accountName: string;
  uiLanguage: string;
  /** Asked when the menu opens, so the figures are fresh. */
  onOpen?: () => void;
}

// The header's account button: the credits (a sub-account shows its main account's), and a menu
// with every balance, the appearance and the two credit windows.
export function AccountCreditsMenu({ credits, accountName, uiLanguage, onOpen }: AccountCreditsMenuProps) {
  const { t } = useTranslation();
  const { theme, setTheme } = useTheme();
  const mainName = credits.parentUsername ?? t('account.menu.mainAccountBadge');
  const shown = credits.subAccount ? credits.parentCredits : credits.credits;

  // The openers show their own failures.
  const open = (opener: (options: { uiLanguage: string }) => Promise<void>) => () => {
    opener({ uiLanguage }).catch(() => undefined);
  };
  // A pointer choice spreads the new look from the pointer; a key press from the middle.
  const chooseTheme = (next: Theme) => (event: Event) => {
    const pointer = (event as CustomEvent<{ originalEvent?: Event } | null>).detail?.originalEvent;
    setTheme(next, pointer instanceof MouseEvent && pointer.detail !== 0 ? pointer : undefined);
  };

  return (
    <DropdownMenu onOpenChange={(next) => next && onOpen?.()}>
      <DropdownMenuTrigger
        className={cn(
          'inline-flex h-9 max-w-72 items-center gap-2 rounded-md border border-border bg-card px-2.5 text-sm hover:bg-muted',
          'data-[state=open]:bg-muted',
          focusRing,
        )}
      >
        <Coins aria-hidden className="size-4 shrink-0 text-primary" />
        <span className="sr-only">{t('projects.workspace.account.credits')}</span>
        {credits.subAccount && <span className="min-w-0 truncate text-muted-foreground">{mainName}</span>}
        <CreditFigure value={shown} t={t} />
        {credits.subAccount && <SubBadge t={t} />}
        <ChevronDown aria-hidden className="size-4 shrink-0 text-muted-foreground" />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-72">
        <div className="flex flex-col gap-1.5 px-2 py-2 text-sm">
          {credits.subAccount ? (
            <>
              <div className="flex items-center justify-between gap-3">
                <span className="flex min-w-0 items-center gap-1.5">
                  <span className="truncate">{mainName}</span>
                  <span className="shrink-0 text-xs text-muted-foreground">{t('account.menu.mainAccountBadge')}</span>
                </span>
                <CreditFigure value={credits.parentCredits} t={t} />
              </div>
              <div className="flex items-center justify-between gap-3">
                <span className="flex min-w-0 items-center gap-1.5">
                  <span className="truncate">{accountName}</span>
                  <SubBadge t={t} />
                </span>
                <CreditFigure value={credits.credits} t={t} />
              </div>
            </>
          ) : (
            <div className="flex items-center justify-between gap-3">
              <span className="min-w-0 truncate">{accountName}</span>
              <CreditFigure value={credits.credits} t={t} />
            </div>
          )}
        </div>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>{t('settings.theme')}</DropdownMenuLabel>
        {THEMES.map(({ theme: value, label, Icon }) => (
          <DropdownMenuItem key={value} role="menuitemradio" aria-checked={theme === value} onSelect={chooseTheme(value)}>
            <Icon aria-hidden />
            <span className="flex-1">{t(label)}</span>
            {theme === value && <Check aria-hidden className="text-primary" />}
          </DropdownMenuItem>
        ))}
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={open(openRechargeWindow)}>
          <Wallet aria-hidden />
          {t('account.menu.recharge')}
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={open(openCreditDetailsWindow)}>
          <ReceiptText aria-hidden />
          {t('account.menu.creditDetails')}
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
