import { Film, Play } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../../ui';
import { localFileUrl, projectFilePath } from './media';

// A character's or wardrobe's reference video on a card: its thumbnail (or what kind of video
// it is) under a play mark; clicking asks the page to play it in the video player window.

export interface ReferenceVideoTileProps {
  projectPath: string | null | undefined;
  /** Project-relative path of the video. */
  videoPath: string;
  thumbnailPath?: string | null;
  /** Made locally from the character's voice rather than generated in the cloud. */
  isLocal?: boolean;
  onPlay?(): void;
  className?: string;
}

const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** The video player window's title: "本地合成参考视频 - <name>" or "角色参考视频 - <name>". */
export function referenceVideoTitle(kindText: string, name: string): string {
  return `${kindText} - ${name}`;
}

export function ReferenceVideoTile({ projectPath, videoPath, thumbnailPath, isLocal = false, onPlay, className }: ReferenceVideoTileProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.tiles' });
  const thumbnail = thumbnailPath ? localFileUrl(projectFilePath(projectPath, thumbnailPath)) : undefined;
  const kindText = isLocal ? t('localReferenceVideo') : t('characterReferenceVideo');
  const fileName = fileNameOf(videoPath);
  return (
    <figure className={cn('flex shrink-0 flex-col gap-1', className ?? 'w-40')} data-testid="asset-video-tile">
      <button
        type="button"
        onClick={onPlay}
        disabled={!onPlay}
        title={fileName}
        aria-label={t('playVideo', { name: fileName })}
        className={cn(
          'relative flex aspect-[4/3] items-center justify-center overflow-hidden rounded-md border border-border bg-muted',
          focusRing,
        )}
      >
        {thumbnail ? (
          <img src={thumbnail} alt="" className="size-full object-cover" draggable={false} />
        ) : (
          <span className="flex flex-col items-center gap-1 px-2 text-center text-xs text-muted-foreground">
            <Film className="size-5" aria-hidden />
            {kindText}
          </span>
        )}
        <Play className="absolute size-7 rounded-full bg-overlay p-1.5 text-white" aria-hidden />
      </button>
      <figcaption className="truncate text-center text-xs text-muted-foreground">{kindText}</figcaption>
    </figure>
  );
}
