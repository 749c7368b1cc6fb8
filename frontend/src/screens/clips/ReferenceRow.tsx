import { ArrowDown, ArrowUp, FolderOpen, Play } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Checkbox, cn, focusRing } from '../../ui';
import { pictureUrl } from './model/media';
import { textLanguage } from '../assets';
import { referenceTokenLabel } from '../groups';
import { isLocalFile, type ReferenceTileData } from './model/referenceTiles';
import { ReferencePicture } from './ReferencePicture';
import { useKindLabel, useReferenceNameLabel, useSubtypeLabel } from './ReferenceTile';
import './model/language';

// One reference of the prompt editor: whether the group uses it, its token while it does, a small
// preview, and buttons that open its folder or move it in the list.

export interface ReferenceRowData extends ReferenceTileData {
  enabled: boolean;
}

export interface ReferenceRowProps {
  row: ReferenceRowData;
  canMoveUp: boolean;
  canMoveDown: boolean;
  disabled?: boolean;
  onToggle(row: ReferenceRowData, enabled: boolean): void;
  /** Opens a video in the player or an image (with all its previews) in the image preview. */
  onPreview(row: ReferenceRowData): void;
  onOpenFolder(row: ReferenceRowData): void;
  onMove(row: ReferenceRowData, direction: -1 | 1): void;
}

/** The label of a token in the interface language ("图片2", "Video 1"). */
export function useTokenLabel() {
  const { i18n } = useTranslation();
  const language = textLanguage(i18n.language);
  return (token: string, mediaType: ReferenceTileData['mediaType']) =>
    referenceTokenLabel({ image_token: token, media_type: mediaType }, language);
}

export function ReferenceRow({ row, canMoveUp, canMoveDown, disabled, onToggle, onPreview, onOpenFolder, onMove }: ReferenceRowProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.tiles' });
  const kindLabel = useKindLabel();
  const subtypeLabel = useSubtypeLabel();
  const name = useReferenceNameLabel()(row.name);
  const tokenLabel = useTokenLabel();
  const board = row.plannedBoard;
  const previewable = !board && !row.runtimeTailFrame && (row.mediaType === 'video' || row.mediaType === 'image') && !!row.openable;
  // An unused reference is told by its dimmed preview and its muted name: the text itself is
  // never faded, so it stays as readable as the rest of the dialog.
  const frame = cn(
    'flex size-12 shrink-0 items-center justify-center overflow-hidden rounded border bg-muted',
    !row.enabled && 'opacity-60',
  );

  let preview: ReactNode;
  if (board) {
    const pictures = board.propImages
      .slice(0, 2)
      .map(pictureUrl)
      .filter((src): src is string => !!src);
    preview = (
      <div
        role="img"
        aria-label={t('row.boardPreview', { names: board.propNames.join(t('separator')) })}
        className={cn(frame, 'grid grid-cols-2')}
      >
        {pictures.map((src) => (
          <img key={src} src={src} alt="" className="size-full object-cover" />
        ))}
      </div>
    );
  } else if (row.mediaType === 'audio') {
    preview = (
      <div className={frame}>
        <Play className="size-4 text-muted-foreground" aria-hidden />
      </div>
    );
  } else {
    const picture = (
      <ReferencePicture shown={row.shown} video={row.mediaType === 'video' ? row.openable : undefined} captioned={!previewable} />
    );
    preview = previewable ? (
      <button type="button" aria-label={t('row.preview', { name })} className={cn(frame, focusRing)} onClick={() => onPreview(row)}>
        {picture}
      </button>
    ) : (
      <div className={frame}>{picture}</div>
    );
  }

  return (
    <li className="flex items-center gap-2 rounded-md border p-2" data-testid="reference-row" data-key={row.key}>
      <Checkbox
        checked={row.enabled}
        disabled={disabled}
        aria-label={t('row.enable', { name })}
        onCheckedChange={(checked) => onToggle(row, checked === true)}
      />
      {preview}
      <div className="min-w-0 flex-1">
        <p className="flex items-center gap-2 text-sm">
          {row.enabled && (
            <span className="rounded bg-primary/10 px-1 text-xs text-primary" data-testid="reference-token">
              {tokenLabel(row.token, row.mediaType)}
            </span>
          )}
          <span className={cn('truncate', !row.enabled && 'text-muted-foreground')}>
            {t('caption', { kind: kindLabel(row.kind), name })}
          </span>
        </p>
        {row.subtype && <p className="truncate text-xs text-muted-foreground">{subtypeLabel(row.subtype)}</p>}
      </div>
      <Button
        type="button"
        variant="ghost"
        size="icon"
        aria-label={t('row.openFolder', { name })}
        disabled={!isLocalFile(row.openable)}
        onClick={() => onOpenFolder(row)}
      >
        <FolderOpen className="size-4" aria-hidden />
      </Button>
      <Button
        type="button"
        variant="ghost"
        size="icon"
        aria-label={t('row.moveUp', { name })}
        disabled={disabled || !canMoveUp}
        onClick={() => onMove(row, -1)}
      >
        <ArrowUp className="size-4" aria-hidden />
      </Button>
      <Button
        type="button"
        variant="ghost"
        size="icon"
        aria-label={t('row.moveDown', { name })}
        disabled={disabled || !canMoveDown}
        onClick={() => onMove(row, 1)}
      >
        <ArrowDown className="size-4" aria-hidden />
      </Button>
    </li>
  );
}
