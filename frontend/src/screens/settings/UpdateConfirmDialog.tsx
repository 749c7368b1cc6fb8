import { useTranslation } from 'react-i18next';
import { useUiLanguage } from '../../i18n';
import { pickLocalizedText } from '../../services/client-config';
import { tableLanguage } from '../../services/edition';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Spinner } from '../../ui';

export interface UpdateConfirmDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  availableVersion?: string | null;
  updateNotes?: string | null;
  isInstalling?: boolean;
  onConfirmUpdate: () => void;
}

// Asks before installing an update, since installing restarts the program; shows the release
// notes in the interface language.
export function UpdateConfirmDialog({
  open,
  onOpenChange,
  availableVersion,
  updateNotes,
  isInstalling = false,
  onConfirmUpdate,
}: UpdateConfirmDialogProps) {
  const { t } = useTranslation('translation', { keyPrefix: 'account.updateConfirm' });
  const { uiLanguage } = useUiLanguage();
  const notes = pickLocalizedText(updateNotes, tableLanguage(uiLanguage)).trim();

  const confirm = () => {
    onOpenChange(false);
    onConfirmUpdate();
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t('message', { version: availableVersion ?? '' })}</DialogDescription>
        </DialogHeader>
        <section aria-labelledby="update-confirm-notes" className="flex flex-col gap-2">
          <h3 id="update-confirm-notes" className="text-sm font-medium">
            {t('notesTitle')}
          </h3>
          <div className="max-h-60 overflow-y-auto rounded-md border border-border bg-muted p-3 text-sm break-words whitespace-pre-wrap text-foreground">
            {notes || <span className="text-muted-foreground">{t('noNotes')}</span>}
          </div>
        </section>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            {t('cancel')}
          </Button>
          <Button onClick={confirm} disabled={isInstalling}>
            {isInstalling ? <Spinner /> : null}
            {isInstalling ? t('installing') : t('confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
