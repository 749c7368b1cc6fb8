import type { SectionActivity } from '../model/cardAvailability';
import type { RunningWork } from './useRunningWork';

// What the section's buttons may do while something runs: the activity the cards' availability
// reads, and the locks of the bar and the list.

export interface ActivityInput {
  loading: boolean;
  planning: boolean;
  modelLoaded: boolean;
  /** Episodes whose clips are being generated now. */
  generatingEpisodes: number[];
}

export function sectionActivity(work: RunningWork, input: ActivityInput): SectionActivity {
  const { tasks, runtime, runtimeBusy } = work;
  return {
    loading: input.loading,
    planning: input.planning,
    savingGroups: work.migrating || work.savingGroups,
    savingPrompt: work.savingPrompt,
    optimisingPrompt: false,
    grouping: work.groupingEpisodes.length > 0,
    groupingEpisodes: work.groupingEpisodes,
    generatingEpisodes: input.generatingEpisodes,
    cleaningEpisodes: tasks.filter((task) => task.type !== 'video').map((task) => Number(/^EP(\d+)/i.exec(task.groupId)?.[1] ?? 0)),
    removingSubtitles: tasks.some((task) => task.type !== 'video'),
    runPending: work.runPending || (runtime?.pendingGroupCount ?? 0) > 0,
    stopping: !!runtime?.stopPendingRequested && runtimeBusy,
    runningVideoTasks: tasks.filter((task) => task.type === 'video').length,
    modelLoaded: input.modelLoaded,
  };
}

/** Whether anything runs or loads (the model choice and the refresh wait for it). */
export const anythingRuns = (work: RunningWork, loading: boolean) => work.busy || loading;

/**
 * Whether "开始生成" is locked. More groups may join a generating run (its own checks refuse them
 * while groups wait or the run stops); anything else that runs, or a run still being prepared,
 * locks it.
 */
export function startLocked(work: RunningWork, input: { loading: boolean; modelLoaded: boolean }): boolean {
  const generatingNow = !!work.runtime?.isGenerating;
  return (
    !input.modelLoaded ||
    input.loading ||
    work.migrating ||
    work.savingPrompt ||
    work.groupingEpisodes.length > 0 ||
    work.savingGroups ||
    work.tasks.some((task) => task.type !== 'video') ||
    (work.runPending && !generatingNow) ||
    (work.runtimeBusy && !generatingNow)
  );
}
