import { useTranslation } from '../../../i18n';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui';
import '../model/language';

// Asked before a new character list replaces one that names characters: the ones added by hand
// would be lost.

export function ReplaceListDialog({ open, onAnswer }: { open: boolean; onAnswer(replace: boolean): void }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.wardrobe.replace' });
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onAnswer(false)}>
      <DialogContent className="w-[min(32rem,calc(100vw-2rem))]">
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t('message')}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={() => onAnswer(false)}>
            {t('cancel')}
          </Button>
          <Button variant="destructive" onClick={() => onAnswer(true)}>
            {t('confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
