import { Film, Play } from 'lucide-react';
import { useEffect, useState } from 'react';
import { cn, focusRing, Spinner } from '../../ui';
import { pageUrlOf } from '../workspace';

// A clip's poster, a button that plays the clip. The poster comes from `loadPoster` (the clip's
// first frame, taken once); while it loads or when it cannot be had, a film mark stands in.

export interface ClipPosterProps {
  /** Changes when the clip does, so a regenerated clip gets its new poster. */
  clipKey: string;
  label: string;
  loadingLabel: string;
  loadPoster(): Promise<string>;
  onPlay(): void;
  disabled?: boolean;
}

type PosterState = { kind: 'loading' } | { kind: 'ready'; src: string } | { kind: 'failed' };

export function ClipPoster({ clipKey, label, loadingLabel, loadPoster, onPlay, disabled }: ClipPosterProps) {
  const [poster, setPoster] = useState<PosterState>({ kind: 'loading' });

  useEffect(() => {
    let current = true;
    setPoster({ kind: 'loading' });
    loadPoster().then(
      (path) => {
        if (!current) return;
        const src = pageUrlOf(path);
        setPoster(src ? { kind: 'ready', src } : { kind: 'failed' });
      },
      () => current && setPoster({ kind: 'failed' }),
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the poster is read again only for another clip
  }, [clipKey]);

  return (
    <button
      type="button"
      onClick={onPlay}
      disabled={disabled}
      aria-label={label}
      className={cn('relative flex aspect-video w-full items-center justify-center overflow-hidden rounded-md bg-muted', focusRing)}
    >
      {poster.kind === 'ready' ? (
        <img src={poster.src} alt="" className="size-full object-cover" onError={() => setPoster({ kind: 'failed' })} />
      ) : poster.kind === 'loading' ? (
        <Spinner className="size-4" label={loadingLabel} />
      ) : (
        <Film className="size-6 text-muted-foreground" aria-hidden />
      )}
      <Play className="absolute size-8 rounded-full bg-black/50 p-1.5 text-white" aria-hidden />
    </button>
  );
}
