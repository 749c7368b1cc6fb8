import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../lib/shotIds';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui';
import { ImportRowList } from './ImportRowList';
import { importableRows, nextImportEpisode, type ImportRow } from './model/importRows';
// The family's texts join the tables before the first draw.
import './model/language';

// "导入分镜": one file per episode, chosen and imported row by row or all at once, and episodes
// added beyond the highest one. The page owns the rows and the flows; the dialog only asks.

export interface ImportDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  rows: readonly ImportRow[];
  /** An import runs. */
  importing: boolean;
  /** A storyboard generation runs. */
  generating: boolean;
  onChooseFile(episode: number): void;
  onImport(episode: number): void;
  onImportAll(): void;
  onAddEpisode(): void;
}

export function ImportDialog({
  open,
  onOpenChange,
  rows,
  importing,
  generating,
  onChooseFile,
  onImport,
  onImportAll,
  onAddEpisode,
}: ImportDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.import' });
  const id = useId();
  const locked = importing || generating;
  const ready = importableRows(rows).length;
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="w-[min(56rem,calc(100vw-2rem))]" aria-busy={importing || undefined}>
        <DialogHeader>
          <DialogTitle>{t('dialog.title')}</DialogTitle>
          <DialogDescription>{t('dialog.subtitle')}</DialogDescription>
        </DialogHeader>

        <div className="flex flex-wrap items-center gap-x-6 gap-y-2 text-sm">
          <div role="group" aria-labelledby={`${id}-batch`} className="flex items-center gap-2">
            <span id={`${id}-batch`} className="text-muted-foreground">
              {t('dialog.batchLabel')}
            </span>
            <Button size="sm" disabled={locked || ready === 0} onClick={onImportAll}>
              {t('dialog.importAll')}
            </Button>
          </div>
          <div role="group" aria-labelledby={`${id}-add`} className="flex items-center gap-2">
            <span id={`${id}-add`} className="text-muted-foreground">
              {t('dialog.addLabel')}
            </span>
            <Button size="sm" variant="outline" disabled={locked} onClick={onAddEpisode}>
              {t('dialog.addEpisode', { episode: episodeTag(nextImportEpisode(rows)) })}
            </Button>
          </div>
        </div>

        <ImportRowList
          kind="import"
          rows={rows}
          locked={locked}
          actionLabel={t('dialog.importRow')}
          actionLabelFor={(episode) => t('dialog.importRowFor', { episode })}
          chooseLabelFor={(episode) => t('dialog.chooseFileFor', { episode })}
          onChooseFile={onChooseFile}
          onAction={onImport}
        />

        <DialogFooter className="items-center sm:justify-between">
          <span className="text-sm text-muted-foreground" aria-live="polite">
            {t('dialog.selectedCount', { count: ready })}
          </span>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            {t('dialog.close')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
