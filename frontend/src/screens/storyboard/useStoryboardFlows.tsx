import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../lib/errorText';
import { createTaskService } from '../../services/cloud-tasks';
import { projectStore } from '../../services/projects';
import { referenceImageMode } from '../assets';
import { characterImageModelGroup, showMessageBox, useImageModelChoice } from '../workspace';
import { BatchReferenceDialog } from './BatchReferenceDialog';
import {
  episodesWithoutStoryboard,
  generateRedrawTargets,
  generateStoryboards,
  initialGenerationEpisodes,
  isRedrawStoryboardProject,
  listRedrawSourceGroups,
  onSourceShotsChanged,
  PREMIUM_STYLE,
  stopGeneration,
  syncDialogueLocations,
  liveStoryboardTaskClient,
  type ConfirmDialog,
  type RedrawEnv,
  type RedrawSourceGroup,
  type StoryboardStyle,
  type StoryboardTaskEnv,
} from './data/generation';
import { liveImportEnvParts, type ImportFlowEnv } from './data/importEnv';
import { addImportEpisode, currentImportRows, currentSrtRows, playReferenceVideo, srtButtonState } from './data/displayPage';
import { chooseImportFile, importAllEpisodes, importEpisode } from './data/importFlow';
import { createImportStateStore, useImportState } from './data/importState';
import { newAssetSectionSummary, type NewAssetEnv, type NewAssetStore } from './data/newAssetFlow';
import {
  adoptOptimisation,
  canOpenOptimisation,
  createOptimiseState,
  initialOptimiseSelection,
  loadOptimisationResults,
  openOptimisationFolder,
  optimiseRows,
  runOptimisation,
  type OptimiseEnv,
} from './data/optimise';
import type { StoryboardPageOperation } from './data/pageSession';
import { createStoryboardRunState, OPTIMISE_OPERATION } from './data/runState';
import {
  batchOpenBlock,
  deleteShotConfirmed,
  insertedShotId,
  insertShotNextTo,
  removeShotReference,
  saveBatchReferences,
  saveShot,
  type InsertPlace,
  type ShotFlowEnv,
  type ShotPageOperation,
} from './data/shotFlow';
import { chooseSrtFile, correctEpisodeDialogue } from './data/srtFlow';
import type { WardrobeStore } from './data/wardrobeFlow';
import { EpisodeAssetsDialog } from './EpisodeAssetsDialog';
import { ImportDialog } from './ImportDialog';
import { NewAssetsDialog } from './NewAssetsDialog';
import { OptimiseDialog } from './OptimiseDialog';
import { editorShowsTranslation } from './model/pageRules';
import { episodeAssetView, selectableAssets, shotReferenceRows, type ReferenceAction, type ReferenceRow } from './model/references';
import { scriptPartFilePart, storyboardFilePart, type ShotDraft, type ShotRecord } from './model/shots';
import { ReferencePreviewDialog } from './ReferenceRows';
import { ShotCard } from './ShotCard';
import { ShotEditDialog, type ShotEditTarget } from './ShotEditDialog';
import { SrtDialog } from './SrtDialog';
import { StoryboardActionBar } from './StoryboardActionBar';
import type { ShotCardContext } from './StoryboardPage';
import { useNewAssetProcessing } from './useNewAssetProcessing';
import type { StoryboardPageState } from './useStoryboardPage';
import { useWardrobeProcessing } from './useWardrobeProcessing';
import { WardrobeDialog } from './WardrobeDialog';
import './model/language';

// The storyboard section's flows put together on one page: each flow's env made from the page's
// flow base and the live services, the page's busy registry fed by every operation (busy
// disables the actions), each run's own stop state (a stop or the project's cancellation stops
// every run of the page going at that moment), and the page's slots filled: the action bar, the process bar's lines, the shot cards and the dialogs.

/** The project commands the flows use besides the page's (the project store has them all). */
export type StoryboardFlowStore = NewAssetStore & WardrobeStore & Pick<typeof projectStore, 'openLocalPath'>;

export interface StoryboardFlowsInput {
  page: StoryboardPageState;
  /** The assets section whose editor the episode-asset view mounts. */
  assetsSection: { id: string; title: string };
  /** The project store (tests give their own). */
  store?: StoryboardFlowStore;
}

export interface StoryboardFlows {
  actionBar: ReactNode;
  newAssetsLine: ReactNode;
  wardrobeLine: ReactNode;
  /** The process bar's accessible summary of both lines. */
  processSummary: string;
  newAssetsFilled: boolean;
  wardrobeFilled: boolean;
  wardrobeDisabled: boolean;
  onProcessNewAssets(): void;
  onProcessWardrobe(): void;
  onBatchReferences(): void;
  onViewEpisodeAssets(episode: number): void;
  renderShotCard(shot: ShotRecord, context: ShotCardContext): ReactNode;
  dialogs: ReactNode;
}

/** Enters the page operation while `active` holds. */
function useOperationWhile(page: StoryboardPageState, operation: StoryboardPageOperation, active: boolean) {
  const { busy } = page.session;
  useEffect(() => (active ? busy.enter(operation) : undefined), [busy, operation, active]);
}

const sameEpisodes = (a: readonly number[], b: readonly number[]) => a.length === b.length && a.every((n, i) => n === b[i]);

export function useStoryboardFlows({ page, assetsSection, store = projectStore }: StoryboardFlowsInput): StoryboardFlows {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.flows' });
  const { session, status, data, language } = page;
  const { busy: registry, cancellation } = session;
  const project = data.project;
  const redraw = isRedrawStoryboardProject(project);
  const referenceImage = session.flowVariant === 'reference-image-new';

  // ---- busy: the page's own operations, and the other ones a flow must wait for ----
  const operations = page.operations;
  const othersBusy = useCallback(
    (...own: StoryboardPageOperation[]) => page.loading || [...operations].some((operation) => !own.includes(operation)),
    [page.loading, operations],
  );
  const operationsRef = useRef(registry);
  operationsRef.current = registry;
  /** Whether a page operation other than `own` runs now (read when a flow asks). */
  const busyNow = useCallback(
    (...own: StoryboardPageOperation[]) => [...operationsRef.current.snapshot()].some((operation) => !own.includes(operation)),
    [],
  );

  // ---- the run states the page keeps for its flows ----
  const [run] = useState(createStoryboardRunState);
  const runSnapshot = useSyncExternalStore(run.subscribe, run.getSnapshot, run.getSnapshot);
  const [optimise] = useState(createOptimiseState);
  const optimiseSnapshot = useSyncExternalStore(optimise.subscribe, optimise.getSnapshot, optimise.getSnapshot);
  const [importState] = useState(createImportStateStore);
  const imports = useImportState(importState);
  useOperationWhile(page, 'generation', runSnapshot.generating);
  useOperationWhile(page, 'optimisation', runSnapshot.operation === OPTIMISE_OPERATION);
  useOperationWhile(page, 'import', imports.importing);
  useOperationWhile(page, 'srt-correction', imports.correcting);

  // ---- the envs: the page's flow base, its live services and the page's marks ----
  const taskClient = useCallback(() => createTaskService(), []);
  const base = useMemo(() => ({ ...session, store }), [session, store]);
  const sync = useCallback(() => syncDialogueLocations({ ...base, status }), [base, status]);

  const taskEnv: StoryboardTaskEnv = useMemo(
    () => ({
      ...base,
      client: liveStoryboardTaskClient,
      status,
      run,
      replaceEpisode: page.replaceEpisode,
      pageBusy: () => busyNow('generation', 'optimisation'),
    }),
    [base, status, run, page.replaceEpisode, busyNow],
  );
  const redrawEnv: RedrawEnv = useMemo(
    () => ({
      ...taskEnv,
      confirm: async (dialog: ConfirmDialog) =>
        (await showMessageBox(dialog.message, {
          title: dialog.title,
          kind: 'warning',
          buttons: { ok: dialog.confirmLabel, cancel: t('cancel') },
        })) === true,
    }),
    [taskEnv, t],
  );
  const optimiseEnv: OptimiseEnv = useMemo(
    () => ({ ...taskEnv, optimise, openLocalPath: store.openLocalPath }),
    [taskEnv, optimise, store],
  );

  const [shotOperation, setShotOperation] = useState<ShotPageOperation | null>(null);
  useOperationWhile(page, 'reference-deletion', shotOperation === 'single-reference-delete');
  useOperationWhile(page, 'batch-references', shotOperation === 'batch-reference');
  const shotEnv: ShotFlowEnv = useMemo(
    () => ({ ...base, status, syncDialogueLocations: sync, setPageOperation: setShotOperation }),
    [base, status, sync],
  );

  const importEnv: ImportFlowEnv = useMemo(
    () => ({
      ...base,
      ...liveImportEnvParts,
      getProject: (projectId: string) => store.get(projectId),
      syncDialogueLocations: async () => void (await sync()),
      status,
      state: importState,
      isGenerating: () => run.getSnapshot().generating,
      replaceEpisodeShots: page.replaceEpisode,
    }),
    [base, store, sync, status, importState, run, page.replaceEpisode],
  );

  // ---- new assets ----
  const imageModels = useImageModelChoice(characterImageModelGroup(project?.projectType));
  const imageModelOptions = useRef(imageModels.options);
  imageModelOptions.current = imageModels.options;
  const newAssetEnv: NewAssetEnv = useMemo(
    () => ({ ...base, client: taskClient, imageModelOptions: () => imageModelOptions.current, status }),
    [base, taskClient, status],
  );
  const newAssets = useNewAssetProcessing(newAssetEnv, { loading: page.loading, busy: othersBusy('new-assets') });
  const newAssetState = useSyncExternalStore(
    newAssets.controller.state.subscribe,
    newAssets.controller.state.get,
    newAssets.controller.state.get,
  );
  const newAssetsActive = useMemo(
    () =>
      newAssetState.writes > 0 ||
      newAssetState.addAllRuns > 0 ||
      [...newAssetState.design.values()].some((state) => state === 'running') ||
      [...newAssetState.images.values()].some((kinds) => Object.values(kinds).some((state) => state === 'queued' || state === 'running')),
    [newAssetState],
  );
  useOperationWhile(page, 'new-assets', newAssetsActive);

  // ---- wardrobe ----
  const wardrobe = useWardrobeProcessing({
    ...base,
    client: taskClient,
    status,
    busy: othersBusy('wardrobe'),
    loading: page.loading && data.shots.length === 0,
  });
  useOperationWhile(page, 'wardrobe', wardrobe.running);

  // ---- generation ----
  const [selectedEpisodes, setSelectedEpisodes] = useState<ReadonlySet<number>>(new Set());
  const [style, setStyle] = useState<StoryboardStyle>(PREMIUM_STYLE);
  // "覆盖已存在文件" starts on: a second "开始拆分" generates the checked episodes again.
  const [overwrite, setOverwrite] = useState(true);
  const [sources, setSources] = useState<RedrawSourceGroup[]>([]);
  const [selectedSources, setSelectedSources] = useState<ReadonlySet<string>>(new Set());
  const generationEpisodes = useMemo(() => {
    const episodes = new Set<number>();
    for (const name of data.scriptPartFiles) {
      const n = scriptPartFilePart(name);
      if (n > 0) episodes.add(n);
    }
    for (const name of data.storyboardFiles) {
      const n = storyboardFilePart(name);
      if (n > 0) episodes.add(n);
    }
    return [...episodes].sort((a, b) => a - b);
  }, [data.scriptPartFiles, data.storyboardFiles]);
  // The episodes offered change (a load, an import): the selection starts again from the files.
  const offered = useRef<number[]>([]);
  useEffect(() => {
    if (sameEpisodes(offered.current, generationEpisodes)) return;
    offered.current = generationEpisodes;
    setSelectedEpisodes(new Set(initialGenerationEpisodes(data.scriptPartFiles, data.storyboardFiles)));
  }, [generationEpisodes, data.scriptPartFiles, data.storyboardFiles]);

  // Redraw projects: the source groups, listed again whenever the source shots change.
  // A group seen for the first time starts checked; a known one keeps the user's choice. A failed
  // listing is shown as the page's load failures are; the groups listed before stay offered.
  const projectId = session.projectId;
  const knownSources = useRef({ projectId, names: new Set<string>() });
  useEffect(() => {
    if (!redraw) return undefined;
    let live = true;
    if (knownSources.current.projectId !== projectId) knownSources.current = { projectId, names: new Set() };
    const known = knownSources.current.names;
    const list = () =>
      void listRedrawSourceGroups(base).then(
        (groups) => {
          if (!live) return;
          const names = groups.map((group) => group.name);
          const fresh = new Set(names.filter((name) => !known.has(name)));
          for (const name of names) known.add(name);
          setSources(groups);
          setSelectedSources((chosen) => new Set(names.filter((name) => chosen.has(name) || fresh.has(name))));
        },
        (error: unknown) => {
          if (!live) return;
          const reason = errorText(error);
          base.notify.error(t('sourcesFailedToast', { error: reason }));
          status.error(t('sourcesFailedStatus'), reason);
        },
      );
    list();
    const stop = onSourceShotsChanged(projectId, list);
    return () => {
      live = false;
      stop();
    };
  }, [redraw, base, projectId, status, t]);

  const generate = useCallback(() => {
    void generateStoryboards(taskEnv, { episodes: [...selectedEpisodes].sort((a, b) => a - b), style, overwrite });
  }, [taskEnv, selectedEpisodes, style, overwrite]);
  const generateRedraw = useCallback(() => {
    void generateRedrawTargets(redrawEnv, [...selectedSources]);
  }, [redrawEnv, selectedSources]);
  const stop = useCallback(() => {
    // One flag for the page: the stop ends the generation and every other cloud task of the page.
    if (stopGeneration(taskEnv)) cancellation.cancel();
  }, [taskEnv, cancellation]);

  // ---- optimisation ----
  const [optimiseOpen, setOptimiseOpen] = useState(false);
  const [optimiseSelected, setOptimiseSelected] = useState<ReadonlySet<number>>(new Set());
  const [skipOptimised, setSkipOptimised] = useState(true);
  const [autoApply, setAutoApply] = useState(true);
  const optimisationRows = useMemo(
    () => optimiseRows(data.storyboardFiles, data.scriptPartFiles),
    [data.storyboardFiles, data.scriptPartFiles],
  );
  const openOptimisation = useCallback(() => {
    if (!canOpenOptimisation(optimiseEnv, optimisationRows)) return;
    setOptimiseSelected(new Set(initialOptimiseSelection(optimisationRows, redraw)));
    setOptimiseOpen(true);
    void loadOptimisationResults(optimiseEnv, optimisationRows);
  }, [optimiseEnv, optimisationRows, redraw]);

  // ---- import and SRT ----
  const [importOpen, setImportOpen] = useState(false);
  const [srtOpen, setSrtOpen] = useState(false);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the rows live in the import state, which changes without the env
  const importRowList = useMemo(() => currentImportRows(importEnv, data), [importEnv, imports, data]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the rows live in the import state, which changes without the env
  const srtRowList = useMemo(() => currentSrtRows(importEnv, data), [importEnv, imports, data]);
  const startImport = useCallback((work: () => Promise<void>) => void work(), []);

  // ---- shots: references, the editor, batches, the episode view ----
  const mainOnly = referenceImageMode(project) === 'main_only';
  const facts = useMemo(
    () => ({
      lists: data.assetLists,
      pictures: data.pictures,
      videos: data.referenceVideos,
      voices: data.voiceFiles,
      voiceMapping: data.voiceMapping,
      ignores: data.ignores,
      wardrobes: data.wardrobeRanges,
      mainOnly,
    }),
    [data, mainOnly],
  );
  // Rows per shot, worked out once per state of the page.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- a new cache for each new state of the page's facts, on purpose
  const rowCache = useMemo(() => new WeakMap<ShotRecord, ReferenceRow[]>(), [facts]);
  const referenceRows = useCallback(
    (shot: ShotRecord) => {
      let rows = rowCache.get(shot);
      if (!rows) {
        rows = shotReferenceRows(shot, facts);
        rowCache.set(shot, rows);
      }
      return rows;
    },
    [rowCache, facts],
  );
  const selectable = useMemo(
    () => selectableAssets(data.assetLists, data.pictures, data.wardrobeRanges),
    [data.assetLists, data.pictures, data.wardrobeRanges],
  );

  const isActionRunning = useCallback(
    (action: ReferenceAction) => {
      if (action.type === 'asset-image') {
        const state = newAssetState.images.get(action.item.key)?.[action.imageKind];
        return state === 'queued' || state === 'running';
      }
      return action.partNumbers.some((part) => wardrobe.processingEpisodes.has(part));
    },
    [newAssetState, wardrobe.processingEpisodes],
  );
  const { generateImage } = newAssets;
  const generateWardrobeImages = wardrobe.generateImages;
  const onReferenceAction = useCallback(
    (action: ReferenceAction) => {
      if (action.type === 'asset-image') generateImage(action.imageKind, action.item);
      else void generateWardrobeImages(action.partNumbers);
    },
    [generateImage, generateWardrobeImages],
  );
  const [preview, setPreview] = useState<ReferenceRow | null>(null);
  const onPlayVideo = useCallback((row: ReferenceRow) => void playReferenceVideo(shotEnv, row, data), [shotEnv, data]);

  const [editing, setEditing] = useState<ShotEditTarget | null>(null);
  const [batchOpen, setBatchOpen] = useState(false);
  const [episodeView, setEpisodeView] = useState<number | null>(null);
  const openEditor = useCallback((target: ShotEditTarget) => {
    // The editor stands alone: the page's other dialogs close.
    setPreview(null);
    setBatchOpen(false);
    setEpisodeView(null);
    setOptimiseOpen(false);
    setImportOpen(false);
    setSrtOpen(false);
    setEditing(target);
  }, []);
  const shotsRef = useRef(data.shots);
  shotsRef.current = data.shots;
  const onEdit = useCallback((shot: ShotRecord) => openEditor({ shot }), [openEditor]);
  const onInsert = useCallback(
    (shot: ShotRecord, where: InsertPlace) =>
      openEditor({ shot, insert: { where, sceneId: insertedShotId(shotsRef.current, shot, where) } }),
    [openEditor],
  );
  const onDelete = useCallback((shot: ShotRecord) => void deleteShotConfirmed(shotEnv, shot), [shotEnv]);
  const onSave = useCallback(
    (target: ShotEditTarget, draft: ShotDraft) =>
      target.insert ? insertShotNextTo(shotEnv, target.shot, target.insert.where, draft) : saveShot(shotEnv, target.shot, draft),
    [shotEnv],
  );
  const shownShots = useMemo(
    () => (page.selected === null ? data.shots : data.shots.filter((shot) => shot.partNum === page.selected)),
    [data.shots, page.selected],
  );

  const openBatch = useCallback(() => {
    const block = batchOpenBlock(language, shownShots, selectable);
    if (block) session.notify.warning(block);
    else setBatchOpen(true);
  }, [language, shownShots, selectable, session.notify]);
  const episodeEntries = useMemo(
    () => (episodeView === null ? [] : episodeAssetView(data.shots, episodeView, data.assetLists, data.pictures, data.wardrobeRanges)),
    [episodeView, data.shots, data.assetLists, data.pictures, data.wardrobeRanges],
  );

  const renderShotCard = useCallback(
    (shot: ShotRecord, context: ShotCardContext) => (
      <ShotCard
        shot={shot}
        rows={referenceRows(shot)}
        picturesLoaded={page.picturesLoaded}
        showTranslation={context.showTranslation}
        busy={context.busy}
        onEdit={onEdit}
        onInsert={onInsert}
        onDelete={onDelete}
        isActionRunning={isActionRunning}
        onReferenceAction={onReferenceAction}
        onPreviewImage={setPreview}
        onPlayVideo={onPlayVideo}
      />
    ),
    [referenceRows, page.picturesLoaded, onEdit, onInsert, onDelete, isActionRunning, onReferenceAction, onPlayVideo],
  );

  // ---- the slots ----
  const pageBusy = page.busy;
  const srt = srtButtonState(data);
  const actionBar = (
    <StoryboardActionBar
      generation={{
        redraw,
        referenceImage,
        episodes: generationEpisodes,
        selectedEpisodes,
        notStoryboarded: episodesWithoutStoryboard(data.scriptPartFiles, data.storyboardFiles),
        style,
        overwrite,
        sources: sources.map((group) => ({ name: group.name, episode: group.episode })),
        selectedSources,
        generating: runSnapshot.generating,
      }}
      busy={othersBusy('generation')}
      onSelectedEpisodesChange={setSelectedEpisodes}
      onStyleChange={setStyle}
      onOverwriteChange={setOverwrite}
      onSelectedSourcesChange={setSelectedSources}
      onGenerate={generate}
      onStop={stop}
      onGenerateRedraw={generateRedraw}
      onOptimise={openOptimisation}
      onImport={() => setImportOpen(true)}
      srt={srt}
      onSrt={() => setSrtOpen(true)}
    />
  );

  const wardrobeLine = (
    <span title={wardrobe.summary.text} data-testid="wardrobe-line">
      {wardrobe.summary.lines.map((line, index) => (
        <span key={index} className={line.highlighted ? 'block font-medium text-destructive' : 'block'}>
          {line.text}
        </span>
      ))}
    </span>
  );

  const dialogs = (
    <>
      <NewAssetsDialog {...newAssets.dialogProps} />
      <WardrobeDialog {...wardrobe.dialog} />
      <ShotEditDialog
        target={editing}
        shots={shownShots}
        onTargetChange={setEditing}
        showTranslation={editorShowsTranslation(project, language)}
        busy={pageBusy}
        selectableAssets={selectable}
        referenceRows={referenceRows}
        onSave={onSave}
        onRemoveReference={(shot, field, name, kindLabel) => removeShotReference(shotEnv, shot, field, name, kindLabel)}
        isActionRunning={isActionRunning}
        onReferenceAction={onReferenceAction}
        onPreviewImage={setPreview}
        onPlayVideo={onPlayVideo}
      />
      <BatchReferenceDialog
        open={batchOpen}
        onOpenChange={setBatchOpen}
        shots={shownShots}
        selectable={selectable}
        busy={pageBusy}
        onSave={(shots, added, deleted) => saveBatchReferences(shotEnv, shots, added, deleted)}
      />
      <EpisodeAssetsDialog
        open={episodeView !== null}
        onOpenChange={(open) => !open && setEpisodeView(null)}
        projectId={session.projectId}
        assetsSection={assetsSection}
        episode={episodeView}
        entries={episodeEntries}
        onAssetsChanged={() => void page.reload()}
      />
      <ReferencePreviewDialog row={preview} onClose={() => setPreview(null)} />
      <OptimiseDialog
        open={optimiseOpen}
        onOpenChange={setOptimiseOpen}
        redraw={redraw}
        rows={optimisationRows}
        tasks={optimiseSnapshot.tasks}
        results={optimiseSnapshot.results}
        loading={optimiseSnapshot.loading}
        selected={optimiseSelected}
        onSelectedChange={setOptimiseSelected}
        skipExisting={skipOptimised}
        onSkipExistingChange={setSkipOptimised}
        autoApply={autoApply}
        onAutoApplyChange={setAutoApply}
        busy={pageBusy}
        onSubmit={(episodes) => {
          void runOptimisation(optimiseEnv, { episodes, skipExisting: skipOptimised, autoApply });
        }}
        onAdopt={(episode) => void adoptOptimisation(optimiseEnv, episode)}
        onOpenFolder={(episode) => void openOptimisationFolder(optimiseEnv, episode)}
      />
      <ImportDialog
        open={importOpen}
        onOpenChange={setImportOpen}
        rows={importRowList}
        importing={imports.importing}
        generating={runSnapshot.generating}
        onChooseFile={(episode) => void chooseImportFile(importEnv, episode)}
        onImport={(episode) => startImport(() => importEpisode(importEnv, episode))}
        onImportAll={() => startImport(() => importAllEpisodes(importEnv))}
        onAddEpisode={() => void addImportEpisode(importEnv, data)}
      />
      <SrtDialog
        open={srtOpen}
        onOpenChange={setSrtOpen}
        rows={srtRowList}
        correcting={imports.correcting}
        importing={imports.importing}
        generating={runSnapshot.generating}
        onChooseFile={(episode) => void chooseSrtFile(importEnv, episode)}
        onCorrect={(episode) => startImport(() => correctEpisodeDialogue(importEnv, episode))}
      />
    </>
  );

  return {
    actionBar,
    newAssetsLine: <span data-testid="new-assets-line">{newAssets.statsLine}</span>,
    wardrobeLine,
    processSummary: newAssetSectionSummary(newAssets.statsLine, wardrobe.summary.lines.map((line) => line.text).join(' '), language),
    newAssetsFilled: newAssets.pendingCount > 0,
    wardrobeFilled: wardrobe.summary.filled,
    wardrobeDisabled: wardrobe.disabled,
    onProcessNewAssets: newAssets.openDialog,
    onProcessWardrobe: wardrobe.open,
    onBatchReferences: openBatch,
    onViewEpisodeAssets: setEpisodeView,
    renderShotCard,
    dialogs,
  };
}
