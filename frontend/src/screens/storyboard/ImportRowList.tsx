import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../lib/shotIds';
import { Button, cn, Spinner } from '../../ui';
import { textLanguage } from '../assets';
import { rowStatusText, type ImportKind, type ImportRow } from './model/importRows';
// The family's texts join the tables before the first draw.
import './model/language';

// The rows both import dialogs show: the episode, the chosen file (or what it is for), the
// picker, the row's own action and its state (green once done, red on an error).

export interface ImportRowListProps {
  kind: ImportKind;
  rows: readonly ImportRow[];
  /** Another run keeps every row's buttons disabled. */
  locked: boolean;
  actionLabel: string;
  actionLabelFor(episode: string): string;
  chooseLabelFor(episode: string): string;
  onChooseFile(episode: number): void;
  onAction(episode: number): void;
}

export function ImportRowList({
  kind,
  rows,
  locked,
  actionLabel,
  actionLabelFor,
  chooseLabelFor,
  onChooseFile,
  onAction,
}: ImportRowListProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'storyboard.import' });
  const language = textLanguage(i18n.language);
  return (
    <ul className="flex max-h-[50vh] flex-col divide-y divide-border overflow-auto rounded-md border border-border">
      {rows.map((row) => {
        const label = episodeTag(row.partNum);
        const path = row.selectedFilePath.trim();
        const disabled = locked || row.status === 'running';
        const placeholder = kind === 'srt' || row.partFileName ? 'dialog.noFileTarget' : 'dialog.noFile';
        return (
          <li key={row.partNum} className="flex flex-wrap items-center gap-3 p-3 text-sm" data-testid={`${kind}-row`}>
            <span className="w-12 font-medium">{label}</span>
            <span className={cn('min-w-0 flex-1 break-all', !path && 'text-muted-foreground')} title={path || undefined}>
              {path || t(placeholder, { episode: label })}
            </span>
            <Button
              size="sm"
              variant="outline"
              disabled={disabled}
              aria-label={chooseLabelFor(label)}
              onClick={() => onChooseFile(row.partNum)}
            >
              {t(kind === 'srt' ? 'srtDialog.chooseFile' : 'dialog.chooseFile')}
            </Button>
            <Button
              size="sm"
              disabled={disabled}
              aria-label={actionLabelFor(label)}
              aria-busy={row.status === 'running' || undefined}
              onClick={() => onAction(row.partNum)}
            >
              {row.status === 'running' && <Spinner />}
              {actionLabel}
            </Button>
            <span
              role="status"
              className={cn(
                'w-full text-xs',
                row.status === 'success' && 'text-emerald-700 dark:text-emerald-400',
                row.status === 'error' && 'text-destructive',
                row.status !== 'success' && row.status !== 'error' && 'text-muted-foreground',
              )}
            >
              {rowStatusText(kind, row, language)}
            </span>
          </li>
        );
      })}
    </ul>
  );
}
