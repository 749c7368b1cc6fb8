import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui';
import { textAreaClass } from './EditAssetDialog';

// "AI 帮我改角色": an optional extra request, then the rewrite runs in the background (the card
// shows it running) while the page stays usable.

export interface RewriteCharacterDialogProps {
  open: boolean;
  name: string;
  request: string;
  onRequest(text: string): void;
  onConfirm(): void;
  onClose(): void;
}

export function RewriteCharacterDialog({ open, name, request, onRequest, onConfirm, onClose }: RewriteCharacterDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.edit.rewrite' });
  const id = useId();
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="w-[min(32rem,calc(100vw-2rem))]">
        <DialogHeader>
          <DialogTitle>{t('title', { name })}</DialogTitle>
          <DialogDescription>{t('hint')}</DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-1.5">
          <label htmlFor={`${id}-request`} className="text-sm font-medium">
            {t('request')}
          </label>
          <p id={`${id}-example`} className="text-sm text-muted-foreground">
            {t('example')}
          </p>
          <textarea
            id={`${id}-request`}
            rows={4}
            value={request}
            placeholder={t('placeholder')}
            aria-describedby={`${id}-example`}
            className={textAreaClass}
            onChange={(event) => onRequest(event.target.value)}
          />
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t('cancel')}
          </Button>
          <Button onClick={onConfirm}>{t('confirm')}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
