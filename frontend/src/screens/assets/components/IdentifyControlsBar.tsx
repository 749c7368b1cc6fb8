import { ChevronDown, Info, ScanSearch, Square } from 'lucide-react';
import { useId } from 'react';
import { useTranslation } from '../../../i18n';
import {
  Button,
  Checkbox,
  cn,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  focusRing,
  Spinner,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '../../../ui';
import type { AssetKind } from '../model/records';
import type { IdentifyControls } from '../operations';

// The identification controls: "识别全部", one kind from a menu, the keep box and "停止". The
// compact bar of pipeline projects and the step box of the reference-image section name the
// menu and the keep box differently.

export interface IdentifyControlsBarProps {
  controls: IdentifyControls;
  /** `compact`: "单类识别" / "保留已识别"; `step`: "单独识别" / "保留已识别主体". */
  variant?: 'compact' | 'step';
  className?: string;
}

const KINDS: readonly AssetKind[] = ['character', 'scene', 'prop'];

export function IdentifyControlsBar({ controls, variant = 'compact', className }: IdentifyControlsBarProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.identify' });
  const keepId = useId();
  const allRunning = controls.running.has('all');
  const anyKind = KINDS.some((kind) => controls.canIdentify(kind));
  const keepLabel = t(variant === 'step' ? 'keepStep' : 'keep');
  return (
    <div className={cn('flex flex-wrap items-center gap-2', className)} data-testid="identify-controls">
      <Button
        size="sm"
        onClick={() => void controls.identify('all')}
        disabled={!controls.canIdentify('all')}
        aria-busy={allRunning || undefined}
      >
        {allRunning ? <Spinner /> : <ScanSearch aria-hidden />}
        {t('all')}
      </Button>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button size="sm" variant="outline" disabled={!anyKind && controls.running.size === 0}>
            {t(variant === 'step' ? 'singleMenuStep' : 'singleMenu')}
            <ChevronDown aria-hidden />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          {KINDS.map((kind) => (
            <DropdownMenuItem key={kind} disabled={!controls.canIdentify(kind)} onSelect={() => void controls.identify(kind)}>
              {controls.running.has(kind) && <Spinner />}
              {t(`kind.${kind}`)}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      <span className="inline-flex items-center gap-1.5 text-xs">
        <Checkbox id={keepId} checked={controls.keep} onCheckedChange={(value) => controls.setKeep(value === true)} />
        <label htmlFor={keepId} className="cursor-pointer select-none">
          {keepLabel}
        </label>
        <Tooltip>
          <TooltipTrigger asChild>
            <button type="button" aria-label={t('keepTooltip')} className={cn('rounded-sm text-muted-foreground', focusRing)}>
              <Info className="size-3.5" aria-hidden />
            </button>
          </TooltipTrigger>
          <TooltipContent>{t('keepTooltip')}</TooltipContent>
        </Tooltip>
      </span>
      {controls.stopVisible && (
        <Button size="sm" variant="outline" onClick={controls.stop} disabled={controls.stopping}>
          {controls.stopping ? <Spinner /> : <Square aria-hidden />}
          {t(controls.stopping ? 'stopping' : 'stop')}
        </Button>
      )}
    </div>
  );
}
