import { Pause, Play, RotateCcw, Square } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../../ui';
import { clockText } from './media';

// The reference video inside the asset editor: play or pause, replay from the start, stop (pause
// and back to the start) and a position slider between the current time and the length.

export interface ReferenceVideoPlayerProps {
  /** Page address of the video; empty when the asset has none. */
  src?: string | null;
  title?: string;
}

export function ReferenceVideoPlayer({ src, title }: ReferenceVideoPlayerProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.tiles' });
  const video = useRef<HTMLVideoElement>(null);
  const [playing, setPlaying] = useState(false);
  const [current, setCurrent] = useState(0);
  const [duration, setDuration] = useState(0);

  if (!src) {
    return (
      <p className="rounded-md border border-dashed border-border p-4 text-center text-sm text-muted-foreground">{t('noReferenceVideo')}</p>
    );
  }

  const start = () => {
    const element = video.current;
    if (!element) return;
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a video the browser will not start shows as not playing, and the play button stays
    void Promise.resolve(element.play()).catch(() => setPlaying(false));
  };
  const seek = (seconds: number) => {
    const element = video.current;
    if (!element) return;
    const clamped = Math.min(Math.max(0, seconds), duration || 0);
    element.currentTime = clamped;
    setCurrent(clamped);
  };

  return (
    <div className="flex flex-col gap-2" data-testid="reference-video-player">
      <video
        ref={video}
        src={src}
        title={title}
        className="max-h-72 w-full rounded-md bg-black"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onTimeUpdate={(event) => setCurrent(event.currentTarget.currentTime)}
        onLoadedMetadata={(event) => setDuration(Number.isFinite(event.currentTarget.duration) ? event.currentTarget.duration : 0)}
      />
      <div className="flex flex-wrap items-center gap-2">
        <Button type="button" size="sm" variant="secondary" onClick={() => (playing ? video.current?.pause() : start())}>
          {playing ? <Pause aria-hidden /> : <Play aria-hidden />}
          {playing ? t('pause') : t('play')}
        </Button>
        <Button
          type="button"
          size="sm"
          variant="secondary"
          onClick={() => {
            seek(0);
            start();
          }}
        >
          <RotateCcw aria-hidden />
          {t('replay')}
        </Button>
        <Button
          type="button"
          size="sm"
          variant="secondary"
          onClick={() => {
            video.current?.pause();
            seek(0);
          }}
        >
          <Square aria-hidden />
          {t('stop')}
        </Button>
      </div>
      <div className="flex items-center gap-2 text-xs text-muted-foreground tabular-nums">
        <span>{clockText(current)}</span>
        <input
          type="range"
          min={0}
          max={duration || 0}
          step={0.01}
          value={Math.min(current, duration || 0)}
          onChange={(event) => seek(Number(event.currentTarget.value))}
          aria-label={t('position')}
          className="flex-1 accent-primary"
        />
        <span>{clockText(duration)}</span>
      </div>
    </div>
  );
}
