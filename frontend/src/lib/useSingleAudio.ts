import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from './errorText';
import { claimSound, releaseSound } from './singleSound';

// One player for all audio items of a section. It takes part in the page-wide one-sound rule
// (./singleSound): starting an item stops whatever was sounding, in this section or elsewhere
// on the page, and a sound started elsewhere stops it.

export interface SingleAudio {
  /** Id of the item now sounding. */
  playingId: string | null;
  toggle(id: string, source: string): void;
  stop(): void;
}

export function useSingleAudio(onError: (text: string) => void): SingleAudio {
  const [playingId, setPlayingId] = useState<string | null>(null);
  const element = useRef<HTMLAudioElement | null>(null);
  const playing = useRef<string | null>(null);
  const report = useRef(onError);
  report.current = onError;

  const set = (id: string | null) => {
    playing.current = id;
    setPlayingId(id);
  };

  const audio = useCallback(() => {
    if (!element.current) {
      const created = new Audio();
      created.preload = 'none';
      created.addEventListener('ended', () => {
        releaseSound(created);
        set(null);
      });
      // Paused from outside (another sound started): nothing of this player sounds any more. A
      // pause of its own while it switches items is followed by play, so it is not paused then.
      created.addEventListener('pause', () => {
        if (!created.paused || playing.current === null) return;
        releaseSound(created);
        set(null);
      });
      created.addEventListener('error', () => {
        if (playing.current === null) return;
        set(null);
        report.current(created.error?.message || String(created.error?.code ?? ''));
      });
      element.current = created;
    }
    return element.current;
  }, []);

  const stop = useCallback(() => {
    if (element.current) {
      element.current.pause();
      releaseSound(element.current);
    }
    set(null);
  }, []);

  const toggle = useCallback(
    (id: string, source: string) => {
      const player = audio();
      if (playing.current === id) {
        player.pause();
        releaseSound(player);
        set(null);
        return;
      }
      player.pause();
      player.src = source;
      set(id);
      claimSound(player);
      try {
        Promise.resolve(player.play()).catch((error: unknown) => {
          if (playing.current !== id) return;
          set(null);
          report.current(errorText(error));
        });
      } catch (error) {
        set(null);
        report.current(errorText(error));
      }
    },
    [audio],
  );

  useEffect(
    () => () => {
      if (element.current) {
        element.current.pause();
        releaseSound(element.current);
      }
      element.current = null;
    },
    [],
  );

  return { playingId, toggle, stop };
}
