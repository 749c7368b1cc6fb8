import { useCallback, useMemo, useRef, useState } from 'react';
import { createSectionStatusPublisher } from '../workspace';
import type { CardActionHandlers } from './components/AssetCard';
import { isNarratorItem, isSourceOnlyItem, SOURCE_ONLY_PREFIX } from './components/cardMenus';
import { MergeAssetDialog } from './components/MergeAssetDialog';
import { SourceMergeDialog } from './components/SourceMergeDialog';
import type { AssetsArtifactDetail } from './data/artifactEvents';
import type { Confirm } from './data/confirm';
import { toastNotifier, type ImageStatus, type Notifier } from './data/images';
import {
  deleteCharacter,
  deleteSceneOrProp,
  deleteSourceAsset,
  deleteWardrobe,
  mergeCharacters,
  mergeSceneOrProp,
  mergeSourceAsset,
  REMOVAL_ACTION,
  type RemovalAction,
  type RemovalContext,
  type RemovalOutcome,
  type RemovalStore,
} from './data/removal';
import type { AssetItem } from './model/items';
import { mergeCandidates, mergeText } from './model/merge';
import { kindLabel } from './model/records';
import { updateAssetsActivity } from './model/registries';
import type { AssetMutationInput, AssetRemoval } from './mutations';

// Deleting and merging assets from the cards' menus, with their confirmations and dialogs. One
// operation runs at a time; it shows on the section's activity under its busy id, and the page
// reloads and reports the change when it ends.

/** What tests give instead of the studio's own (store, toasts, confirm box, status bar, events). */
export interface AssetRemovalDeps {
  store?: RemovalStore;
  notify?: Notifier;
  confirm?: Confirm;
  status?: ImageStatus;
  announce?: (detail: AssetsArtifactDetail) => void;
}

const sourceIdOf = (item: AssetItem) => item.id.slice(SOURCE_ONLY_PREFIX.length);

export function useAssetRemoval(input: AssetMutationInput, deps: AssetRemovalDeps = {}): AssetRemoval {
  const [running, setRunning] = useState<RemovalAction | null>(null);
  const [mergeItem, setMergeItem] = useState<AssetItem | null>(null);
  const [sourceMergeItem, setSourceMergeItem] = useState<AssetItem | null>(null);
  const runningRef = useRef(false);

  const status = useMemo(
    () =>
      deps.status ?? createSectionStatusPublisher({ projectId: input.projectId, sectionId: input.section.id, source: input.section.title }),
    [deps.status, input.projectId, input.section.id, input.section.title],
  );
  // What the actions read when they run: the latest of everything, so the handlers stay stable.
  const latest = useRef({ input, deps, status });
  latest.current = { input, deps, status };

  const context = useCallback((): RemovalContext => {
    const { input: current, deps: given, status: publisher } = latest.current;
    return {
      projectId: current.projectId,
      projectPath: current.project?.projectPath ?? '',
      language: current.language,
      store: given.store,
      notify: given.notify,
      confirm: given.confirm,
      announce: given.announce,
      status: publisher,
    };
  }, []);

  /** Runs one operation under its busy id; reloads and reports the change when files may have changed. */
  const perform = useCallback(async (action: RemovalAction, operation: () => Promise<RemovalOutcome>): Promise<RemovalOutcome> => {
    if (runningRef.current || latest.current.input.otherBusy) {
      // Another change of the assets runs: say so rather than ignore the click.
      (latest.current.deps.notify ?? toastNotifier).info(mergeText(latest.current.input.language, 'busy'));
      return 'cancelled';
    }
    runningRef.current = true;
    setRunning(action);
    const { projectId, section } = latest.current.input;
    updateAssetsActivity(projectId, section.id, (activity) => void activity.runningActions.add(action));
    try {
      const outcome = await operation();
      if (outcome === 'done' || outcome === 'error') {
        const current = latest.current.input;
        try {
          await current.reload();
        } catch {
          // The page reports its own load failures.
        }
        current.onAssetMutationComplete?.();
      }
      return outcome;
    } finally {
      updateAssetsActivity(projectId, section.id, (activity) => void activity.runningActions.delete(action));
      runningRef.current = false;
      setRunning(null);
    }
  }, []);

  // The cards the dialogs offer, as the page shows them now. What an operation protects and which
  // source asset goes with a card are read by the operation itself when it runs.
  const items = useCallback(() => latest.current.input.data?.assets ?? [], []);
  const warn = (text: string) => (latest.current.deps.notify ?? toastNotifier).warning(text);

  const sourceCandidates = useCallback((item: AssetItem) => {
    const own = sourceIdOf(item);
    return (latest.current.input.data?.sourceAssets ?? []).filter((source) => source.kind === item.kind && source.id !== own);
  }, []);

  const openMerge = useCallback(
    (item: AssetItem) => {
      const language = latest.current.input.language;
      if (isSourceOnlyItem(item)) {
        if (sourceCandidates(item).length === 0) warn(mergeText(language, 'sourceDialog.none'));
        else setSourceMergeItem(item);
        return;
      }
      if (item.kind === 'wardrobe') return;
      if (isNarratorItem(item)) {
        warn(mergeText(language, 'narratorMerge'));
        return;
      }
      if (mergeCandidates(items(), item).candidates.length === 0) {
        warn(
          item.kind === 'character'
            ? mergeText(language, 'dialog.noTargetCharacter')
            : mergeText(language, 'dialog.noTargetKind', { kind: kindLabel(item.kind, language) }),
        );
        return;
      }
      setMergeItem(item);
    },
    [sourceCandidates, items],
  );

  const merge = useCallback(
    async (target: AssetItem) => {
      const item = mergeItem;
      if (!item) return;
      const outcome =
        item.kind === 'character'
          ? await perform(REMOVAL_ACTION.characterMerge, () => mergeCharacters(context(), { item, target }))
          : await perform(REMOVAL_ACTION.assetMerge, () => mergeSceneOrProp(context(), { item, target }));
      if (outcome !== 'cancelled') setMergeItem(null);
    },
    [mergeItem, perform, context],
  );

  const mergeSource = useCallback(
    async (target: AssetItem) => {
      const item = sourceMergeItem;
      if (!item) return;
      const outcome = await perform(REMOVAL_ACTION.sourceAssetMerge, () => mergeSourceAsset(context(), { item, target }));
      if (outcome !== 'cancelled') setSourceMergeItem(null);
    },
    [sourceMergeItem, perform, context],
  );

  const cardActions = useMemo<CardActionHandlers>(
    () => ({
      mergeAsset: (item) => openMerge(item),
      deleteAsset: (item) => {
        if (isSourceOnlyItem(item)) void perform(REMOVAL_ACTION.sourceAssetDelete, () => deleteSourceAsset(context(), item));
        else if (item.kind === 'character') void perform(REMOVAL_ACTION.characterDelete, () => deleteCharacter(context(), { item }));
        else if (item.kind === 'wardrobe') void perform(REMOVAL_ACTION.wardrobeDelete, () => deleteWardrobe(context(), item));
        else void perform(REMOVAL_ACTION.assetDelete, () => deleteSceneOrProp(context(), { item }));
      },
      mergeCharacters: (item) => openMerge(item),
      deleteCharacter: (item) => void perform(REMOVAL_ACTION.characterDelete, () => deleteCharacter(context(), { item })),
      deleteWardrobe: (item) => void perform(REMOVAL_ACTION.wardrobeDelete, () => deleteWardrobe(context(), item)),
      mergeKind: (item) => openMerge(item),
      deleteKind: (item) => void perform(REMOVAL_ACTION.assetDelete, () => deleteSceneOrProp(context(), { item })),
    }),
    [openMerge, perform, context],
  );

  const projectPath = input.project?.projectPath ?? '';
  const assets = input.data?.assets;
  const mergeBusy = running === REMOVAL_ACTION.assetMerge || running === REMOVAL_ACTION.characterMerge;
  const dialogs = (
    <>
      <MergeAssetDialog
        item={mergeItem}
        items={assets ?? []}
        projectPath={projectPath}
        busy={mergeBusy}
        onOpenChange={(open) => !open && setMergeItem(null)}
        onMerge={(target) => void merge(target)}
      />
      <SourceMergeDialog
        item={sourceMergeItem}
        candidates={sourceMergeItem ? sourceCandidates(sourceMergeItem) : []}
        busy={running === REMOVAL_ACTION.sourceAssetMerge}
        onOpenChange={(open) => !open && setSourceMergeItem(null)}
        onMerge={(target) => void mergeSource(target)}
      />
    </>
  );

  return { openMerge, cardActions, busy: running !== null, dialogs };
}
