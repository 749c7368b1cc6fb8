import { Box, ChevronDown, ChevronUp, LoaderCircle, Mountain, RefreshCw, UserPlus } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { Button, cn } from '../../ui';
import { DisplayFallbackNotice, openImagePreview, openVideoPlayer, taskLanguageMode } from '../workspace';
import { AddWardrobeControl } from './components/AddWardrobeControl';
import { AssetCard, type CardPreviewImage } from './components/AssetCard';
import { AssetList } from './components/AssetList';
import { CategorySidebar } from './components/CategorySidebar';
import { operationsPanelVariant, OperationsPanelView } from './components/OperationsPanel';
import { missingImageError } from './model/cardTexts';
import { textLanguage } from './model/texts';
import type { AssetsPageStore } from './data/loadAssets';
import { isImageBatchAction } from './data/images';
import {
  cardRowHeight,
  categoryCounts,
  composeList,
  effectiveCategory,
  emptyListText,
  skeletonCount,
  type AssetCategory,
  type AssetItem,
  type ListCard,
} from './model/items';
import { assetText } from './model/texts';
import { referenceImageMode } from './model/prompts';
import { addFormTitle, episodeLabel } from './model/records';
import { recalledAssetCategory, rememberAssetCategory } from './model/registries';
import { findRequestedItem, type RequestedAssetAction } from './model/requestedAction';
import { entryIndex, galleryEntries, videoPlaylist } from './model/viewerLists';
import type { AssetMutationInput } from './mutations';
import type { OperationsPageAccess } from './operations';
import { useAssetEdits } from './useAssetEdits';
import { useAssetRemoval } from './useAssetRemoval';
import { useAssetImages } from './useAssetImages';
import { useAssetsPage } from './useAssetsPage';
import { imagesGeneratingIn, useIdentification } from './useIdentification';
import { useOneClick } from './useOneClick';
import { useRedrawAssets } from './useRedrawAssets';
import { useVoicePanel } from './useVoicePanel';

// The "资产生成" section: the project's characters, scenes, props and wardrobes as cards, picked
// by category, with their pictures, reference videos and voices. Other sections may use the page
// only for its dialogs (action-only): then nothing of it shows but the dialog asked for.

export interface AssetsPageProps {
  projectId: string;
  section: { id: string; title: string };
  storyboardArtifactsUpdatedAt?: number;
  requestedAssetAction?: RequestedAssetAction | null;
  onRequestedAssetActionConsumed?(id: string): void;
  actionOnly?: boolean;
  onAssetMutationComplete?(): void;
  /** Tests give their own project store and file times. */
  store?: AssetsPageStore;
  fileModifiedTimeMs?: (absolutePath: string) => Promise<number | null | undefined>;
}

/** A request found its card; the edit and merge dialogs open from here. */
interface RequestedDialog {
  action: RequestedAssetAction['action'];
  item: AssetItem;
}

function Skeleton({ count, rowHeight }: { count: number; rowHeight: number }) {
  return (
    <div className="grid grid-cols-[repeat(auto-fill,minmax(340px,1fr))] gap-4" aria-hidden>
      {Array.from({ length: count }, (_, index) => (
        <div
          key={index}
          data-testid="asset-card-skeleton"
          className="flex animate-pulse flex-col gap-3 rounded-lg border border-border bg-card p-3"
          style={{ height: rowHeight }}
        >
          <div className="h-4 w-1/3 rounded bg-muted" />
          <div className="h-3 w-2/3 rounded bg-muted" />
          <div className="flex flex-1 gap-2">
            <div className="w-40 rounded bg-muted" />
            <div className="w-40 rounded bg-muted" />
          </div>
        </div>
      ))}
    </div>
  );
}

export function AssetsPage({
  projectId,
  section,
  storyboardArtifactsUpdatedAt,
  requestedAssetAction,
  onRequestedAssetActionConsumed,
  actionOnly = false,
  onAssetMutationComplete,
  store,
  fileModifiedTimeMs,
}: AssetsPageProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.page' });
  const { t: tCard } = useTranslation(undefined, { keyPrefix: 'assets.card' });
  const scrollParent = useRef<HTMLElement | null>(null);
  const page = useAssetsPage({
    projectId,
    section,
    storyboardArtifactsUpdatedAt,
    store,
    fileModifiedTimeMs,
    scrollElement: () => scrollParent.current,
  });
  const keepScrollParent = useCallback((element: HTMLElement | null) => void (scrollParent.current = element), []);
  const { project, assets, sourceAssets, redraw: isRedraw, language, loading, loadedOnce } = page;
  const projectPath = project?.projectPath ?? '';
  const mainOnly = referenceImageMode(project) === 'main_only';

  // ---- operations: identification, redraw source and target assets, pictures, voices ----
  const { reloadQuietly, load, readCards } = page;
  // The reload after a run says when it fails (a toast), so a run's result never silently stays unshown.
  const reload = useCallback(() => reloadQuietly(true), [reloadQuietly]);
  const operationInputs = { projectId, section, project, data: page.data, reload, readCards };
  const identify = useIdentification(operationInputs);
  const [oneClickRunning, setOneClickRunning] = useState(false);
  const redraw = useRedrawAssets({ ...operationInputs, oneClickRunning });
  const identifying = identify.running.size > 0;
  const redrawBusy = redraw.extractionRunning || redraw.targetRunning;
  const imagesGenerating = imagesGeneratingIn(page.activity);
  // Uploads and other busy actions of the section; a picture batch is image work, not one of them.
  const actionRunning = [...(page.activity?.runningActions ?? [])].some((action) => !isImageBatchAction(action));

  // ---- changes of the assets: edit dialogs, deletion and merging, voices ----
  const [chosen, setChosen] = useState<AssetCategory>(() => recalledAssetCategory(projectId, section.id));
  useEffect(() => setChosen(recalledAssetCategory(projectId, section.id)), [projectId, section.id]);
  const choose = useCallback(
    (category: AssetCategory) => {
      rememberAssetCategory(projectId, section.id, category);
      setChosen(category);
    },
    [projectId, section.id],
  );
  const loadSilently = useCallback(() => load({ silent: true }), [load]);
  const voiceError = useCallback((text: string) => void toast.error(text, { id: `asset-voice-error:${text}` }), []);
  const mutationInput: AssetMutationInput = {
    projectId,
    section,
    project,
    data: page.data,
    language,
    reload,
    load: loadSilently,
    onAssetMutationComplete,
    chooseCategory: choose,
    otherBusy: identifying || redrawBusy || imagesGenerating || Boolean(page.activity?.runningActions.size),
  };
  const edits = useAssetEdits(mutationInput);
  const removal = useAssetRemoval({ ...mutationInput, otherBusy: mutationInput.otherBusy || edits.busy });
  // Voices wait for busy actions only: pictures may still be drawn meanwhile.
  const voicePanel = useVoicePanel({
    ...mutationInput,
    otherBusy: identifying || redrawBusy || actionRunning || edits.busy || removal.busy,
    onVoiceError: voiceError,
  });
  const mutating = edits.busy || removal.busy || voicePanel.busy;
  const images = useAssetImages({ ...operationInputs, otherBusy: identifying || redrawBusy || edits.saving });
  const busyAction = identifying || redrawBusy || mutating || actionRunning;
  const pageAccess = useMemo<OperationsPageAccess>(
    () => ({ projectId, sectionId: section.id, readCards, busyAction, imagesGenerating }),
    [projectId, section.id, readCards, busyAction, imagesGenerating],
  );
  const oneClick = useOneClick({ project, images, redraw, voices: voicePanel.controls, page: pageAccess });
  useEffect(() => setOneClickRunning(oneClick.active), [oneClick.active]);
  const panelVariant = operationsPanelVariant(project, section.id);
  const [panelOpen, setPanelOpen] = useState(true);

  // ---- the list ----
  const counts = useMemo(() => categoryCounts(assets, isRedraw ? sourceAssets : null), [assets, sourceAssets, isRedraw]);
  const category = effectiveCategory(chosen, counts);
  // A wardrobe episode whose last outfit went stays "换装" once the files say so.
  useEffect(() => {
    if (loadedOnce && !loading && category !== chosen) choose(category);
  }, [category, chosen, choose, loadedOnce, loading]);

  const cards = useMemo(
    () => composeList(assets, category, isRedraw ? { sources: sourceAssets, language } : null),
    [assets, category, isRedraw, sourceAssets, language],
  );
  const rowHeight = cardRowHeight(isRedraw);

  // ---- viewers ----
  const gallery = useMemo(
    () =>
      galleryEntries(
        assets,
        projectPath,
        {
          portrait: tCard('portrait'),
          turnaround: tCard('turnaround'),
          assetImage: tCard('assetImage'),
          wardrobeImage: tCard('wardrobeImage'),
          wardrobeTurnaround: tCard('wardrobeTurnaround'),
        },
        mainOnly,
      ),
    [assets, projectPath, mainOnly, tCard],
  );
  const previewImages = useCallback(
    (images: CardPreviewImage[], startIndex: number) => {
      const chosenImage = images[startIndex] ?? images[0];
      if (!chosenImage || !projectPath) return;
      const index = entryIndex(gallery, chosenImage.path);
      const items = gallery.map((entry) => ({
        source: entry.absolutePath,
        isLocalFile: true,
        localPath: entry.absolutePath,
        title: entry.title,
      }));
      // The preview window reports its own failure.
      void openImagePreview({ previewItems: items, currentIndex: Math.max(0, index) }).catch(() => undefined);
    },
    [gallery, projectPath],
  );

  const playVideo = useCallback(
    (path: string, _isLocal: boolean, item: AssetItem) => {
      if (!projectPath) {
        toast.error(t('noProjectPath'));
        return;
      }
      const playlist = videoPlaylist(assets, projectPath, {
        local: (name) => t('localVideoTitle', { name }),
        character: (name) => t('characterVideoTitle', { name }),
      });
      const index = entryIndex(playlist, path);
      if (index < 0) {
        toast.error(t('playFailed', { error: item.name }));
        return;
      }
      const items = playlist.map((entry) => ({
        source: entry.absolutePath,
        isLocalFile: true,
        localPath: entry.absolutePath,
        title: entry.title,
      }));
      void openVideoPlayer({ ...items[index], playlistItems: items, currentIndex: index, quiet: true }).catch((error: unknown) =>
        toast.error(t('playFailed', { error: errorText(error) })),
      );
    },
    [assets, projectPath, t],
  );

  // ---- requests of other sections ----
  const handledRequest = useRef<string | null>(null);
  const [requestedDialog, setRequestedDialog] = useState<RequestedDialog | null>(null);
  useEffect(() => {
    const request = requestedAssetAction;
    if (!request || !loadedOnce || loading || handledRequest.current === request.id) return;
    handledRequest.current = request.id;
    onRequestedAssetActionConsumed?.(request.id);
    const item = findRequestedItem(assets, request);
    if (!item) {
      toast.warning(t('notFound', { name: request.name }));
      return;
    }
    setRequestedDialog({ action: request.action, item });
    if (request.action === 'merge') removal.openMerge(item);
    else edits.openEdit(item, null, false);
  }, [requestedAssetAction, loadedOnce, loading, assets, onRequestedAssetActionConsumed, t, edits, removal]);

  // ---- toolbar ----
  const wardrobeSaved = useCallback(
    async (part: number) => {
      await reloadQuietly();
      choose(`wardrobe-${episodeLabel(part)}`);
      onAssetMutationComplete?.();
    },
    [reloadQuietly, choose, onAssetMutationComplete],
  );

  const cardActions = useMemo(
    () => ({ ...images.cardActions, ...edits.cardActions, ...removal.cardActions, ...voicePanel.cardActions }),
    [images.cardActions, edits.cardActions, removal.cardActions, voicePanel.cardActions],
  );
  const { openEdit, isRewriting } = edits;
  const { voiceState } = voicePanel;
  const openSource = useCallback((source: AssetItem) => openEdit(source, null, true), [openEdit]);

  const renderCard = useCallback(
    (card: ListCard) => {
      const voice = card.item.kind === 'character' ? voiceState(card.item.name) : undefined;
      return (
        <AssetCard
          item={card.item}
          sourceItem={card.source ?? null}
          projectPath={projectPath}
          mainOnly={mainOnly}
          generatingSlots={images.generatingSlots}
          slotErrors={images.slotErrors}
          imageVersion={images.imageVersion}
          actions={cardActions}
          voiceGenerating={voice?.status === 'queued' || voice?.status === 'running'}
          voiceError={voice?.status === 'error' && voice.error !== missingImageError(language) ? voice.error : null}
          aiRefining={card.item.kind === 'character' && isRewriting(card.item.name)}
          onEdit={(item) => openEdit(item, card.source ?? null, false)}
          onOpenSource={openSource}
          onPreviewImages={previewImages}
          onPlayVideo={playVideo}
          onVoiceError={voiceError}
          className="h-full"
        />
      );
    },
    [
      projectPath,
      mainOnly,
      images.generatingSlots,
      images.slotErrors,
      images.imageVersion,
      cardActions,
      voiceState,
      language,
      isRewriting,
      openEdit,
      openSource,
      previewImages,
      playVideo,
      voiceError,
    ],
  );

  const dialogs = (
    <>
      {voicePanel.dialogs}
      {edits.dialogs}
      {removal.dialogs}
    </>
  );

  if (actionOnly) {
    // Only the dialog a request opens belongs on screen here.
    return (
      <>
        <div data-testid="assets-page" data-action-only hidden data-requested-dialog={requestedDialog?.action} />
        {dialogs}
      </>
    );
  }

  // Every full load (the first one, "刷新") shows the skeleton; quiet reloads keep the cards.
  const showSkeleton = loading;
  const busy = imagesGenerating || busyAction || edits.saving;
  const addKinds = [
    { kind: 'character' as const, icon: UserPlus },
    { kind: 'scene' as const, icon: Mountain },
    { kind: 'prop' as const, icon: Box },
  ];

  return (
    <div data-testid="assets-page" className="flex min-h-full items-start gap-4 p-4" data-requested-dialog={requestedDialog?.action}>
      <aside className="sticky top-4 w-44 shrink-0 rounded-lg border border-border bg-card p-2">
        <CategorySidebar counts={counts} selected={category} onSelect={choose} />
      </aside>
      <section aria-labelledby={`assets-heading-${section.id}`} className="flex min-w-0 flex-1 flex-col gap-3">
        <header className="sticky top-0 z-10 -mt-4 flex flex-wrap items-center gap-2 border-b border-border bg-background/95 pt-4 pb-3 backdrop-blur">
          <h2 id={`assets-heading-${section.id}`} className="mr-auto text-base font-semibold">
            {t('heading')}
          </h2>
          {addKinds.map(({ kind, icon: Icon }) => {
            const title = addFormTitle(kind, textLanguage(page.uiLanguage));
            return (
              <Button
                key={kind}
                variant="outline"
                size="sm"
                disabled={!loadedOnce || busy}
                title={title}
                onClick={() => edits.openAdd(kind)}
              >
                <Icon aria-hidden />
                {title}
              </Button>
            );
          })}
          <AddWardrobeControl
            projectId={projectId}
            projectCode={projectId.replace(/-/g, '').toUpperCase()}
            projectPath={projectPath}
            taskLanguageMode={taskLanguageMode()}
            disabled={!loadedOnce || busy}
            onSaved={wardrobeSaved}
          />
          <Button variant="outline" size="sm" onClick={() => void page.refresh()} aria-busy={loading || undefined} disabled={loading}>
            <RefreshCw aria-hidden className={cn(loading && 'animate-spin')} />
            {t('refresh')}
          </Button>
          {panelVariant && (
            <Button variant="outline" size="sm" aria-expanded={panelOpen} onClick={() => setPanelOpen((value) => !value)}>
              {panelOpen ? <ChevronUp aria-hidden /> : <ChevronDown aria-hidden />}
              {panelOpen ? t('collapse') : t('expand')}
            </Button>
          )}
        </header>
        {/* What the load could not read and shows as empty: one line per file or folder. */}
        <DisplayFallbackNotice fallbacks={page.data?.displayFallbacks} />
        {panelVariant && panelOpen && (
          <OperationsPanelView
            project={project}
            sectionId={section.id}
            images={images}
            identify={identify}
            redraw={redraw}
            voices={voicePanel.controls}
            page={pageAccess}
            oneClick={oneClick}
          />
        )}
        {showSkeleton ? (
          <>
            <p role="status" className="sr-only">
              {t('loading')}
            </p>
            <Skeleton count={skeletonCount(assets.length)} rowHeight={rowHeight} />
          </>
        ) : cards.length === 0 && identifying ? (
          // An identification under way: the list is empty because its results are not in yet.
          <p
            role="status"
            className="flex items-center justify-center gap-2 rounded-lg border border-dashed border-border p-10 text-center text-sm text-muted-foreground"
          >
            <LoaderCircle aria-hidden className="size-4 animate-spin" />
            {assetText(language, 'list.empty.identifying')}
          </p>
        ) : cards.length === 0 ? (
          <p className="rounded-lg border border-dashed border-border p-10 text-center text-sm text-muted-foreground">
            {emptyListText(category, isRedraw, language)}
          </p>
        ) : (
          <AssetList cards={cards} rowHeight={rowHeight} label={t('list')} renderCard={renderCard} onScrollParent={keepScrollParent} />
        )}
      </section>
      {dialogs}
    </div>
  );
}
