import { useTranslation } from 'react-i18next';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui';
import { textLanguage } from '../../assets';
import { blockedGroupingMessage } from './model/aiGrouping';
import '../model/language';

// "部分分片正在生成视频": some chosen episodes are generating clips. The message follows the busy
// episodes while the dialog is open; continuing groups the runnable ones.

export interface GroupingBlockedDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** Chosen episodes generating clips now. */
  blocked: readonly number[];
  /** Chosen episodes that may be grouped now. */
  runnable: readonly number[];
  onContinue(): void;
}

export function GroupingBlockedDialog({ open, onOpenChange, blocked, runnable, onContinue }: GroupingBlockedDialogProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'clips.grouping.blocked' });
  const language = textLanguage(i18n.language);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-md">
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{blockedGroupingMessage(blocked, runnable, language)}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
            {t('cancel')}
          </Button>
          <Button
            type="button"
            disabled={runnable.length === 0}
            onClick={() => {
              onOpenChange(false);
              onContinue();
            }}
          >
            {t('continue')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
