import { ChevronLeft, ChevronRight, Pause, Play, RotateCcw, Square } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { frontendLog, mediaApi, type VideoMetadata } from '../../services/native';
import { setWindowTitle } from '../../shell';
import { Button, cn, focusRing } from '../../ui';
import { logRefusal, playerDiagnostics, PLAYER_LOG_TARGET } from './log';
import { formatBytes, formatClock, formatDuration, formatFrameRate, formatResolution } from './model/format';
import { clampIndex, mediaFileName, nonBlank, usableItems, type MediaItem } from './model/media';

export interface VideoPlayerProps {
  /** The single item of the window's address. */
  item: MediaItem;
  /** The playlist; entries without a source are skipped, and with none the single item plays. */
  playlist?: readonly MediaItem[];
  initialIndex?: number;
  /** Go on to the next item when one ends (default on). */
  autoAdvance?: boolean;
}

type Metadata = { status: 'none' } | { status: 'loading' } | { status: 'ready'; data: VideoMetadata } | { status: 'failed' };

// How long after a source is set the player asks for playback by itself, when the element has
// not said it can play by then.
const SILENT_PLAY_DELAY_MS = 80;

const positive = (value: number | null | undefined) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null);

// The video player window: one video or a playlist, with its controls and what the file is.
export function VideoPlayer({ item, playlist, initialIndex = 0, autoAdvance = true }: VideoPlayerProps) {
  const { t } = useTranslation('translation', { keyPrefix: 'viewers.player' });
  const { t: tAll } = useTranslation();
  const items = useMemo(() => usableItems(playlist, item), [playlist, item]);
  const [index, setIndex] = useState(() => clampIndex(initialIndex, items.length));
  useEffect(() => setIndex(clampIndex(initialIndex, items.length)), [initialIndex, items.length]);
  const current = items[Math.min(index, items.length - 1)];
  const last = items.length - 1;

  const videoRef = useRef<HTMLVideoElement>(null);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [metadata, setMetadata] = useState<Metadata>({ status: 'none' });

  const log = useCallback(
    (level: 'info' | 'warn' | 'error', message: string, extra: Record<string, unknown> = {}) =>
      void frontendLog[level](message, { ...playerDiagnostics(current, videoRef.current), ...extra }, PLAYER_LOG_TARGET),
    [current],
  );
  // The item, not the logger, decides when the effect below runs; it logs with the latest one.
  const logRef = useRef(log);
  logRef.current = log;

  const title = nonBlank(current.title) ?? (mediaFileName(current) || tAll('projects.referenceVideo.playerWindowTitle'));
  useEffect(() => {
    document.title = title;
    setWindowTitle(title).catch((error: unknown) => logRefusal(PLAYER_LOG_TARGET, 'set window title', error));
  }, [title]);

  // A new item: fresh clock, and what the file is when it is a local one.
  const localPath = nonBlank(current.localPath);
  useEffect(() => {
    setPosition(0);
    setDuration(0);
    setPlaying(false);
    logRef.current('info', '[VideoPlayer] preview source selected');
    if (!localPath) {
      setMetadata({ status: 'none' });
      return;
    }
    let live = true;
    setMetadata({ status: 'loading' });
    logRef.current('info', '[VideoPlayer] local video metadata check start');
    mediaApi.getVideoMetadata(localPath).then(
      (data) => {
        if (!live) return;
        setMetadata({ status: 'ready', data });
        logRef.current('info', '[VideoPlayer] local video metadata check succeeded', { metadata: data });
      },
      (error: unknown) => {
        if (!live) return;
        setMetadata({ status: 'failed' });
        logRef.current('warn', '[VideoPlayer] local video metadata check failed', { error: errorText(error) });
      },
    );
    return () => {
      live = false;
    };
  }, [current.source, localPath]);

  const requestPlay = useCallback(
    async (silent: boolean) => {
      const video = videoRef.current;
      if (!video) return;
      try {
        await video.play();
      } catch (error) {
        log('error', '[VideoPlayer] playback request failed', { error: errorText(error), silent });
        if (!silent) toast.error(t('playFailed', { error: errorText(error) }));
      }
    },
    [log, t],
  );

  // Besides the element's own autoplay, one quiet request per source: when it can play, or
  // shortly after the source was set, whichever comes first.
  const silentPlayFor = useRef<string | null>(null);
  const silentPlayOnce = useCallback(() => {
    if (silentPlayFor.current === current.source) return;
    silentPlayFor.current = current.source;
    void requestPlay(true);
  }, [current.source, requestPlay]);
  useEffect(() => {
    const timer = setTimeout(silentPlayOnce, SILENT_PLAY_DELAY_MS);
    return () => clearTimeout(timer);
  }, [silentPlayOnce]);

  const stop = () => {
    const video = videoRef.current;
    video?.pause();
    if (video) video.currentTime = 0;
    setPosition(0);
    setPlaying(false);
  };
  const replay = () => {
    const video = videoRef.current;
    if (video) video.currentTime = 0;
    setPosition(0);
    void requestPlay(false);
  };
  const toggle = () => {
    if (playing) videoRef.current?.pause();
    else void requestPlay(false);
  };
  const go = (next: number) => setIndex(clampIndex(next, items.length));
  const onEnded = () => {
    if (autoAdvance && index < last) go(index + 1);
    else stop();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if ((event.target as HTMLElement).tagName === 'INPUT') return;
    if (event.key === 'ArrowLeft' && index > 0) go(index - 1);
    else if (event.key === 'ArrowRight' && index < last) go(index + 1);
  };

  const known = positive(duration);
  const loading = metadata.status === 'loading';
  const data = metadata.status === 'ready' ? metadata.data : undefined;
  const info: [string, string][] = [
    [t('size'), loading ? t('loading') : formatBytes(data?.fileSizeBytes)],
    [t('duration'), loading ? t('loading') : formatDuration(positive(data?.duration) ?? known)],
    [t('resolution'), loading ? t('loading') : formatResolution(data?.width, data?.height)],
    [t('frameRate'), loading ? t('loading') : formatFrameRate(data?.frameRate)],
  ];

  return (
    <section aria-label={t('label')} onKeyDown={onKeyDown} className="flex h-screen flex-col bg-background text-foreground">
      <div className="relative min-h-0 flex-1 bg-black">
        <video
          key={current.source}
          ref={videoRef}
          src={current.source}
          autoPlay
          playsInline
          aria-label={title}
          className="h-full w-full object-contain"
          onPlay={() => setPlaying(true)}
          onPause={() => setPlaying(false)}
          onTimeUpdate={(event) => setPosition(event.currentTarget.currentTime)}
          onDurationChange={(event) => setDuration(event.currentTarget.duration)}
          onLoadedMetadata={(event) => {
            setDuration(event.currentTarget.duration);
            log('info', '[VideoPlayer] media metadata loaded');
          }}
          onCanPlay={() => {
            log('info', '[VideoPlayer] media can play');
            silentPlayOnce();
          }}
          onEnded={onEnded}
          onError={() => {
            setPlaying(false);
            log('error', '[VideoPlayer] media render failed');
          }}
        />
      </div>
      <div className="flex flex-col gap-2 border-t border-border bg-card px-4 py-3">
        <div className="flex items-center gap-3 text-xs tabular-nums text-muted-foreground">
          <span aria-label={t('elapsed')}>{formatClock(position)}</span>
          <input
            type="range"
            aria-label={t('seek')}
            min={0}
            max={known ?? 0}
            step={0.01}
            value={Math.min(position, known ?? 0)}
            disabled={known === null}
            onChange={(event) => {
              const to = Number(event.currentTarget.value);
              if (videoRef.current) videoRef.current.currentTime = to;
              setPosition(to);
            }}
            className={cn('h-2 flex-1 cursor-pointer accent-primary disabled:cursor-not-allowed disabled:opacity-50', focusRing)}
          />
          <span aria-label={t('total')}>{formatClock(known)}</span>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <Button variant="outline" size="sm" disabled={index <= 0} onClick={() => go(index - 1)}>
            <ChevronLeft aria-hidden />
            {t('previous')}
          </Button>
          <Button size="sm" onClick={toggle}>
            {playing ? <Pause aria-hidden /> : <Play aria-hidden />}
            {playing ? t('pause') : t('play')}
          </Button>
          <Button variant="outline" size="sm" onClick={replay}>
            <RotateCcw aria-hidden />
            {t('replay')}
          </Button>
          <Button variant="outline" size="sm" onClick={stop}>
            <Square aria-hidden />
            {t('stop')}
          </Button>
          <Button variant="outline" size="sm" disabled={index >= last} onClick={() => go(index + 1)}>
            {t('next')}
            <ChevronRight aria-hidden />
          </Button>
          {items.length > 1 && (
            <span className="text-xs text-muted-foreground tabular-nums">
              {index + 1} / {items.length}
            </span>
          )}
        </div>
        <dl aria-label={t('info')} className="flex flex-wrap gap-x-5 gap-y-1 text-xs text-muted-foreground">
          {info.map(([label, value]) => (
            <div key={label} className="flex gap-1">
              <dt>{label}</dt>
              <dd className="text-foreground tabular-nums">{value}</dd>
            </div>
          ))}
        </dl>
      </div>
    </section>
  );
}
