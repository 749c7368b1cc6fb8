import { useCallback, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useUiLanguage } from '../../i18n';
import type { Project } from '../../services/projects';
import { useWorkspaceTasks, workspaceTaskRegistry, type WorkspaceTaskRegistry } from '../../services/workspace-tasks';
import {
  activeIdentifyTasks,
  identifyAssets,
  identifyConflict,
  isIdentifyAllRunning,
  stopIdentification,
  subscribeIdentifyAllRuns,
  type DesignOperation,
  type IdentifyEnv,
} from './data/identify';
import { isImageBatchAction } from './data/images';
import { isRedrawProject, liveAssetsPageStore, type CachedAssetsPage } from './data/loadAssets';
import { getAssetsActivity, type AssetsActivity } from './model/registries';
import { textLanguage } from './model/texts';
import type { AssetKind } from './model/records';
import type { IdentifyControls, IdentifyKind } from './operations';
import { useAssetsActivity } from './useAssetsPage';

// The "识别资产" controls of the operations panel: identify all three kinds or one, keep what was
// identified before, stop. Which buttons may start comes from the window's task registry, so a
// run started before the page was opened (or from another view of the section) still counts.

export interface OperationsHookOptions {
  projectId: string;
  section: { id: string; title: string };
  project: Project | null;
  /** The page's loaded data. */
  data: CachedAssetsPage | null;
  /** Reads the page again after files changed. */
  reload(): Promise<unknown>;
  /** Tests give their own files, cloud operation and registry. */
  store?: IdentifyEnv['store'];
  operation?: DesignOperation;
  registry?: WorkspaceTaskRegistry;
}

/** Pictures are drawn in the section: a batch runs (drawing or with tasks queued) or a single one. */
export const imagesGeneratingIn = (activity: Readonly<AssetsActivity> | undefined) =>
  Boolean(
    activity &&
    (activity.generatingSlots.size > 0 || activity.singleImageSlots.size > 0 || [...activity.runningActions].some(isImageBatchAction)),
  );

const KINDS: readonly AssetKind[] = ['character', 'scene', 'prop'];

/** Whether a kind may start, read from the registry as of the given changes: a new checker per change. */
const identifyChecker =
  (blocked: boolean, registry: WorkspaceTaskRegistry, projectId: string, sectionId: string, _changes: unknown) => (kind: IdentifyKind) =>
    !blocked && !identifyConflict(kind, registry, projectId, sectionId);

export function useIdentification(options: OperationsHookOptions): IdentifyControls {
  const { projectId, section, project, registry = workspaceTaskRegistry } = options;
  const { uiLanguage } = useUiLanguage();
  const language = textLanguage(uiLanguage);
  const [keep, setKeep] = useState(true);
  // Re-renders on every registry change; the rules below read the registry itself.
  useWorkspaceTasks(registry);
  const readAll = useCallback(() => isIdentifyAllRunning(projectId, section.id), [projectId, section.id]);
  const allRunning = useSyncExternalStore(subscribeIdentifyAllRuns, readAll, readAll);
  const activity = useAssetsActivity(projectId, section.id);

  const latest = useRef(options);
  latest.current = options;
  const keepRef = useRef(keep);
  keepRef.current = keep;

  const active = activeIdentifyTasks(registry, projectId, section.id);
  const runningKey = active.map((task) => `${task.actionId}:${task.status}`).join(',');
  const running = useMemo<ReadonlySet<IdentifyKind>>(() => {
    if (allRunning) return new Set<IdentifyKind>(['all']);
    return new Set(KINDS.filter((kind) => runningKey.split(',').some((entry) => entry.startsWith(`identify-${kind}:`))));
  }, [allRunning, runningKey]);

  const otherBusy = Boolean(activity && activity.runningActions.size > 0);
  const imagesGenerating = imagesGeneratingIn(activity);
  const blocked = !project || isRedrawProject(project) || otherBusy || imagesGenerating;

  // The registry's changes re-render this hook (`runningKey`, `allRunning`): the conflict is read
  // again with them.
  const canIdentify = useMemo(
    () => identifyChecker(blocked, registry, projectId, section.id, [runningKey, allRunning]),
    [blocked, registry, projectId, section.id, runningKey, allRunning],
  );

  const identify = useCallback(
    async (kind: IdentifyKind) => {
      const current = latest.current;
      const currentActivity = getAssetsActivity(current.projectId, current.section.id);
      if (!current.project || currentActivity?.runningActions.size || imagesGeneratingIn(currentActivity)) return;
      await identifyAssets(kind, {
        store: current.store ?? liveAssetsPageStore,
        projectId: current.projectId,
        sectionId: current.section.id,
        project: current.project,
        keep: keepRef.current,
        language,
        registry: current.registry ?? workspaceTaskRegistry,
        operation: current.operation,
        reload: () => latest.current.reload(),
      });
    },
    [language],
  );

  const stop = useCallback(() => stopIdentification(projectId, section.id, registry), [projectId, section.id, registry]);

  return {
    keep,
    setKeep,
    running,
    canIdentify,
    identify,
    stopVisible: active.length > 0,
    stopping: active.length > 0 && active.every((task) => task.status === 'cancelling' || task.cancelRequested),
    stop,
  };
}
