import { useTranslation } from 'react-i18next';
import { ConfirmDialog } from '../../projects';
import '../model/language';

// The question asked before an episode and its analysis files are deleted.

export interface DeleteVideoDialogProps {
  /** The episode's file name; null when closed. */
  fileName: string | null;
  onConfirm(fileName: string): void;
  onCancel(): void;
}

export function DeleteVideoDialog({ fileName, onConfirm, onCancel }: DeleteVideoDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'redraw.list.dialogs' });
  return (
    <ConfirmDialog
      isOpen={fileName !== null}
      title={t('deleteVideoTitle')}
      message={fileName === null ? '' : t('deleteVideoMessage', { fileName })}
      confirmText={t('deleteVideoConfirm')}
      onConfirm={() => {
        if (fileName !== null) onConfirm(fileName);
      }}
      onCancel={onCancel}
    />
  );
}
