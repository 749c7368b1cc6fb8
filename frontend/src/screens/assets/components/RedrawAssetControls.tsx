import { Sparkles, Wand2 } from 'lucide-react';
import { useId } from 'react';
import { useTranslation } from '../../../i18n';
import { Button, cn, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Spinner } from '../../../ui';
import type { RedrawControls, RedrawSelection } from '../operations';

// The redraw project's asset step: the kind of source assets to extract and "生成原片资产", the
// kind of target assets and "生成目标资产" (or "生成目标角色" …). The redraw texts are Chinese in
// both interface languages.

export interface RedrawAssetControlsProps {
  controls: RedrawControls;
  /** Another busy action runs or pictures are being generated: the selects wait too. */
  busy?: boolean;
  /** A target generation of this page runs (a spinner on its button). */
  targetRunning?: boolean;
  className?: string;
}

const SELECTIONS: readonly RedrawSelection[] = ['all', 'character', 'scene', 'prop'];

function KindSelect({
  label,
  value,
  onChange,
  disabled,
}: {
  label: string;
  value: RedrawSelection;
  onChange(value: RedrawSelection): void;
  disabled: boolean;
}) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.identify.redraw' });
  const id = useId();
  return (
    <span className="inline-flex items-center gap-2 text-sm">
      <span id={`${id}-label`} className="text-muted-foreground">
        {label}
      </span>
      <Select value={value} onValueChange={(next) => onChange(next as RedrawSelection)} disabled={disabled}>
        <SelectTrigger id={id} aria-labelledby={`${id}-label`} className="h-8 w-24">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {SELECTIONS.map((selection) => (
            <SelectItem key={selection} value={selection}>
              {t(`option.${selection}`)}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </span>
  );
}

export function RedrawAssetControls({ controls, busy = false, targetRunning = false, className }: RedrawAssetControlsProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.identify.redraw' });
  const targetLabel = controls.targetSelection === 'all' ? t('target') : t('targetOf', { kind: t(`option.${controls.targetSelection}`) });
  return (
    <div className={cn('flex flex-wrap items-center gap-3', className)} data-testid="redraw-asset-controls">
      <span className="inline-flex items-center gap-2">
        <KindSelect
          label={t('sourceType')}
          value={controls.sourceSelection}
          onChange={controls.setSourceSelection}
          disabled={busy || controls.extractionRunning}
        />
        <Button
          size="sm"
          onClick={() => void controls.extractSource(controls.sourceSelection)}
          disabled={!controls.canExtract}
          aria-busy={controls.extractionRunning || undefined}
        >
          {controls.extractionRunning ? <Spinner /> : <Wand2 aria-hidden />}
          {t('extract')}
        </Button>
      </span>
      <span className="inline-flex items-center gap-2">
        <KindSelect label={t('targetType')} value={controls.targetSelection} onChange={controls.setTargetSelection} disabled={busy} />
        <Button
          size="sm"
          onClick={() => void controls.generateTarget(controls.targetSelection)}
          disabled={!controls.canGenerateTarget}
          aria-busy={targetRunning || undefined}
        >
          {targetRunning ? <Spinner /> : <Sparkles aria-hidden />}
          {targetLabel}
        </Button>
      </span>
    </div>
  );
}
