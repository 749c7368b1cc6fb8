import { Film, ImageOff, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, focusRing, Spinner } from '../../ui';
import { ACTION_LABEL, MISSING_HINT, type ReferenceAction, type ReferenceRow } from './model/references';
import './model/language';

// The rows carry the system's Chinese labels, hints and action names; they are shown in the
// interface language by the key each stands for.
const KIND_KEYS: Readonly<Record<string, string>> = { 角色: 'character', 换装: 'wardrobe', 场景: 'scene', 道具: 'prop', 音色: 'voice' };
const keyOfValue = (table: Readonly<Record<string, string>>, value: string) => Object.keys(table).find((key) => table[key] === value);

function useRowTexts() {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.shots.card' });
  const shown = (group: string, key: string | undefined, value: string) => (key ? t(`${group}.${key}`) : value);
  return {
    kind: (row: ReferenceRow) => shown('kind', KIND_KEYS[row.kindLabel], row.kindLabel),
    hint: (hint: string) => shown('hint', keyOfValue(MISSING_HINT, hint), hint),
    action: (label: string) => shown('action', keyOfValue(ACTION_LABEL, label), label),
  };
}

// The references of a shot as a card and the editor show them: the picture or reference video
// (each opens a preview), the narrator's voice, what is missing and the action that makes it.

export interface ReferenceHandlers {
  /** Whether the action's image task (or its episodes' wardrobe work) is queued or running. */
  isActionRunning?(action: ReferenceAction): boolean;
  onReferenceAction(action: ReferenceAction, row: ReferenceRow): void;
  onPreviewImage(row: ReferenceRow): void;
  onPlayVideo(row: ReferenceRow): void;
}

export interface ReferenceRowsProps extends ReferenceHandlers {
  rows: readonly ReferenceRow[];
  disabled?: boolean;
  /** The editor's delete button per row (voice-only rows have none). */
  onRemove?(row: ReferenceRow): void;
  compact?: boolean;
}

export function ReferenceRows({
  rows,
  disabled,
  onRemove,
  compact,
  isActionRunning,
  onReferenceAction,
  onPreviewImage,
  onPlayVideo,
}: ReferenceRowsProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.shots' });
  const texts = useRowTexts();
  const size = compact ? 'size-16' : 'size-20';
  return (
    <ul className="flex flex-wrap gap-2" data-testid="reference-rows">
      {rows.map((row) => {
        const previewLabel = t('card.preview', { kind: texts.kind(row), name: row.displayName });
        const running = row.action ? (isActionRunning?.(row.action) ?? false) : false;
        return (
          <li
            key={row.id}
            data-testid="reference-row"
            // A voice needs room for the player's play button and time.
            className={cn('flex flex-col gap-1 rounded-md border border-border bg-card p-1.5 text-xs', row.voiceAsset ? 'w-52' : 'w-28')}
          >
            {row.videoAsset ? (
              <button
                type="button"
                aria-label={previewLabel}
                className={cn('relative flex items-center justify-center overflow-hidden rounded bg-muted', size, focusRing)}
                onClick={() => onPlayVideo(row)}
              >
                <Film aria-hidden className="size-6 text-muted-foreground" />
              </button>
            ) : row.imageAsset ? (
              <button
                type="button"
                aria-label={previewLabel}
                className={cn('overflow-hidden rounded bg-muted', size, focusRing)}
                onClick={() => onPreviewImage(row)}
              >
                <img src={row.imageAsset.previewUrl} alt="" loading="lazy" className="size-full object-cover" />
              </button>
            ) : !row.voiceOnly ? (
              <div className={cn('flex items-center justify-center rounded bg-muted', size)} aria-hidden>
                <ImageOff className="size-5 text-muted-foreground" />
              </div>
            ) : null}
            <span className="truncate font-medium" title={`${texts.kind(row)} ${row.displayName}`}>
              <span className="text-muted-foreground">{texts.kind(row)}</span> {row.displayName}
            </span>
            {row.voiceAsset ? (
              <audio
                controls
                preload="none"
                src={row.voiceAsset.previewUrl}
                aria-label={t('card.voice', { name: row.displayName })}
                className="h-7 w-full"
              />
            ) : null}
            {row.missingHint ? <span className="text-destructive">{texts.hint(row.missingHint)}</span> : null}
            {row.action ? (
              <Button
                type="button"
                size="sm"
                variant="outline"
                className="h-7 px-2 text-xs"
                disabled={disabled || running}
                onClick={() => row.action && onReferenceAction(row.action, row)}
              >
                {running ? <Spinner aria-hidden /> : null}
                {running ? t('card.running') : texts.action(row.action.label)}
              </Button>
            ) : null}
            {onRemove && !row.voiceOnly ? (
              <Button
                type="button"
                size="sm"
                variant="ghost"
                className="h-7 px-2 text-xs"
                disabled={disabled}
                aria-label={t('editor.removeReferenceFor', { name: row.displayName })}
                title={t('editor.removeReference')}
                onClick={() => onRemove(row)}
              >
                <Trash2 aria-hidden />
                {t('editor.removeReference')}
              </Button>
            ) : null}
          </li>
        );
      })}
    </ul>
  );
}

/** "参考图预览": one reference picture, large. */
export function ReferencePreviewDialog({ row, onClose }: { row: ReferenceRow | null; onClose(): void }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.shots.editor' });
  const texts = useRowTexts();
  return (
    <Dialog open={row !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="w-[min(56rem,calc(100vw-2rem))]" closeLabel={t('cancel')}>
        <DialogHeader>
          <DialogTitle>{t('previewTitle')}</DialogTitle>
          <DialogDescription>{row ? `${texts.kind(row)} ${row.displayName}` : ''}</DialogDescription>
        </DialogHeader>
        {row?.imageAsset ? (
          <img src={row.imageAsset.previewUrl} alt={row.displayName} className="max-h-[70vh] w-full rounded object-contain" />
        ) : null}
      </DialogContent>
    </Dialog>
  );
}
