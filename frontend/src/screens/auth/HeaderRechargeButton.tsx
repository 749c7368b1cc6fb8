import { CreditCard } from 'lucide-react';
import { useUiLanguage } from '../../i18n';
import { cn, focusRing, Tooltip, TooltipContent, TooltipTrigger } from '../../ui';
import { openRechargeWindow } from '../billing';

export interface HeaderRechargeButtonProps {
  label: string;
  className?: string;
}

// Opens the recharge window from the header. On narrow windows only the card icon shows; the
// label stays the button's name and its tooltip.
export function HeaderRechargeButton({ label, className }: HeaderRechargeButtonProps) {
  const { uiLanguage } = useUiLanguage();
  // The opener shows its own failure toast.
  const open = () => void openRechargeWindow({ uiLanguage }).catch(() => undefined);
  return (
    <>
      <Tooltip>
        <TooltipTrigger asChild>
          <button
            type="button"
            aria-label={label}
            onClick={open}
            className={cn(
              'inline-flex h-8 shrink-0 items-center gap-1.5 rounded-md border border-border bg-card px-2 text-sm font-medium text-foreground',
              'hover:bg-muted [&_svg]:size-4',
              focusRing,
              className,
            )}
          >
            <CreditCard aria-hidden className="text-primary" />
            <span className="hidden min-[1000px]:inline">{label}</span>
          </button>
        </TooltipTrigger>
        <TooltipContent>{label}</TooltipContent>
      </Tooltip>
    </>
  );
}
