import { lazy, Suspense, type ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { Spinner } from '../ui';

// A screen that lives in a chunk of its own, loaded when first drawn. `preload` starts the load
// early (the window's screen while the start-up checks run) and the draw then takes the same one.
export interface LazyScreen<P extends object> {
  Screen: ComponentType<P>;
  preload(): Promise<unknown>;
}

export function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>, place: 'window' | 'section'): LazyScreen<P> {
  let loading: Promise<ComponentType<P>> | undefined;
  const preload = () => (loading ??= load());
  const Loaded = lazy(async () => ({ default: await preload() })) as unknown as ComponentType<P>;
  function Screen(props: P) {
    return (
      <Suspense fallback={<ChunkLoading place={place} />}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  return { Screen, preload };
}

// What fills the place of a screen while its chunk loads: the same turning circle the screens
// show while they read their data.
// A window's screen takes the whole window, a section's the section area.
export function ChunkLoading({ place }: { place: 'window' | 'section' }) {
  const { t } = useTranslation();
  const height = place === 'window' ? 'min-h-screen' : 'min-h-full';
  return (
    <div data-chunk-loading className={`flex ${height} flex-1 items-center justify-center p-6 text-muted-foreground`}>
      <Spinner label={t('loading')} />
    </div>
  );
}
