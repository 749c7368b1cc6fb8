import { useCallback, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import { prefixedFailure } from '../../../lib/prefixedFailure';
import { projectStore, type ProjectInput } from '../../../services/projects';
import { isWorkspaceTaskActive, useWorkspaceTasks, type WorkspaceTask } from '../../../services/workspace-tasks';
import { useUpdateProject } from '../../projects';

// The header's actions on the project: refresh, edit configuration, open its directory.

export const REFRESH_TOAST_MS = 7000;

/** The sections whose screen is the assets page: its own jobs count as generation tasks. */
export const ASSETS_SECTION_IDS: ReadonlySet<string> = new Set(['premium-pipeline-assets', 'reference-image-new-assets']);

const failureText = (error: unknown) => errorText(error) || String(error);

// Whether a job of the project's assets page runs in this window, in the given sections.
export function assetsTaskRunning(tasks: readonly WorkspaceTask[], projectId: string, sectionIds: ReadonlySet<string>): boolean {
  return tasks.some((task) => task.projectId === projectId && sectionIds.has(task.sectionId) && isWorkspaceTaskActive(task));
}

/**
 * Work a section screen keeps running beyond the window's task list (the assets page's picture
 * runs outlive the page); the application passes the assets family's activity store.
 */
export interface SectionBusySource {
  isBusy(projectId: string, sectionId: string): boolean;
  subscribe(listener: () => void): () => void;
}

export interface BusyInputs {
  projectId: string;
  currentSectionId: string | null;
  /** Any task of the window reports running (the status bar's running keys). */
  hasRunningTasks: boolean;
  sectionBusy?: SectionBusySource;
}

const NO_SECTION_BUSY: SectionBusySource = { isBusy: () => false, subscribe: () => () => undefined };

// Which assets sections of the project are busy, as one text so React sees a change.
function useBusyAssetsSections(source: SectionBusySource, projectId: string): string {
  const read = () => [...ASSETS_SECTION_IDS].filter((id) => source.isBusy(projectId, id)).join(',');
  return useSyncExternalStore(source.subscribe, read, read);
}

export interface WorkspaceBusy {
  /** Refresh reloads only the header: a task runs, or the current section is the assets page and one of its jobs runs. */
  refreshBlocked: boolean;
  /** Told to the configuration form: any task runs, or a job of an assets page runs. */
  generationRunning: boolean;
}

export function useWorkspaceBusy({
  projectId,
  currentSectionId,
  hasRunningTasks,
  sectionBusy = NO_SECTION_BUSY,
}: BusyInputs): WorkspaceBusy {
  const tasks = useWorkspaceTasks();
  const busySections = useBusyAssetsSections(sectionBusy, projectId);
  return useMemo(() => {
    const current = currentSectionId && ASSETS_SECTION_IDS.has(currentSectionId) ? new Set([currentSectionId]) : null;
    const busy = new Set(busySections ? busySections.split(',') : []);
    return {
      refreshBlocked:
        hasRunningTasks || (current !== null && (assetsTaskRunning(tasks, projectId, current) || busy.has(currentSectionId as string))),
      generationRunning: hasRunningTasks || busy.size > 0 || assetsTaskRunning(tasks, projectId, ASSETS_SECTION_IDS),
    };
  }, [tasks, projectId, currentSectionId, hasRunningTasks, busySections]);
}

export interface RefreshOptions {
  refetchProject(): Promise<unknown>;
  /** Read after the project is back, so a task that started meanwhile counts. */
  isBlocked(): boolean;
  remount(): void;
}

// Refetches the project; the section screen is built again only when no task would lose its
// screen by it.
export function useRefresh({ refetchProject, isBlocked, remount }: RefreshOptions) {
  const { t } = useTranslation('translation', { keyPrefix: 'projects.workspace' });
  const [refreshing, setRefreshing] = useState(false);
  const running = useRef(false);
  const refresh = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setRefreshing(true);
    try {
      await refetchProject();
      if (isBlocked()) {
        toast.info(t('refreshWhileRunning'), { duration: REFRESH_TOAST_MS });
        return;
      }
      remount();
    } catch (error) {
      toast.error(t('refreshFailed', { error: failureText(error) }), { duration: REFRESH_TOAST_MS });
    } finally {
      running.current = false;
      setRefreshing(false);
    }
  }, [refetchProject, isBlocked, remount, t]);
  return { refresh, refreshing };
}

export interface EditConfigurationOptions {
  projectId: string;
  refetchProject(): Promise<unknown>;
  remount(): void;
}

// The configuration form's submit: saved, fetched again, the form closed, the section built
// again. A failure stays in the form, which shows it.
export function useEditConfiguration({ projectId, refetchProject, remount }: EditConfigurationOptions) {
  const { t } = useTranslation('translation', { keyPrefix: 'projects.workspace' });
  const [open, setOpen] = useState(false);
  const mutation = useUpdateProject(projectId);
  const submit = useCallback(
    async (input: ProjectInput, base?: ProjectInput) => {
      await mutation.mutateAsync({ input, base });
      await refetchProject();
      setOpen(false);
      remount();
      toast.success(t('configurationUpdated'));
    },
    [mutation, refetchProject, remount, t],
  );
  return { open, setOpen, submit, submitting: mutation.isPending };
}

export function useOpenProjectDirectory(projectId: string) {
  const { t } = useTranslation('translation', { keyPrefix: 'projects.workspace' });
  return useCallback(async () => {
    try {
      await projectStore.openDirectory(projectId);
    } catch (error) {
      toast.error(prefixedFailure((detail) => t('openDirectoryFailed', { error: detail }), failureText(error)));
    }
  }, [projectId, t]);
}
