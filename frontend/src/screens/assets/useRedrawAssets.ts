import { useCallback, useRef, useState, useSyncExternalStore } from 'react';
import { useSectionStatusPublisher } from '../workspace';
import { isRedrawProject, liveAssetsPageStore } from './data/loadAssets';
import {
  extractSourceAssets,
  generateTargetAssets,
  getSourceAssetProgress,
  subscribeSourceAssetProgress,
  TARGET_ASSETS_ACTION,
  type RedrawEnv,
  type SourceAssetProgress,
} from './data/redrawAssets';
import { listOfPayload, type AssetKind } from './model/records';
import type { AssetPayloads } from './model/items';
import { getAssetsActivity } from './model/registries';
import { useAssetsActivity } from './useAssetsPage';
import { imagesGeneratingIn, type OperationsHookOptions } from './useIdentification';
import type { RedrawControls, RedrawFresh, RedrawSelection, SourceProgressStatus } from './operations';

// The redraw project's first step in the operations panel: extract the source assets from the
// source shots, then design the target assets from them. The extraction's progress belongs to
// the project, not to this page: the video import section shows the same run.

export interface RedrawHookOptions extends OperationsHookOptions {
  /** The panel's one-click run is active ("生成原片资产" waits for it). */
  oneClickRunning?: boolean;
}

export interface RedrawHookControls extends RedrawControls {
  /** A target generation of this section runs. */
  targetRunning: boolean;
}

/** The project's source-asset progress, watched live (the video import section uses it too). */
export function useSourceAssetProgress(projectId: string): SourceAssetProgress {
  const subscribe = useCallback((listener: () => void) => subscribeSourceAssetProgress(projectId, listener), [projectId]);
  const read = useCallback(() => getSourceAssetProgress(projectId), [projectId]);
  return useSyncExternalStore(subscribe, read, read);
}

const PAYLOAD_OF: Readonly<Record<AssetKind, keyof AssetPayloads>> = { character: 'characters', scene: 'sets', prop: 'props' };

/** Whether the payloads hold source assets of the selection. */
export function hasSourceAssets(payloads: AssetPayloads | null | undefined, selection: RedrawSelection): boolean {
  if (!payloads) return false;
  const kinds: AssetKind[] = selection === 'all' ? ['character', 'scene', 'prop'] : [selection];
  return kinds.some((kind) => listOfPayload(payloads[PAYLOAD_OF[kind]], kind).length > 0);
}

export function useRedrawAssets(options: RedrawHookOptions): RedrawHookControls {
  const { projectId, section, project, data, oneClickRunning = false } = options;
  const [sourceSelection, setSourceSelection] = useState<RedrawSelection>('all');
  const [targetSelection, setTargetSelection] = useState<RedrawSelection>('all');
  const progress = useSourceAssetProgress(projectId);
  const activity = useAssetsActivity(projectId, section.id);
  const latest = useRef(options);
  latest.current = options;

  const status = useSectionStatusPublisher(projectId, section);

  const redraw = isRedrawProject(project);
  const busy = Boolean(activity && activity.runningActions.size > 0) || imagesGeneratingIn(activity);
  const ready = Boolean(project) && redraw && !busy;
  const canExtract = ready && !progress.isRunning && !oneClickRunning;
  const canGenerateTarget = ready && hasSourceAssets(data?.sourcePayloads, targetSelection);

  // The env of a call, with what the page holds at the time it is made.
  const env = useCallback((): RedrawEnv => {
    const current = latest.current;
    return {
      store: current.store ?? liveAssetsPageStore,
      projectId: current.projectId,
      sectionId: current.section.id,
      project: current.project,
      status,
      operation: current.operation,
      reload: () => latest.current.reload(),
    };
  }, [status]);

  // Another busy action (an upload, a draft, the other redraw step) or pictures being made.
  const sectionBusy = useCallback(() => {
    const current = getAssetsActivity(latest.current.projectId, latest.current.section.id);
    return Boolean(current && current.runningActions.size > 0) || imagesGeneratingIn(current);
  }, []);

  const extractSource = useCallback(
    async (selection: RedrawSelection): Promise<SourceProgressStatus | null> => {
      if (!isRedrawProject(latest.current.project) || sectionBusy()) return null;
      return extractSourceAssets(selection, env());
    },
    [env, sectionBusy],
  );

  const generateTarget = useCallback(
    async (selection: RedrawSelection, fresh?: RedrawFresh) => {
      if (!isRedrawProject(latest.current.project) || sectionBusy()) return;
      await generateTargetAssets(selection, env(), fresh);
    },
    [env, sectionBusy],
  );

  return {
    sourceSelection,
    setSourceSelection,
    targetSelection,
    setTargetSelection,
    canExtract,
    canGenerateTarget,
    extractionRunning: progress.isRunning,
    targetRunning: Boolean(activity?.runningActions.has(TARGET_ASSETS_ACTION)),
    extractSource,
    generateTarget,
  };
}
