import { Download, LoaderCircle } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { cn, focusRing, Tooltip, TooltipContent, TooltipTrigger } from '../../ui';

export interface HeaderUpdateButtonProps {
  hasUpdate?: boolean;
  availableVersion?: string | null;
  isInstalling?: boolean;
  onInstallUpdate?: () => void;
  className?: string;
}

// The header's update button: shown only when an update is waiting; a press goes straight to
// the install handler it is given (the main window's asks for confirmation first).
export function HeaderUpdateButton({
  hasUpdate = false,
  availableVersion,
  isInstalling = false,
  onInstallUpdate,
  className,
}: HeaderUpdateButtonProps) {
  const { t } = useTranslation('translation', { keyPrefix: 'account.header' });
  if (!hasUpdate) return null;
  const version = availableVersion?.trim() ?? '';
  const tooltip = isInstalling ? t('installingUpdate') : t('downloadUpdate');
  const name = version ? t('downloadAndUpdateTo', { version }) : tooltip;
  return (
    <>
      <Tooltip>
        <TooltipTrigger asChild>
          <button
            type="button"
            aria-label={name}
            aria-busy={isInstalling || undefined}
            disabled={isInstalling}
            onClick={() => onInstallUpdate?.()}
            className={cn(
              'inline-flex size-8 shrink-0 items-center justify-center rounded-full bg-primary text-primary-foreground shadow-sm',
              'hover:opacity-90 disabled:opacity-60',
              focusRing,
              className,
            )}
          >
            {isInstalling ? (
              <LoaderCircle aria-hidden className="size-4 animate-spin motion-reduce:animate-none" />
            ) : (
              <Download aria-hidden className="size-4" />
            )}
          </button>
        </TooltipTrigger>
        <TooltipContent>{tooltip}</TooltipContent>
      </Tooltip>
    </>
  );
}
