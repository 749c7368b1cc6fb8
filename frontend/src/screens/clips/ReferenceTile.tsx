import { Play, Volume2 } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Badge, cn, focusRing } from '../../ui';
import { SUBTYPE, type DisplayReference } from '../groups';
import { pictureUrl } from './model/media';
import { TAIL_FRAME_SUBTYPE, voiceReferenceOf, type ReferenceTileData, type TileBadge } from './model/referenceTiles';
import { ReferencePicture } from './ReferencePicture';
import { ensureVideoThumbnail } from './runtime/thumbnails';
import './model/language';

// One reference of a group card's plan: its picture (or what stands in for it), whether the plan
// uses it, and a click that opens it. Boards still to be merged and the previous group's last
// frame do not open.

export interface ReferenceTileProps {
  tile: ReferenceTileData;
  badge: TileBadge;
  onOpen(tile: ReferenceTileData): void;
  onPlayVoice(tile: ReferenceTileData, voice: DisplayReference): void;
  /** Makes a reference video's thumbnail; the window-wide queue unless given. */
  extractThumbnail?: (videoPath: string) => Promise<string>;
}

// The subtypes of character pictures are stored and sent in Chinese; only what is shown is translated.
const SUBTYPE_KEYS: ReadonlyMap<string, string> = new Map([
  ...Object.entries(SUBTYPE).map(([key, stored]): [string, string] => [stored, key]),
  ['换装图片', 'wardrobeImage'],
  ['道具参考板', 'propBoard'],
  [TAIL_FRAME_SUBTYPE, 'tailFrame'],
]);

/** A reference's subtype in the interface language; one it does not know as it is stored. */
export function useSubtypeLabel() {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.tiles.subtype' });
  return (subtype: string) => {
    const key = SUBTYPE_KEYS.get(subtype.trim());
    return key ? t(key) : subtype;
  };
}

/** A reference's name as shown: the previous clip's last frame is named by the system, in its words. */
export function useReferenceNameLabel() {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.tiles.subtype' });
  return (name: string) => (name === TAIL_FRAME_SUBTYPE ? t('tailFrame') : name);
}

/** The kind label of a reference in the interface language. */
export function useKindLabel() {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.tiles.kind' });
  return (kind: string) => (['character', 'scene', 'prop', 'other'].includes(kind) ? t(kind) : kind);
}

const BADGE_VARIANT = { adopted: 'default', unadopted: 'outline', calculating: 'secondary' } as const;

export function ReferenceTile({ tile, badge, onOpen, onPlayVoice, extractThumbnail = ensureVideoThumbnail }: ReferenceTileProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.tiles' });
  const kindLabel = useKindLabel();
  const subtypeLabel = useSubtypeLabel();
  const name = useReferenceNameLabel()(tile.name);
  const voiceName = tile.voiceRole || tile.name;
  const frame = 'flex size-20 items-center justify-center overflow-hidden rounded-md border';

  let body: ReactNode;
  let label: string | undefined;
  let opens = false;
  if (tile.runtimeTailFrame) {
    label = t('tailFrameLabel');
    body = <span className="px-1 text-center text-xs text-muted-foreground">{t('tailFrame')}</span>;
  } else if (tile.plannedBoard) {
    label = t('boardLabel', { names: tile.plannedBoard.propNames.join(t('separator')) });
    const pictures = tile.plannedBoard.propImages.map(pictureUrl).filter((src): src is string => !!src);
    body =
      pictures.length > 0 ? (
        <span className="grid size-full grid-cols-2 gap-px">
          {pictures.map((src) => (
            <img key={src} src={src} alt="" className="size-full object-cover" />
          ))}
        </span>
      ) : (
        <span className="px-1 text-center text-xs text-muted-foreground">{t('board')}</span>
      );
  } else if (tile.missing) {
    label = t('missingLabel', { kind: kindLabel(tile.kind), name });
    body = <span className="px-1 text-center text-xs font-medium">{t('missing')}</span>;
  } else if (tile.mediaType === 'audio') {
    opens = !!tile.openable;
    label = t('playVoice', { name: voiceName });
    body = (
      <span className="flex flex-col items-center gap-1 text-xs text-muted-foreground">
        <Play className="size-5" aria-hidden />
        {t('voice')}
      </span>
    );
  } else {
    opens = !!tile.openable;
    label = opens ? t(tile.mediaType === 'video' ? 'playVideo' : 'openFile', { name }) : undefined;
    body = (
      <ReferencePicture
        shown={tile.shown}
        video={tile.mediaType === 'video' ? tile.openable : undefined}
        extractThumbnail={extractThumbnail}
      />
    );
  }

  const frameClass = cn(
    frame,
    tile.missing && !tile.plannedBoard && !tile.runtimeTailFrame ? 'border-destructive bg-destructive/10 text-destructive' : 'bg-muted',
  );
  return (
    <div className="flex w-24 flex-col gap-1" data-testid="reference-tile" data-key={tile.key}>
      {opens ? (
        <button type="button" aria-label={label} className={cn(frameClass, focusRing)} onClick={() => onOpen(tile)}>
          {body}
        </button>
      ) : (
        <div role={label ? 'img' : undefined} aria-label={label} className={frameClass}>
          {body}
        </div>
      )}
      {/* The voice button goes below the badge when the two do not fit the tile's width. */}
      <div className="flex flex-wrap items-center gap-1">
        <Badge variant={BADGE_VARIANT[badge]}>{t(`badge.${badge}`)}</Badge>
        {tile.voicePreview && (
          <button
            type="button"
            aria-label={t('playVoice', { name: voiceName })}
            className={cn('inline-flex items-center gap-0.5 rounded px-1 text-xs whitespace-nowrap hover:bg-muted', focusRing)}
            onClick={() => onPlayVoice(tile, voiceReferenceOf(tile))}
          >
            <Volume2 className="size-3" aria-hidden />
            {t('voice')}
          </button>
        )}
      </div>
      <p className="truncate text-xs" title={`${kindLabel(tile.kind)} · ${name}`}>
        {t('caption', { kind: kindLabel(tile.kind), name })}
      </p>
      {tile.subtype && <p className="truncate text-xs text-muted-foreground">{subtypeLabel(tile.subtype)}</p>}
    </div>
  );
}
