import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../../ui';

// "处理分镜": the three ways to settle what the storyboards need (new assets, wardrobe, batch
// references), each a cell with its current line. Without shots the bar says why it is empty.

export interface ProcessBarProps {
  hasShots: boolean;
  busy: boolean;
  /** The new-asset line; a dash until the new-asset flow gives one. */
  newAssetsLine?: ReactNode;
  /** The wardrobe line; a dash until the wardrobe flow gives one. */
  wardrobeLine?: ReactNode;
  onNewAssets?(): void;
  onWardrobe?(): void;
  onBatchReferences?(): void;
  /** Something waits in the cell: it is drawn filled. */
  newAssetsFilled?: boolean;
  wardrobeFilled?: boolean;
  /** The wardrobe cell has nothing to open. */
  wardrobeDisabled?: boolean;
  /** The section's accessible summary of both lines ("新资产：…；换装：…"). */
  summary?: string;
}

interface CellProps {
  title: string;
  line: ReactNode;
  onClick?: () => void;
  disabled: boolean;
  filled?: boolean;
}

function Cell({ title, line, onClick, disabled, filled }: CellProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled || !onClick}
      className={cn(
        'flex min-w-0 flex-1 flex-col items-start gap-1 rounded-md border p-3 text-left transition-colors',
        filled ? 'border-primary bg-primary/10 enabled:hover:bg-primary/15' : 'border-border bg-background enabled:hover:bg-muted',
        'disabled:cursor-not-allowed disabled:opacity-60',
        focusRing,
      )}
    >
      <span className="text-sm font-medium">{title}</span>
      <span className="w-full truncate text-xs text-muted-foreground">{line}</span>
    </button>
  );
}

export function ProcessBar({
  hasShots,
  busy,
  newAssetsLine,
  wardrobeLine,
  onNewAssets,
  onWardrobe,
  onBatchReferences,
  newAssetsFilled,
  wardrobeFilled,
  wardrobeDisabled,
  summary,
}: ProcessBarProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.page.process' });
  const described = hasShots && summary ? 'storyboard-process-summary' : undefined;
  return (
    <section
      aria-labelledby="storyboard-process-title"
      aria-describedby={described}
      className="rounded-lg border border-border bg-card p-3"
      data-testid="process-bar"
    >
      {described ? (
        <p id={described} className="sr-only">
          {summary}
        </p>
      ) : null}
      <div className="mb-2 flex items-baseline gap-2">
        <h3 id="storyboard-process-title" className="text-sm font-semibold">
          {t('title')}
        </h3>
        <span className="text-xs text-muted-foreground">{t('subtitle')}</span>
      </div>
      {hasShots ? (
        <div className="flex flex-wrap gap-2">
          <Cell title={t('newAssets')} line={newAssetsLine ?? '—'} onClick={onNewAssets} disabled={busy} filled={newAssetsFilled} />
          <Cell
            title={t('wardrobe')}
            line={wardrobeLine ?? '—'}
            onClick={onWardrobe}
            disabled={busy || wardrobeDisabled === true}
            filled={wardrobeFilled}
          />
          <Cell title={t('batchReferences')} line={t('batchReferencesLine')} onClick={onBatchReferences} disabled={busy} />
        </div>
      ) : (
        <div className="rounded-md border border-dashed border-border p-4 text-center">
          <p className="text-sm font-medium">{t('emptyTitle')}</p>
          <p className="mt-1 text-xs text-muted-foreground">{t('emptyHint')}</p>
        </div>
      )}
    </section>
  );
}
