import { Play } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from '../../i18n';
import { cn, focusRing, Spinner } from '../../ui';
import { pageUrlOf } from '../workspace';
import { mergedFirstFrame } from './data/mergedThumbnails';
import { MERGED_FOLDER } from './model/episodes';
import { mergedThumbnailPath } from './model/names';
import { inProject } from './useVideoMergeSection';
import './model/language';

// A merged episode: its first frame (the video itself, muted, when no frame could be taken) and
// its file name; a click plays it.

export interface MergedResultCardProps {
  projectPath: string;
  episode: string;
  fileName: string;
  onPlay(): void;
  /** Takes the first frame; the window-wide extraction unless given. */
  extractFrame?: (videoPath: string, thumbnailPath: string) => Promise<string>;
}

type FrameState = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; src: string };

export function MergedResultCard({ projectPath, episode, fileName, onPlay, extractFrame = mergedFirstFrame }: MergedResultCardProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'composition.screen' });
  const videoPath = inProject(projectPath, `${MERGED_FOLDER}/${fileName}`);
  const [frame, setFrame] = useState<FrameState>({ kind: 'loading' });

  useEffect(() => {
    let current = true;
    setFrame({ kind: 'loading' });
    const thumbnailPath = inProject(projectPath, mergedThumbnailPath(fileName, videoPath));
    extractFrame(videoPath, thumbnailPath).then(
      (written) => {
        if (!current) return;
        const src = pageUrlOf(written);
        setFrame(src ? { kind: 'ready', src } : { kind: 'failed' });
      },
      () => current && setFrame({ kind: 'failed' }),
    );
    return () => {
      current = false;
    };
  }, [projectPath, fileName, videoPath, extractFrame]);

  return (
    <button
      type="button"
      onClick={onPlay}
      data-testid="merged-result"
      data-frame={frame.kind}
      className={cn('group flex w-48 shrink-0 flex-col gap-1 rounded-md text-left', focusRing)}
    >
      <span className="relative flex aspect-video w-full items-center justify-center overflow-hidden rounded-md bg-muted">
        {frame.kind === 'loading' && <Spinner label={t('thumbnailLoading')} />}
        {frame.kind === 'ready' && (
          <img src={frame.src} alt="" className="absolute inset-0 size-full object-cover" onError={() => setFrame({ kind: 'failed' })} />
        )}
        {frame.kind === 'failed' && (
          <video src={pageUrlOf(videoPath)} preload="metadata" muted playsInline className="absolute inset-0 size-full object-cover" />
        )}
        {/* The play mark joins the picture once there is one: over the spinner it would hide its words. */}
        {frame.kind !== 'loading' && (
          <span className="absolute inset-0 flex items-center justify-center" aria-hidden data-testid="merged-play-mark">
            <span className="flex size-9 items-center justify-center rounded-full bg-black/50 text-white group-hover:bg-black/70">
              <Play className="size-4" />
            </span>
          </span>
        )}
      </span>
      <span className="truncate text-xs text-muted-foreground" title={fileName}>
        {/* Named for what it does, with the file name it shows. */}
        <span className="sr-only">{t('play', { episode })} </span>
        {fileName}
      </span>
    </button>
  );
}
