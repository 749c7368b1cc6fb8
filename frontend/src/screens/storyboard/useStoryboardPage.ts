import { startTransition, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { toast } from 'sonner';
import { useTranslation, useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { naturalChineseCompare } from '../../lib/names';
import { frontendLog } from '../../services/native';
import { onProjectCancellation } from '../../services/workspace-tasks';
import { holdScrollPlace, textLanguage } from '../assets';
import { useSectionStatusPublisher, dispatchArtifactUpdated, type StoryboardFlowVariant } from '../workspace';
import {
  cachedStoryboardPage,
  createStoryboardPageLoader,
  liveStoryboardPageStore,
  menuEpisodes,
  recalledEpisode,
  rememberEpisode,
  rememberStoryboardPage,
  type StoryboardLoadProgress,
  type StoryboardPageStore,
} from './data/loadPage';
import type { StoryboardPageData } from './data/pageData';
import { createPageBusyRegistry, createPageCancellation, createStoryboardFlowBase, type StoryboardPageSession } from './data/pageSession';
import { storyboardText } from './model/language';
import { emptyIgnoreSets } from './data/ignoreList';
import { mergeEpisodeShots, readShots } from './model/shots';
import { selectedPartMemoryKey } from './model/texts';

// The storyboard page's state: the loaded project files, loads with their status reports (the
// newest load wins; a full load clears the list and fills it while the storyboards are read),
// the page memory, the selected episode, busy operations, the cancellation flag, and reloads that
// keep both scroll positions.

export const LOAD_DETAIL = 'voice_scenes_out_part*.json';
export const LOAD_STATUS = { running: '加载分镜脚本', success: '分镜脚本已加载', error: '加载分镜失败' } as const;

export interface LoadOptions {
  /** No status reports; a failure only logs a warning. */
  silent?: boolean;
  /** Clears the list and shows skeletons while reading; by default when not silent. */
  showLoading?: boolean;
}

export const emptyPageData = (): StoryboardPageData => ({
  project: null,
  storyboardFiles: [],
  scriptPartFiles: [],
  shots: [],
  wardrobeAdvice: [],
  wardrobeRanges: [],
  designedWardrobeEpisodes: [],
  wardrobeImageEpisodes: [],
  assetLists: { characters: [], scenes: [], props: [] },
  ignores: emptyIgnoreSets(),
  voiceMapping: {},
  pictures: [],
  referenceVideos: [],
  voiceFiles: [],
  displayFallbacks: [],
});

/** The page's scroll positions: the episode menu's and the shot list's scroller. */
export interface PageScrollers {
  menu(): HTMLElement | null;
  list(): HTMLElement | null;
}

export interface StoryboardPageSource {
  projectId: string;
  section: { id: string; title: string };
  flowVariant: StoryboardFlowVariant;
  store?: StoryboardPageStore;
  previewUrl?: (absolutePath: string) => string;
  scrollers?: PageScrollers;
}

interface PageView {
  data: StoryboardPageData;
  /** The pictures of this project are in (the missing-picture notes wait for them). */
  picturesLoaded: boolean;
  /** Storyboard files are listed (the menu's skeleton goes). */
  listed: boolean;
  /** Episodes whose storyboard is still being read. */
  pendingEpisodes: number[];
}

const viewOf = (data: StoryboardPageData | undefined): PageView =>
  data
    ? { data, picturesLoaded: true, listed: true, pendingEpisodes: [] }
    : { data: emptyPageData(), picturesLoaded: false, listed: false, pendingEpisodes: [] };

const positiveEpisode = (value: number | null) => (value !== null && value > 0 ? value : null);

export function useStoryboardPage({
  projectId,
  section,
  flowVariant,
  store = liveStoryboardPageStore,
  previewUrl,
  scrollers,
}: StoryboardPageSource) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.page' });
  const { uiLanguage } = useUiLanguage();
  const language = textLanguage(uiLanguage);
  const memoryKey = selectedPartMemoryKey(projectId, section.id, flowVariant);

  const [view, setView] = useState<PageView>(() => viewOf(cachedStoryboardPage(projectId, flowVariant)));
  const [loading, setLoading] = useState(false);
  /** Loads of any kind running (silent ones included). */
  const [loadsRunning, setLoadsRunning] = useState(0);
  /** What the skeletons are sized by: the shots and episodes shown before the load cleared them. */
  const [skeletonBasis, setSkeletonBasis] = useState({ shots: 0, episodes: 0 });
  const [selected, setSelected] = useState<number | null>(() => positiveEpisode(recalledEpisode(memoryKey)));

  const status = useSectionStatusPublisher(projectId, section);
  const loader = useMemo(() => createStoryboardPageLoader(), []);
  useEffect(() => () => loader.invalidate(), [loader]);

  // Everything a load needs, current when it starts.
  const current = useRef({ projectId, flowVariant, store, previewUrl, status, t, language, memoryKey, view });
  current.current = { projectId, flowVariant, store, previewUrl, status, t, language, memoryKey, view };
  const fullLoads = useRef(0);

  const load = useCallback(
    async ({ silent = false, showLoading = !silent }: LoadOptions = {}): Promise<StoryboardPageData | null> => {
      const run = current.current;
      const ticket = showLoading ? ++fullLoads.current : 0;
      setLoadsRunning((n) => n + 1);
      if (!silent) run.status.running(LOAD_STATUS.running, LOAD_DETAIL);
      if (showLoading) {
        const shown = run.view.data;
        setSkeletonBasis({ shots: shown.shots.length, episodes: menuEpisodes(shown.shots, shown.storyboardFiles).length });
        setLoading(true);
        setView((v) => ({
          data: { ...v.data, shots: [], pictures: [], referenceVideos: [], voiceFiles: [], wardrobeAdvice: [], wardrobeRanges: [] },
          picturesLoaded: false,
          listed: false,
          pendingEpisodes: [],
        }));
      }
      // The first shots show at once; later merges render as transitions, which React interrupts
      // and folds into the next merge, so with many episodes the page never stalls on a merge
      // that a newer one has already replaced.
      let shotsShown = false;
      const onProgress = showLoading
        ? ({ storyboardFiles, shots, pendingEpisodes }: StoryboardLoadProgress) => {
            const apply = () => setView((v) => ({ ...v, data: { ...v.data, storyboardFiles, shots }, listed: true, pendingEpisodes }));
            if (shotsShown) startTransition(apply);
            else apply();
            if (shots.length > 0) shotsShown = true;
          }
        : undefined;
      try {
        const data = await loader.load({
          store: run.store,
          projectId: run.projectId,
          rememberedEpisode: positiveEpisode(recalledEpisode(run.memoryKey)),
          previewUrl: run.previewUrl,
          onProgress,
        });
        if (!data) return null;
        rememberStoryboardPage(run.projectId, run.flowVariant, data);
        setView({ data, picturesLoaded: true, listed: true, pendingEpisodes: [] });
        if (!silent) {
          run.status.success(
            LOAD_STATUS.success,
            storyboardText(run.language, 'page.loadedDetail', {
              a: data.scriptPartFiles.length,
              b: data.storyboardFiles.length,
              c: data.shots.length,
            }),
          );
        }
        return data;
      } catch (error) {
        const text = errorText(error);
        if (silent) {
          void frontendLog.warn('[StoryboardPage] silent load failed', { projectId: run.projectId, error: text }, 'frontend.storyboard');
        } else {
          toast.error(run.t('loadFailedToast', { error: text }));
          run.status.error(storyboardText(run.language, 'page.loadFailedStatus'), text);
        }
        setView((v) => ({ ...v, listed: true, pendingEpisodes: [] }));
        return null;
      } finally {
        setLoadsRunning((n) => n - 1);
        if (ticket !== 0 && ticket === fullLoads.current) setLoading(false);
      }
    },
    [loader],
  );

  // Opening, a new project or flow variant: the remembered page at once and a silent load, else a full one.
  useEffect(() => {
    const cached = cachedStoryboardPage(projectId, flowVariant);
    setView(viewOf(cached));
    void load(cached ? { silent: true } : {});
  }, [projectId, flowVariant, load]);

  // ---- reloads keeping the view: queued one after another ----
  const scrollSource = useRef(scrollers);
  scrollSource.current = scrollers;
  const reloadQueue = useRef<Promise<void>>(Promise.resolve());
  const reload = useCallback((): Promise<void> => {
    const run = reloadQueue.current.then(async () => {
      // Each place is held while the page reloads: it follows the user's scrolling and the
      // window's putting back of a remembered place meanwhile, and only a list that shrank for a
      // moment is scrolled back, again once the measured cards are drawn.
      const holds = [scrollSource.current?.menu(), scrollSource.current?.list()].flatMap((element) =>
        element ? [holdScrollPlace(element)] : [],
      );
      try {
        await load({ showLoading: false });
      } finally {
        for (const hold of holds) hold.putBack();
        requestAnimationFrame(() => {
          for (const hold of holds) {
            hold.putBack();
            hold.release();
          }
        });
      }
    });
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: the queue only orders the reloads; this one's caller awaits `run` and sees its failure
    reloadQueue.current = run.catch(() => undefined);
    return run;
  }, [load]);

  /** Shows a storyboard's new text at once: its shots replace the episode's until the next load. */
  const replaceEpisode = useCallback((fileName: string, text: string) => {
    const records = readShots(fileName, text);
    setView((v) => {
      const files = v.data.storyboardFiles.includes(fileName)
        ? v.data.storyboardFiles
        : [...v.data.storyboardFiles, fileName].sort(naturalChineseCompare);
      return { ...v, data: { ...v.data, storyboardFiles: files, shots: mergeEpisodeShots(v.data.shots, fileName, records) } };
    });
  }, []);

  /** "刷新": a full reload. */
  const refresh = useCallback(() => load(), [load]);

  // ---- episodes ----
  const { data } = view;
  const episodes = useMemo(() => menuEpisodes(data.shots, data.storyboardFiles), [data.shots, data.storyboardFiles]);
  const choose = useCallback(
    (episode: number | null) => {
      rememberEpisode(memoryKey, episode);
      setSelected(episode);
    },
    [memoryKey],
  );
  // A remembered episode no longer listed falls back to all, once the files are known.
  useEffect(() => {
    if (selected !== null && !loading && view.listed && view.pendingEpisodes.length === 0 && !episodes.includes(selected)) choose(null);
  }, [selected, loading, view.listed, view.pendingEpisodes.length, episodes, choose]);

  // ---- busy operations, cancellation, the flow base ----
  const busyRegistry = useMemo(() => createPageBusyRegistry(), []);
  const cancellation = useMemo(() => createPageCancellation(), []);
  const operations = useSyncExternalStore(busyRegistry.subscribe, busyRegistry.snapshot, busyRegistry.snapshot);
  useEffect(() => onProjectCancellation(projectId, () => cancellation.cancel()), [projectId, cancellation]);

  const dataRef = useRef(data);
  dataRef.current = data;
  const session: StoryboardPageSession = useMemo(
    () =>
      createStoryboardFlowBase({
        projectId,
        sectionId: section.id,
        sectionTitle: section.title,
        flowVariant,
        language,
        store,
        data: () => dataRef.current,
        reload,
        notify: {
          info: (text, durationMs) => void toast.info(text, durationMs ? { duration: durationMs } : undefined),
          warning: (text, detail) => void toast.warning(text, detail ? { description: detail } : undefined),
          success: (text) => void toast.success(text),
          error: (text) => void toast.error(text),
        },
        announce: (artifact) => dispatchArtifactUpdated({ projectId, artifact }),
        busy: busyRegistry,
        cancellation,
      }),
    [projectId, section.id, section.title, flowVariant, language, store, reload, busyRegistry, cancellation],
  );

  return {
    data,
    language,
    uiLanguage,
    loading,
    picturesLoaded: view.picturesLoaded,
    listed: view.listed,
    pendingEpisodes: view.pendingEpisodes,
    skeletonBasis,
    episodes,
    selected,
    choose,
    load,
    reload,
    refresh,
    replaceEpisode,
    operations,
    /** Busy while loading or while any page operation runs. */
    busy: loading || loadsRunning > 0 || operations.size > 0,
    isCancelled: cancellation.isCancelled,
    session,
    status,
  };
}

/** Everything the page's state offers its view and its flows. */
export type StoryboardPageState = ReturnType<typeof useStoryboardPage>;
