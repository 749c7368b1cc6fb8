import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { pageUrlOf } from '../workspace';
import { createPosterCache, projectPosterStore, type PosterStore } from './data/videoPosters';

// The posters of the page's finished clips, by the clip's absolute path: undefined while not
// asked for or being drawn, null when none could be drawn, else the page address. A redrawn
// poster gets a new address, so the page does not keep showing the picture it had.

export interface VideoPosters {
  urlOf(video: string): string | null | undefined;
  /** Asks for the clip's poster (a card came into view); once per clip. */
  request(video: string): void;
  /** The clip was replaced: its poster is drawn again. */
  redraw(video: string): void;
}

export function useVideoPosters(projectId: string, projectPath: string, store?: PosterStore): VideoPosters {
  const cache = useMemo(() => createPosterCache(projectPath, store ?? projectPosterStore(projectId)), [projectId, projectPath, store]);
  const [urls, setUrls] = useState<ReadonlyMap<string, string | null>>(new Map());
  const asked = useRef(new Set<string>());
  const versions = useRef(new Map<string, number>());
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  // A new project (or folder) starts over.
  useEffect(() => {
    asked.current = new Set();
    setUrls(new Map());
  }, [cache]);

  const show = useCallback((video: string, pending: Promise<string | null>) => {
    void pending.then((path) => {
      if (!live.current) return;
      const version = versions.current.get(video) ?? 0;
      const address = path ? pageUrlOf(path) : undefined;
      const url = address ? (version > 0 ? `${address}?v=${version}` : address) : null;
      setUrls((current) => new Map(current).set(video, url));
    });
  }, []);

  const request = useCallback(
    (video: string) => {
      if (asked.current.has(video)) return;
      asked.current.add(video);
      show(video, cache.posterOf(video));
    },
    [cache, show],
  );

  const redraw = useCallback(
    (video: string) => {
      asked.current.add(video);
      versions.current.set(video, (versions.current.get(video) ?? 0) + 1);
      show(video, cache.redraw(video));
    },
    [cache, show],
  );

  const urlOf = useCallback((video: string) => urls.get(video), [urls]);
  return useMemo(() => ({ urlOf, request, redraw }), [urlOf, request, redraw]);
}
