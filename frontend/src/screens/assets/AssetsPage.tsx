import { Box, Mountain, RefreshCw, UserPlus } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import { Button, cn } from '../../ui';
import { openImagePreview, openVideoPlayer, taskLanguageMode } from '../workspace';
import { AddWardrobeControl } from './components/AddWardrobeControl';
import { AssetCard, type CardPreviewImage } from './components/AssetCard';
import { AssetList } from './components/AssetList';
import { CategorySidebar } from './components/CategorySidebar';
import { textLanguage } from './model/texts';
import type { AssetsPageStore } from './data/loadAssets';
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
import { referenceImageMode } from './model/prompts';
import { addFormTitle, episodeLabel } from './model/records';
import { recalledAssetCategory, rememberAssetCategory } from './model/registries';
import { findRequestedItem, type RequestedAssetAction } from './model/requestedAction';
import { entryIndex, galleryEntries, videoPlaylist } from './model/viewerLists';
import { useAssetsPage } from './useAssetsPage';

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

const EMPTY_ERRORS: ReadonlyMap<string, string> = new Map();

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
  const { project, assets, sourceAssets, redraw, language, loading, loadedOnce, generatingSlots } = page;
  const projectPath = project?.projectPath ?? '';
  const mainOnly = referenceImageMode(project) === 'main_only';

  // ---- the list ----
  const counts = useMemo(() => categoryCounts(assets, redraw ? sourceAssets : null), [assets, sourceAssets, redraw]);
  const [chosen, setChosen] = useState<AssetCategory>(() => recalledAssetCategory(projectId, section.id));
  useEffect(() => setChosen(recalledAssetCategory(projectId, section.id)), [projectId, section.id]);
  const choose = useCallback(
    (category: AssetCategory) => {
      rememberAssetCategory(projectId, section.id, category);
      setChosen(category);
    },
    [projectId, section.id],
  );
  const category = effectiveCategory(chosen, counts);
  // A wardrobe episode whose last outfit went stays "换装" once the files say so.
  useEffect(() => {
    if (loadedOnce && !loading && category !== chosen) choose(category);
  }, [category, chosen, choose, loadedOnce, loading]);

  const cards = useMemo(
    () => composeList(assets, category, redraw ? { sources: sourceAssets, language } : null),
    [assets, category, redraw, sourceAssets, language],
  );
  const rowHeight = cardRowHeight(redraw);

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
      const items = gallery.map((entry) => ({ source: entry.absolutePath, isLocalFile: true, localPath: entry.absolutePath, title: entry.title }));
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
      const items = playlist.map((entry) => ({ source: entry.absolutePath, isLocalFile: true, localPath: entry.absolutePath, title: entry.title }));
      // A window that cannot be made is reported by the window layer itself.
      void openVideoPlayer({ ...items[index], playlistItems: items, currentIndex: index }).catch(() => undefined);
    },
    [assets, projectPath, t],
  );

  const voiceError = useCallback((text: string) => void toast.error(text, { id: `asset-voice-error:${text}` }), []);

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
  }, [requestedAssetAction, loadedOnce, loading, assets, onRequestedAssetActionConsumed, t]);

  // ---- toolbar ----
  const { reloadQuietly } = page;
  const wardrobeSaved = useCallback(
    async (part: number) => {
      await reloadQuietly();
      choose(`wardrobe-${episodeLabel(part)}`);
      onAssetMutationComplete?.();
    },
    [reloadQuietly, choose, onAssetMutationComplete],
  );

  const renderCard = useCallback(
    (card: ListCard) => (
      <AssetCard
        item={card.item}
        sourceItem={card.source ?? null}
        projectPath={projectPath}
        mainOnly={mainOnly}
        generatingSlots={generatingSlots}
        slotErrors={EMPTY_ERRORS}
        onPreviewImages={previewImages}
        onPlayVideo={playVideo}
        onVoiceError={voiceError}
        className="h-full"
      />
    ),
    [projectPath, mainOnly, generatingSlots, previewImages, playVideo, voiceError],
  );

  if (actionOnly) {
    // Only the dialog a request opens belongs on screen here.
    return <div data-testid="assets-page" data-action-only hidden data-requested-dialog={requestedDialog?.action} />;
  }

  const showSkeleton = loading && !loadedOnce;
  const busy = generatingSlots.size > 0 || Boolean(page.activity?.runningActions.size);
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
              <Button key={kind} variant="outline" size="sm" disabled title={title}>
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
        </header>
        {showSkeleton ? (
          <>
            <p role="status" className="sr-only">
              {t('loading')}
            </p>
            <Skeleton count={skeletonCount(assets.length)} rowHeight={rowHeight} />
          </>
        ) : cards.length === 0 ? (
          <p className="rounded-lg border border-dashed border-border p-10 text-center text-sm text-muted-foreground">
            {emptyListText(category, redraw, language)}
          </p>
        ) : (
          <AssetList
            cards={cards}
            rowHeight={rowHeight}
            label={t('list')}
            renderCard={renderCard}
            onScrollParent={keepScrollParent}
          />
        )}
      </section>
    </div>
  );
}
