import { Play } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { frontendLog } from '../../services/native';
import { cn, focusRing, Spinner, useNearViewport } from '../../ui';
import { pictureUrl } from './model/media';
import { clipThumbnailPath, ensureThumbnail } from './runtime/thumbnails';
import './model/language';

// The clip of one shot on a group card: its first frame, fetched once the card comes near the
// visible area, with a play mark; a click opens the clip in the player.

const LOG_TARGET = 'frontend.video-clip';

export interface ClipPreviewProps {
  projectPath: string;
  sceneId: string;
  /** The shot's clip, already resolved; nothing is drawn without one. */
  clipPath: string;
  /** The project's video resolution; a portrait one gives the frame its aspect ratio. */
  videoSize?: { width: number; height: number } | null;
  onOpen(sceneId: string, clipPath: string): void;
  /** Makes the thumbnail; the window-wide queue unless given. */
  extractThumbnail?: (clipPath: string, thumbnailPath: string) => Promise<string>;
}

type PreviewState = { kind: 'idle' } | { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; src: string };

export function ClipPreview({ projectPath, sceneId, clipPath, videoSize, onOpen, extractThumbnail = ensureThumbnail }: ClipPreviewProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.runtime.preview' });
  const frame = useRef<HTMLButtonElement>(null);
  const near = useNearViewport(frame, true);
  const [state, setState] = useState<PreviewState>({ kind: 'idle' });

  useEffect(() => {
    if (!near || !clipPath) return;
    let current = true;
    const thumbnailPath = clipThumbnailPath(projectPath, sceneId, clipPath);
    setState({ kind: 'loading' });
    void frontendLog.info('[VideoClip] preview loading', { sceneId, clipPath, thumbnailPath }, LOG_TARGET);
    extractThumbnail(clipPath, thumbnailPath).then(
      (written) => {
        if (!current) return;
        const src = pictureUrl(written || thumbnailPath);
        void frontendLog.info('[VideoClip] preview ready', { sceneId, thumbnailPath: written || thumbnailPath }, LOG_TARGET);
        setState(src ? { kind: 'ready', src } : { kind: 'failed' });
      },
      (error: unknown) => {
        if (!current) return;
        void frontendLog.warn('[VideoClip] preview failed', { sceneId, clipPath, error }, LOG_TARGET);
        setState({ kind: 'failed' });
      },
    );
    return () => {
      current = false;
    };
  }, [near, projectPath, sceneId, clipPath, extractThumbnail]);

  if (!clipPath) return null;
  // The name carries the visible state text too, so what is read matches what is shown.
  const stateText = state.kind === 'loading' ? t('loading') : state.kind === 'failed' ? t('failed') : '';
  const portrait = !!videoSize && videoSize.height > videoSize.width;
  const aspectRatio = videoSize && videoSize.width > 0 && videoSize.height > 0 ? `${videoSize.width} / ${videoSize.height}` : '16 / 9';
  return (
    <button
      ref={frame}
      type="button"
      aria-label={stateText ? `${t('open', { id: sceneId })} ${stateText}` : t('open', { id: sceneId })}
      data-state={state.kind}
      onClick={() => {
        void frontendLog.info('[VideoClip] preview open', { sceneId, clipPath }, LOG_TARGET);
        onOpen(sceneId, clipPath);
      }}
      style={{ aspectRatio }}
      className={cn(
        'relative flex items-center justify-center overflow-hidden rounded-md bg-muted text-xs text-muted-foreground',
        portrait ? 'mx-auto h-full max-w-full' : 'w-full',
        focusRing,
      )}
    >
      {state.kind === 'loading' && <Spinner label={t('loading')} />}
      {state.kind === 'failed' && <span>{t('failed')}</span>}
      {state.kind === 'ready' && (
        <img
          src={state.src}
          alt=""
          className="absolute inset-0 size-full object-cover"
          onError={() => {
            void frontendLog.warn('[VideoClip] preview image failed', { sceneId, src: state.src }, LOG_TARGET);
            setState({ kind: 'failed' });
          }}
        />
      )}
      <span className="absolute inset-0 flex items-center justify-center" aria-hidden>
        <span className="flex size-9 items-center justify-center rounded-full bg-black/50 text-white">
          <Play className="size-4" />
        </span>
      </span>
    </button>
  );
}
