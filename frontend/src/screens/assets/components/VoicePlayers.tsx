import { Pause, Play } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../../lib/errorText';
import { cn, focusRing } from '../../../ui';
import { clockText, shortClockText } from './media';
import { claimSound, releaseSound } from '../../../lib/singleSound';

// The card's voice player and the compact one of the voice dialog. Both play one character's
// voice; starting either pauses whatever other voice was sounding.

export interface VoicePlayerProps {
  /** Page address of the voice file. */
  src: string;
  /** The character's name. */
  name: string;
  onError?(text: string): void;
}

function useVoice(src: string, onError: ((text: string) => void) | undefined) {
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [current, setCurrent] = useState(0);
  const [duration, setDuration] = useState<number | undefined>(undefined);
  const report = useRef(onError);
  report.current = onError;

  useEffect(() => {
    setPlaying(false);
    setCurrent(0);
    setDuration(undefined);
  }, [src]);

  useEffect(() => {
    const element = audio.current;
    return () => {
      if (!element) return;
      if (!element.paused) element.pause();
      releaseSound(element);
    };
  }, []);

  const toggle = () => {
    const element = audio.current;
    if (!element) return;
    if (playing) {
      element.pause();
      return;
    }
    claimSound(element);
    try {
      Promise.resolve(element.play()).catch((error: unknown) => {
        setPlaying(false);
        report.current?.(errorText(error));
      });
    } catch (error) {
      report.current?.(errorText(error));
    }
  };

  const element = (
    <audio
      ref={audio}
      src={src}
      preload="metadata"
      onPlay={(event) => {
        claimSound(event.currentTarget);
        setPlaying(true);
      }}
      onPause={(event) => {
        releaseSound(event.currentTarget);
        setPlaying(false);
      }}
      onEnded={(event) => {
        releaseSound(event.currentTarget);
        setPlaying(false);
        setCurrent(0);
      }}
      onTimeUpdate={(event) => setCurrent(event.currentTarget.currentTime)}
      onLoadedMetadata={(event) => setDuration(event.currentTarget.duration)}
      onDurationChange={(event) => setDuration(event.currentTarget.duration)}
    />
  );
  return { element, playing, current, duration, toggle };
}

/** Play or pause a character's voice: round, filled on the card, outlined in a row. */
function PlayToggle({ voice, name, compact = false }: { voice: { playing: boolean; toggle(): void }; name: string; compact?: boolean }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.tiles' });
  const Icon = voice.playing ? Pause : Play;
  return (
    <button
      type="button"
      onClick={voice.toggle}
      aria-label={voice.playing ? t('pauseVoice', { name }) : t('playVoice', { name })}
      aria-pressed={voice.playing}
      className={cn(
        'flex items-center justify-center rounded-full',
        compact ? 'size-6 border border-border text-foreground' : 'size-8 shrink-0 bg-primary text-primary-foreground',
        focusRing,
      )}
    >
      <Icon className={compact ? 'size-3' : 'size-4'} aria-hidden />
    </button>
  );
}

/** The card player: label, name, a progress bar and current / total time. */
export function CardVoicePlayer({ src, name, onError }: VoicePlayerProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.tiles' });
  const voice = useVoice(src, onError);
  const total = voice.duration && Number.isFinite(voice.duration) ? voice.duration : 0;
  const percent = total > 0 ? Math.min(100, (voice.current / total) * 100) : 0;
  return (
    <div className="flex items-center gap-2 rounded-md border border-border bg-muted/40 px-2 py-1" data-testid="card-voice-player">
      {voice.element}
      <PlayToggle voice={voice} name={name} />
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <div className="flex items-baseline justify-between gap-2 text-xs">
          <span className="text-muted-foreground">{t('characterVoice')}</span>
          <span className="truncate text-foreground">{name}</span>
        </div>
        <div
          role="progressbar"
          aria-label={t('voiceProgress', { name })}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(percent)}
          className="h-1 overflow-hidden rounded-full bg-border"
        >
          <div className="h-full bg-primary" style={{ width: `${percent}%` }} />
        </div>
        <span className="text-xs text-muted-foreground tabular-nums">
          {clockText(voice.current)} / {clockText(total)}
        </span>
      </div>
    </div>
  );
}

/** The compact player of a voice row: a play button and the length. */
export function CompactVoicePlayer({ src, name, onError }: VoicePlayerProps) {
  const voice = useVoice(src, onError);
  return (
    <span className="inline-flex items-center gap-1" data-testid="compact-voice-player">
      {voice.element}
      <PlayToggle voice={voice} name={name} compact />
      <span className="text-xs text-muted-foreground tabular-nums">{shortClockText(voice.duration)}</span>
    </span>
  );
}

export interface VoiceAreaProps {
  name: string;
  /** Page address of the voice, when the character has one. */
  src?: string;
  generating?: boolean;
  error?: string | null;
  onError?(text: string): void;
}

/** The voice area of a character card: generating, error, the player, or none yet. */
export function VoiceArea({ name, src, generating = false, error, onError }: VoiceAreaProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.tiles' });
  const text = (error ?? '').trim();
  if (generating) {
    return (
      <p role="status" className="rounded-md border border-border p-2 text-xs text-muted-foreground">
        {t('generatingVoice')}
      </p>
    );
  }
  if (text) {
    return (
      <p role="alert" className="rounded-md border border-destructive/40 p-2 text-xs break-all text-destructive">
        {t('voiceFailed', { error: text })}
      </p>
    );
  }
  if (src) return <CardVoicePlayer src={src} name={name} onError={onError} />;
  return (
    <div className="flex items-center justify-between gap-2 rounded-md border border-dashed border-border p-2 text-xs text-muted-foreground">
      <span className="flex flex-col">
        <span>{t('noVoice')}</span>
        <span>{t('noVoiceHint')}</span>
      </span>
      <span className="tabular-nums">--:--</span>
    </div>
  );
}
