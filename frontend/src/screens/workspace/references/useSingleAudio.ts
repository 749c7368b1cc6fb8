import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../../lib/errorText';

// One player for all audio items of a section: starting one stops the one that was sounding,
// so two references never play over each other.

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
      created.addEventListener('ended', () => set(null));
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
    element.current?.pause();
    set(null);
  }, []);

  const toggle = useCallback(
    (id: string, source: string) => {
      const player = audio();
      if (playing.current === id) {
        player.pause();
        set(null);
        return;
      }
      player.pause();
      player.src = source;
      set(id);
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
      element.current?.pause();
      element.current = null;
    },
    [],
  );

  return { playingId, toggle, stop };
}
