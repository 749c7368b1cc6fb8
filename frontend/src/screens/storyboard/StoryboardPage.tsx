import { ChevronDown, ChevronUp, FolderOpen, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { compareShotIdsByNumber } from '../../lib/shotIds';
import { Button, cn } from '../../ui';
import { referenceImageMode, type TextLanguage } from '../assets';
import { DisplayFallbackNotice, type StoryboardFlowVariant } from '../workspace';
import type { StoryboardPageStore } from './data/loadPage';
import type { StoryboardPageSession } from './data/pageSession';
import { cardsShowTranslation, countLine, episodeMenuLine, menuSkeletonCount, shotSkeletonCount } from './model/pageRules';
import { missingPictures, missingPictureSummary, missingPicturesLine } from './model/references';
import type { ShotRecord } from './model/shots';
import { EpisodeMenu, type EpisodeMenuEntry } from './page/EpisodeMenu';
import { InterimShotCard } from './page/InterimShotCard';
import { ProcessBar } from './page/ProcessBar';
import { ShotList } from './page/ShotList';
import { useStoryboardPage, type PageScrollers, type StoryboardPageState } from './useStoryboardPage';
// The family's texts join the tables before the first draw.
import './model/language';

// The "分镜生成" section: every episode's storyboard as a list of shots, an episode menu beside
// it, the header with its counts and the bars of the flows above the list. The flows themselves
// (generation, import, new assets, wardrobe, references) plug in through the props and are given
// the page's flow base.

/** What a shot card is told besides its shot. */
export interface ShotCardContext {
  language: TextLanguage;
  showTranslation: boolean;
  busy: boolean;
}

export interface StoryboardPageProps {
  projectId: string;
  section: { id: string; title: string };
  flowVariant?: StoryboardFlowVariant;
  /** The flows' action bar (generation, import…), hidden with the process bar when collapsed. */
  actionBar?: ReactNode;
  /** The new-asset and wardrobe lines of the process bar. */
  newAssetsLine?: ReactNode;
  wardrobeLine?: ReactNode;
  /** The process bar's accessible summary of both lines. */
  processSummary?: string;
  onProcessNewAssets?(): void;
  onProcessWardrobe?(): void;
  onBatchReferences?(): void;
  /** Process bar cells drawn filled (something waits) or disabled (nothing to open). */
  newAssetsFilled?: boolean;
  wardrobeFilled?: boolean;
  wardrobeDisabled?: boolean;
  /** "查看本集资产" for the selected episode. */
  onViewEpisodeAssets?(episode: number): void;
  /** Draws one shot's card; a plain card by default. */
  renderShotCard?(shot: ShotRecord, context: ShotCardContext): ReactNode;
  /** Receives the flow base the page hands its flows (again when it changes). */
  onSession?(session: StoryboardPageSession): void;
  /** The flows' dialogs. */
  children?: ReactNode;
  /** Tests give their own project store and page addresses. */
  store?: StoryboardPageStore;
  previewUrl?: (absolutePath: string) => string;
}

function ShotSkeleton({ count }: { count: number }) {
  return (
    <div className="flex flex-col gap-3" aria-hidden>
      {Array.from({ length: count }, (_, index) => (
        <div
          key={index}
          data-testid="shot-skeleton"
          className="flex h-40 animate-pulse flex-col gap-3 rounded-lg border border-border bg-card p-4"
        >
          <div className="h-4 w-1/3 rounded bg-muted" />
          <div className="h-3 w-2/3 rounded bg-muted" />
          <div className="h-3 w-1/2 rounded bg-muted" />
        </div>
      ))}
    </div>
  );
}

/** The page's two scrollers: the episode menu's and the shot list's. */
export interface PageScrollerRefs {
  menu: MutableRefObject<HTMLDivElement | null>;
  list: MutableRefObject<HTMLElement | null>;
  /** What the page's state reads the scroll positions from. */
  source: PageScrollers;
}

export function usePageScrollers(): PageScrollerRefs {
  const menu = useRef<HTMLDivElement | null>(null);
  const list = useRef<HTMLElement | null>(null);
  const source = useMemo(() => ({ menu: () => menu.current, list: () => list.current }), []);
  return useMemo(() => ({ menu, list, source }), [source]);
}

export function StoryboardPage({ projectId, section, flowVariant = 'premium-pipeline', store, previewUrl, ...view }: StoryboardPageProps) {
  const scrollers = usePageScrollers();
  const page = useStoryboardPage({ projectId, section, flowVariant, store, previewUrl, scrollers: scrollers.source });
  return <StoryboardPageView page={page} section={section} scrollers={scrollers} {...view} />;
}

export type StoryboardPageViewProps = Omit<StoryboardPageProps, 'projectId' | 'flowVariant' | 'store' | 'previewUrl'> & {
  page: StoryboardPageState;
  scrollers: PageScrollerRefs;
};

/** The page drawn from its state; the section's composition gives the state and the flows' slots. */
export function StoryboardPageView({
  page,
  scrollers,
  section,
  actionBar,
  newAssetsLine,
  wardrobeLine,
  processSummary,
  onProcessNewAssets,
  onProcessWardrobe,
  onBatchReferences,
  newAssetsFilled,
  wardrobeFilled,
  wardrobeDisabled,
  onViewEpisodeAssets,
  renderShotCard,
  onSession,
  children,
}: StoryboardPageViewProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.page' });
  const { t: tRun } = useTranslation(undefined, { keyPrefix: 'storyboard.generation.run' });
  const menuScroller = scrollers.menu;
  const listScroller = scrollers.list;
  const { data, language, loading, selected, episodes, busy, pendingEpisodes } = page;
  const [collapsed, setCollapsed] = useState(false);

  useEffect(() => onSession?.(page.session), [onSession, page.session]);

  // ---- shots of the chosen episode, and their counts ----
  const shown = useMemo(
    () => (selected === null ? data.shots : data.shots.filter((shot) => shot.partNum === selected)),
    [data.shots, selected],
  );
  const byEpisode = useMemo(() => {
    const groups = new Map<number, ShotRecord[]>();
    for (const shot of data.shots) groups.set(shot.partNum, [...(groups.get(shot.partNum) ?? []), shot]);
    return groups;
  }, [data.shots]);
  const sorted = useMemo(() => [...shown].sort((a, b) => compareShotIdsByNumber(a.sceneId, b.sceneId)), [shown]);

  // ---- missing pictures, once this project's pictures are in ----
  const missing = useMemo(() => {
    if (!page.picturesLoaded || data.shots.length === 0) return [];
    return missingPictures(data.shots, {
      lists: data.assetLists,
      pictures: data.pictures,
      videos: data.referenceVideos,
      wardrobes: data.wardrobeRanges,
      ignores: data.ignores,
      mainOnly: referenceImageMode(data.project) === 'main_only',
    });
  }, [page.picturesLoaded, data]);
  const summary = missing.length > 0 ? missingPictureSummary(missing, language, selected ?? undefined) : '';

  const menuEntries: EpisodeMenuEntry[] = useMemo(
    () =>
      episodes.map((episode) => {
        const shots = byEpisode.get(episode) ?? [];
        const hasMissing = missing.some((item) => item.partNumbers.includes(episode));
        return {
          episode,
          line: episodeMenuLine(language, shots, pendingEpisodes.includes(episode) || (loading && shots.length === 0)),
          missing: hasMissing ? missingPictureSummary(missing, language, episode) : '',
        };
      }),
    [episodes, byEpisode, missing, language, pendingEpisodes, loading],
  );

  const pick = page.choose;
  const choose = useCallback(
    (episode: number | null) => {
      pick(episode);
      const scroller = listScroller.current;
      if (scroller) scroller.scrollTop = 0;
    },
    [pick, listScroller],
  );
  const keepListScroller = useCallback((element: HTMLElement | null) => void (listScroller.current = element), [listScroller]);

  const showTranslation = cardsShowTranslation(data.project);
  const cardContext: ShotCardContext = useMemo(() => ({ language, showTranslation, busy }), [language, showTranslation, busy]);
  const drawCard = useCallback(
    (shot: ShotRecord) =>
      renderShotCard ? (
        renderShotCard(shot, cardContext)
      ) : (
        <InterimShotCard shot={shot} language={language} showTranslation={showTranslation} />
      ),
    [renderShotCard, cardContext, language, showTranslation],
  );

  const hasShots = data.shots.length > 0;
  const listSkeleton = loading && !hasShots;
  const selectedListed = selected !== null && episodes.includes(selected);
  // A generation under way over an empty list: its shots are not written yet.
  const generating = page.operations.has('generation');
  const emptyText =
    selectedListed && (pendingEpisodes.includes(selected) || loading)
      ? t('emptyEpisodeLoading')
      : generating
        ? tRun('generating')
        : t('empty');
  const headingId = `storyboard-heading-${section.id}`;

  return (
    <div data-testid="storyboard-page" className="flex min-h-full items-start gap-4 p-4" aria-busy={busy || undefined}>
      <aside className="sticky top-4 w-48 shrink-0 rounded-lg border border-border bg-card">
        <div ref={menuScroller} data-testid="episode-menu" className="max-h-[calc(100vh-10rem)] overflow-y-auto p-2">
          <EpisodeMenu
            entries={menuEntries}
            selected={selected}
            onSelect={choose}
            skeletonRows={loading && !page.listed ? menuSkeletonCount(page.skeletonBasis.episodes) : 0}
          />
        </div>
      </aside>
      <section aria-labelledby={headingId} className="flex min-w-0 flex-1 flex-col gap-3">
        <header className="sticky top-0 z-10 -mt-4 flex flex-wrap items-center gap-x-3 gap-y-2 border-b border-border bg-background/95 pt-4 pb-3 backdrop-blur">
          <div className="mr-auto flex min-w-0 flex-col gap-1">
            <div className="flex min-w-0 flex-wrap items-baseline gap-x-3">
              <h2 id={headingId} className="text-base font-semibold">
                {t('heading')}
              </h2>
              {hasShots && summary && (
                <span data-testid="missing-notice" title={summary} className="max-w-md truncate text-xs font-medium text-destructive">
                  {missingPicturesLine(language, summary)}
                </span>
              )}
            </div>
            <p data-testid="count-line" className="text-xs text-muted-foreground">
              {countLine(language, selected, shown)}
            </p>
          </div>
          {selected !== null && (
            <Button variant="outline" size="sm" disabled={!onViewEpisodeAssets} onClick={() => onViewEpisodeAssets?.(selected)}>
              <FolderOpen aria-hidden />
              {t('viewEpisodeAssets')}
            </Button>
          )}
          <Button variant="outline" size="sm" onClick={() => void page.refresh()} aria-busy={loading || undefined} disabled={loading}>
            <RefreshCw aria-hidden className={cn(loading && 'animate-spin')} />
            {t('refresh')}
          </Button>
          <Button variant="outline" size="sm" aria-expanded={!collapsed} onClick={() => setCollapsed((value) => !value)}>
            {collapsed ? <ChevronDown aria-hidden /> : <ChevronUp aria-hidden />}
            {collapsed ? t('expand') : t('collapse')}
          </Button>
        </header>
        <DisplayFallbackNotice fallbacks={data.displayFallbacks} />
        {!collapsed && (
          <div data-testid="storyboard-bars" className="flex flex-col gap-3">
            {actionBar}
            <ProcessBar
              hasShots={hasShots}
              busy={busy}
              newAssetsLine={newAssetsLine}
              wardrobeLine={wardrobeLine}
              summary={processSummary}
              onNewAssets={onProcessNewAssets}
              onWardrobe={onProcessWardrobe}
              onBatchReferences={onBatchReferences}
              newAssetsFilled={newAssetsFilled}
              wardrobeFilled={wardrobeFilled}
              wardrobeDisabled={wardrobeDisabled}
            />
          </div>
        )}
        {listSkeleton ? (
          <>
            <p role="status" className="sr-only">
              {t('loading')}
            </p>
            <ShotSkeleton count={shotSkeletonCount(page.skeletonBasis.shots)} />
          </>
        ) : sorted.length === 0 ? (
          <p
            role={generating ? 'status' : undefined}
            className="rounded-lg border border-dashed border-border p-10 text-center text-sm text-muted-foreground"
          >
            {emptyText}
          </p>
        ) : (
          <ShotList shots={sorted} label={t('listLabel')} renderCard={drawCard} onScroller={keepListScroller} />
        )}
      </section>
      {children}
    </div>
  );
}
