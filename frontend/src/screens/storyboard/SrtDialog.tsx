import { useTranslation } from 'react-i18next';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui';
import { ImportRowList } from './ImportRowList';
import type { ImportRow } from './model/importRows';
// The family's texts join the tables before the first draw.
import './model/language';

// "导入SRT" (redraw projects): an SRT file per storyboard, each corrected on its own. The page
// owns the rows and the flow; a correction, an import or a generation locks every row.

export interface SrtDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  rows: readonly ImportRow[];
  correcting: boolean;
  importing: boolean;
  generating: boolean;
  onChooseFile(episode: number): void;
  onCorrect(episode: number): void;
}

export function SrtDialog({ open, onOpenChange, rows, correcting, importing, generating, onChooseFile, onCorrect }: SrtDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.import' });
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="w-[min(56rem,calc(100vw-2rem))]" aria-busy={correcting || undefined}>
        <DialogHeader>
          <DialogTitle>{t('srtDialog.title')}</DialogTitle>
          <DialogDescription>{t('srtDialog.subtitle')}</DialogDescription>
        </DialogHeader>

        <ImportRowList
          kind="srt"
          rows={rows}
          locked={correcting || importing || generating}
          actionLabel={t('srtDialog.importRow')}
          actionLabelFor={(episode) => t('srtDialog.importRowFor', { episode })}
          chooseLabelFor={(episode) => t('srtDialog.chooseFileFor', { episode })}
          onChooseFile={onChooseFile}
          onAction={onCorrect}
        />

        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            {t('srtDialog.close')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
