import { useTranslation } from '../../../i18n';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui';
import '../model/language';

// The notice before videos longer than five minutes are split: its one button goes on with the
// import; closing it (Escape or the corner button) imports nothing.

export interface LongVideoDialogProps {
  /** How many of the chosen videos are long; the dialog is closed when null. */
  count: number | null;
  onAnswer(proceed: boolean): void;
}

export function LongVideoDialog({ count, onAnswer }: LongVideoDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'redraw.screen.dialogs' });
  return (
    <Dialog open={count !== null} onOpenChange={(open) => !open && onAnswer(false)}>
      <DialogContent closeLabel={t('close')}>
        <DialogHeader>
          <DialogTitle>{t('longVideoTitle')}</DialogTitle>
          <DialogDescription>{t('longVideoMessage', { count: count ?? 0 })}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button onClick={() => onAnswer(true)}>{t('longVideoConfirm')}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
