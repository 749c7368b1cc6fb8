import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { toast } from 'sonner';
import { useTranslation, useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { useSectionStatusPublisher } from '../workspace';
import { onArtifactUpdated } from './data/artifactEvents';
import {
  cachedAssetsPage,
  isRedrawProject,
  liveAssetsPageStore,
  liveFileModifiedTimeMs,
  loadAssetsPageData,
  rememberAssetsPage,
  type AssetCards,
  type AssetsPageStore,
  type CachedAssetsPage,
} from './data/loadAssets';
import { loadRunCards } from './data/runCards';
import { createQuietReloader, keepScrollPlace, type ScrollKeeper } from './data/quietReload';
import { categoryCounts, type AssetItem } from './model/items';
import { getAssetsActivity, subscribeAssetsActivity, type AssetsActivity } from './model/registries';
import { textLanguage } from './model/texts';

// The assets page's data: the cards of the project's lists and wardrobes, loaded with the
// section's status reports, remembered per project and interface language, and loaded again
// whenever something may have changed them: a storyboard rewritten elsewhere, source shots
// identified, a picture finished.

export const LOAD_DETAIL = 'step1_out.json / sets.json / props.json';

export interface AssetsPageSource {
  projectId: string;
  section: { id: string; title: string };
  /** When another screen last rewrote the storyboards; a change reloads quietly. */
  storyboardArtifactsUpdatedAt?: number;
  store?: AssetsPageStore;
  fileModifiedTimeMs?: (absolutePath: string) => Promise<number | null | undefined>;
  /** The element whose scroll position a quiet reload keeps. */
  scrollElement?: () => HTMLElement | null;
}

export interface LoadOptions {
  /** No skeleton and no "loading" status. */
  silent?: boolean;
  /** A silent load still tells the user when it fails. */
  reportErrors?: boolean;
}

const EMPTY_SLOTS: ReadonlySet<string> = new Set();

/** The page's section activity (running batch actions, pictures being generated), watched live. */
export function useAssetsActivity(projectId: string, sectionId: string): Readonly<AssetsActivity> | undefined {
  return useSyncExternalStore(
    subscribeAssetsActivity,
    () => getAssetsActivity(projectId, sectionId),
    () => getAssetsActivity(projectId, sectionId),
  );
}

/** Counts for the status line: "角色 <n>｜场景 <n>｜道具 <n>｜换装 <n>". */
export function loadedDetail(assets: readonly AssetItem[], sources: readonly AssetItem[] | null): string {
  const counts = categoryCounts(assets, sources);
  return `角色 ${counts.character}｜场景 ${counts.scene}｜道具 ${counts.prop}｜换装 ${counts.wardrobe}`;
}

export function useAssetsPage({
  projectId,
  section,
  storyboardArtifactsUpdatedAt,
  store = liveAssetsPageStore,
  fileModifiedTimeMs = liveFileModifiedTimeMs,
  scrollElement,
}: AssetsPageSource) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.page' });
  const { uiLanguage } = useUiLanguage();
  const language = textLanguage(uiLanguage);
  const [data, setData] = useState<CachedAssetsPage | null>(() => cachedAssetsPage(projectId, uiLanguage) ?? null);
  const [loading, setLoading] = useState(false);
  const [loadedOnce, setLoadedOnce] = useState(() => cachedAssetsPage(projectId, uiLanguage) !== undefined);

  const status = useSectionStatusPublisher(projectId, section);

  // Everything a load needs, current at the time it runs; a load for an older project or
  // language leaves the page alone when it ends.
  const current = useRef({ projectId, uiLanguage, language, store, fileModifiedTimeMs, status, t });
  current.current = { projectId, uiLanguage, language, store, fileModifiedTimeMs, status, t };
  // Loads may overlap (a quiet reload during a full one): only the last one started may set the
  // cards, and only the full load that shows the skeleton takes it away.
  const generation = useRef(0);
  const fullLoad = useRef(0);

  const load = useCallback(async ({ silent = false, reportErrors = false }: LoadOptions = {}): Promise<CachedAssetsPage | null> => {
    const run = current.current;
    const ticket = ++generation.current;
    if (!silent) {
      fullLoad.current = ticket;
      setLoading(true);
      run.status.running('加载资产列表', LOAD_DETAIL);
    }
    const isLatest = () =>
      ticket === generation.current && current.current.projectId === run.projectId && current.current.uiLanguage === run.uiLanguage;
    try {
      // eslint-disable-next-line quorvel/no-display-reads-in-flows -- not a read: the page's own load, which builds what it shows; its write-back of the derived fields reads the storyboards when it runs and each list inside its write queue
      const loaded = await loadAssetsPageData({
        store: run.store,
        projectId: run.projectId,
        language: run.language,
        fileModifiedTimeMs: run.fileModifiedTimeMs,
      });
      // eslint-disable-next-line quorvel/no-display-reads-in-flows -- not a read: the cards this load has just read, kept for the page to show
      const fresh: CachedAssetsPage = {
        project: loaded.project,
        assets: loaded.assets,
        payloads: loaded.payloads,
        sourceAssets: loaded.sourceAssets,
        sourcePayloads: loaded.sourcePayloads,
        unreadableLists: loaded.unreadableLists,
        displayFallbacks: loaded.displayFallbacks,
      };
      if (!isLatest()) return fresh;
      rememberAssetsPage(run.projectId, run.uiLanguage, loaded);
      setData(fresh);
      setLoadedOnce(true);
      run.status.success('资产列表已加载', loadedDetail(loaded.assets, isRedrawProject(loaded.project) ? loaded.sourceAssets : null));
      return fresh;
    } catch (error) {
      // The cards already shown stay: a failed load takes nothing away.
      const text = errorText(error);
      if (!silent || reportErrors) toast.error(run.t('loadFailedToast', { error: text }), { duration: 7000 });
      run.status.error('加载资产失败', text);
      return null;
    } finally {
      if (!silent && fullLoad.current === ticket) setLoading(false);
    }
  }, []);

  // What a run decides from, read when it runs with reads that fail: never the cards shown.
  const readCards = useCallback((): Promise<AssetCards> => {
    const run = current.current;
    return loadRunCards({ store: run.store, projectId: run.projectId, language: run.language });
  }, []);

  const scrollSource = useRef(scrollElement);
  scrollSource.current = scrollElement;
  const scrollKeeper = useCallback((): ScrollKeeper | null => {
    const element = scrollSource.current?.();
    return element ? keepScrollPlace(element) : null;
  }, []);

  // Quiet reloads share one follow-up while one runs; with reported errors or not, by kind.
  const reloaders = useMemo(
    () => ({
      quiet: createQuietReloader(async () => void (await load({ silent: true })), scrollKeeper),
      reported: createQuietReloader(async () => void (await load({ silent: true, reportErrors: true })), scrollKeeper),
    }),
    [load, scrollKeeper],
  );
  const reloadQuietly = useCallback(
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a quiet reload; the page's load shows its own failure (with reportErrors, as a toast)
    (reportErrors = false) => (reportErrors ? reloaders.reported : reloaders.quiet).request().catch(() => undefined),
    [reloaders],
  );

  // Opening, and a new project or interface language: what was remembered at once, then the
  // files again without the skeleton; nothing remembered: a full load.
  useEffect(() => {
    // eslint-disable-next-line quorvel/no-display-reads-in-flows -- display only: the remembered cards show at once; the quiet reload that follows reads the files again, and its write-back reads each list inside its write queue
    const cached = cachedAssetsPage(projectId, uiLanguage);
    if (cached) {
      setData(cached);
      setLoadedOnce(true);
      void reloadQuietly();
    } else {
      setData(null);
      setLoadedOnce(false);
      void load();
    }
  }, [projectId, uiLanguage, load, reloadQuietly]);

  // A storyboard rewritten by another screen of this window.
  const stamp = useRef(storyboardArtifactsUpdatedAt);
  useEffect(() => {
    if (stamp.current === storyboardArtifactsUpdatedAt) return;
    stamp.current = storyboardArtifactsUpdatedAt;
    void reloadQuietly();
  }, [storyboardArtifactsUpdatedAt, reloadQuietly]);

  // Source shots identified (redraw projects): the source lists changed.
  useEffect(() => onArtifactUpdated(projectId, 'source-shot', () => void reloadQuietly()), [projectId, reloadQuietly]);

  // A picture that stops generating (done or failed) shows what it left behind.
  const activity = useAssetsActivity(projectId, section.id);
  const generatingSlots = activity?.generatingSlots ?? EMPTY_SLOTS;
  const previousSlots = useRef(generatingSlots);
  useEffect(() => {
    const before = previousSlots.current;
    previousSlots.current = generatingSlots;
    for (const slot of before) {
      if (!generatingSlots.has(slot)) {
        void reloadQuietly();
        return;
      }
    }
  }, [generatingSlots, reloadQuietly]);

  /** "刷新": while pictures generate a quiet reload that reports failures, else a full load. */
  const refresh = useCallback(() => {
    if (generatingSlots.size > 0) return reloadQuietly(true);
    return load();
  }, [generatingSlots, load, reloadQuietly]);

  const project = data?.project ?? null;
  const redraw = isRedrawProject(project);
  return {
    data,
    project,
    assets: data?.assets ?? [],
    sourceAssets: redraw ? (data?.sourceAssets ?? []) : [],
    redraw,
    language,
    uiLanguage,
    /** The skeleton shows: a full load runs and nothing was loaded before, or it runs anew. */
    loading,
    loadedOnce,
    activity,
    generatingSlots,
    load,
    reloadQuietly,
    refresh,
    readCards,
    status,
  };
}
