import { ArrowDownUp, Loader2, RefreshCw } from 'lucide-react';
import { useCallback, useId, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, CardList } from '../../../ui';
import { episodeStageStates, type EpisodeAnalysisFiles } from '../model/analysis';
import type { Episode } from '../model/videoImport';
import type { RedrawRuntime } from '../data/runtime';
import '../model/language';
import { DeleteVideoDialog } from './DeleteVideoDialog';
import { EpisodeCard } from './EpisodeCard';
import { useCardOrdering } from './useCardOrdering';

// The episode list of the video import section: its header, the cards, ordering mode and the
// import box.
//
// A long list is drawn through the shared card list, which keeps only the cards near the view in
// the page. Ordering works with it: the card under the pointer is always drawn (it is in view),
// the drop line sits inside the card so a drag never changes the measured heights, and a card
// moved from the keyboard is drawn next to where it was and takes the focus back. The cards
// scroll inside the column, so the section gives the column a bounded height; a column left to
// grow with its cards simply draws them all.

export interface EpisodeListProps {
  /** Episodes in display order. */
  episodes: readonly Episode[];
  analysisFiles: ReadonlyMap<string, EpisodeAnalysisFiles>;
  runtime: RedrawRuntime;
  /** A load is running (a skeleton shows while there are no entries yet). */
  loading: boolean;
  /** A style prompt is being generated (the empty list says so). */
  stylePromptGenerating: boolean;
  selectedFileName: string | null;
  onSelect(fileName: string): void;
  onRefresh(): void;
  onPlay(fileName: string): void;
  /** Called after the user confirmed the deletion. */
  onDelete(fileName: string): void;
  /** Saves the new order; true when it was saved (ordering mode ends). */
  onSaveOrder(order: string[]): Promise<boolean>;
}

const NO_FILES: EpisodeAnalysisFiles = { asr: false, analysis: false, sourceShot: false };

/** Up to this many cards are all drawn. */
const VIRTUAL_THRESHOLD = 40;

export function EpisodeList({
  episodes,
  analysisFiles,
  runtime,
  loading,
  stylePromptGenerating,
  selectedFileName,
  onSelect,
  onRefresh,
  onPlay,
  onDelete,
  onSaveOrder,
}: EpisodeListProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'redraw.list' });
  const hintId = useId();
  const [ordering, setOrdering] = useState(false);
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const listHost = useRef<HTMLDivElement | null>(null);
  const mounted = useRef(true);

  useLayoutEffect(() => {
    mounted.current = true;
    setScroller(listHost.current);
    return () => {
      mounted.current = false;
    };
  }, []);

  const names = useMemo(() => episodes.map((episode) => episode.fileName), [episodes]);
  const byName = useMemo(() => new Map(episodes.map((episode) => [episode.fileName, episode] as const)), [episodes]);
  const cards = useCardOrdering(names, ordering);
  const shown = useMemo(
    () => (ordering ? cards.order.flatMap((name) => byName.get(name) ?? []) : [...episodes]),
    [ordering, cards.order, byName, episodes],
  );

  const idle = runtime.job === null;
  const busySaving = saving || runtime.job === 'ordering';
  const canStartOrdering = idle && episodes.length >= 2;

  const toggleOrdering = useCallback(async () => {
    if (!ordering) {
      if (canStartOrdering) setOrdering(true);
      return;
    }
    // Nothing moved: ordering mode ends and nothing is renamed.
    if (!cards.changed) {
      setOrdering(false);
      return;
    }
    setSaving(true);
    try {
      const saved = await onSaveOrder([...cards.order]);
      if (saved && mounted.current) setOrdering(false);
    } finally {
      if (mounted.current) setSaving(false);
    }
  }, [ordering, canStartOrdering, cards.changed, cards.order, onSaveOrder]);

  const orderingLabel = busySaving ? t('actions.savingSorting') : ordering ? t('actions.finishSorting') : t('actions.editSorting');
  const orderingDisabled = ordering ? busySaving || !idle : !canStartOrdering;
  const importing = runtime.importPreparing || runtime.importRunning;
  const remaining = Math.max(0, runtime.importProgress.selectedCount - runtime.importProgress.processedCount);

  return (
    <section aria-labelledby={`${hintId}-title`} className="flex w-[300px] shrink-0 flex-col gap-3">
      <header className="flex flex-col gap-2">
        <div className="flex items-baseline gap-2">
          <h3 id={`${hintId}-title`} className="text-base font-semibold whitespace-nowrap">
            {t('videoList.title')}
          </h3>
          <span className="text-xs whitespace-nowrap text-muted-foreground">{t('videoList.count', { count: episodes.length })}</span>
        </div>
        <div className="flex flex-wrap items-center gap-1">
          <Button variant="ghost" size="sm" onClick={onRefresh} disabled={loading || busySaving}>
            <RefreshCw aria-hidden className={loading ? 'animate-spin' : undefined} />
            {t('actions.refresh')}
          </Button>
          <Button variant={ordering ? 'primary' : 'outline'} size="sm" onClick={() => void toggleOrdering()} disabled={orderingDisabled}>
            {busySaving ? <Loader2 aria-hidden className="animate-spin" /> : <ArrowDownUp aria-hidden />}
            {orderingLabel}
          </Button>
        </div>
        <p className="text-xs text-muted-foreground">{t('videoList.description')}</p>
        {ordering && (
          <p
            id={hintId}
            className="flex flex-col rounded-md border border-blue-500/40 bg-blue-500/10 px-2 py-1.5 text-xs text-blue-700 dark:text-blue-300"
          >
            <span>{t('videoList.dragHint')}</span>
            <span>{t('videoList.keyHint')}</span>
          </p>
        )}
      </header>

      {importing && (
        <div role="status" className="flex flex-col gap-1 rounded-md border border-border bg-muted px-3 py-2 text-xs">
          <span className="flex items-center gap-2 font-medium">
            <Loader2 aria-hidden className="size-3.5 animate-spin" />
            {runtime.importRunning ? t('videoList.processingRemaining', { count: remaining }) : t('videoList.preparing')}
          </span>
          <span className="text-muted-foreground">{t('videoResult.importHint')}</span>
        </div>
      )}

      <div ref={listHost} className="min-h-0 flex-1 overflow-y-auto pr-1">
        {episodes.length === 0 ? (
          loading ? (
            <ul aria-label={t('videoList.loading')} aria-busy="true" className="flex flex-col gap-2">
              {[0, 1, 2].map((index) => (
                <li key={index} className="h-32 animate-pulse rounded-lg border border-border bg-muted" />
              ))}
            </ul>
          ) : stylePromptGenerating ? (
            <div role="status" className="flex flex-col items-center gap-1 py-8 text-center text-sm">
              <span className="flex items-center gap-2 font-medium">
                <Loader2 aria-hidden className="size-4 animate-spin" />
                {t('status.stylePromptGenerating')}
              </span>
              <span className="text-xs text-muted-foreground">{t('stylePrompt.emptyGeneratingHint')}</span>
            </div>
          ) : (
            <p className="py-8 text-center text-sm text-muted-foreground">{t('videoList.empty')}</p>
          )
        ) : (
          <CardList
            items={shown}
            itemKey={(episode) => episode.fileName}
            label={t('videoList.title')}
            scroller={scroller}
            threshold={VIRTUAL_THRESHOLD}
            estimatePx={150}
            gap={8}
            overscan={6}
            renderCard={(episode) => (
              <EpisodeCard
                episode={episode}
                stages={episodeStageStates(episode.fileName, analysisFiles.get(episode.fileName) ?? NO_FILES, runtime)}
                selected={episode.fileName === selectedFileName}
                ordering={ordering}
                dragging={cards.dragging === episode.fileName}
                dropPlace={cards.dropTarget?.fileName === episode.fileName ? cards.dropTarget.place : null}
                deleteDisabled={!idle || ordering}
                orderingHintId={ordering ? hintId : undefined}
                onSelect={() => {
                  if (!cards.takeDragClick()) onSelect(episode.fileName);
                }}
                onPlay={() => onPlay(episode.fileName)}
                onRequestDelete={() => setDeleting(episode.fileName)}
                onPointerDown={(event) => cards.onCardPointerDown(episode.fileName, event)}
                onOrderingKeyDown={(event) => cards.onCardKeyDown(episode.fileName, event)}
              />
            )}
          />
        )}
      </div>
      <p aria-live="polite" className="sr-only">
        {ordering && cards.lastMove ? t('videoList.moved', { fileName: cards.lastMove.fileName, position: cards.lastMove.position }) : ''}
      </p>

      <DeleteVideoDialog
        fileName={deleting}
        onCancel={() => setDeleting(null)}
        onConfirm={(fileName) => {
          setDeleting(null);
          onDelete(fileName);
        }}
      />
    </section>
  );
}
