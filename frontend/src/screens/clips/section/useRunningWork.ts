import { useMemo, useState } from 'react';
import { activeTasksOf } from '../runtime/snapshots';
import { useClipRuntime } from '../runtime/useClipRuntime';

// What runs in the section: the runtime of its generations and subtitle removals (shared by every
// window view of the section), and the flows this page started that keep it busy.

export function useRunningWork(key: string) {
  const runtime = useClipRuntime(key);
  const tasks = useMemo(() => activeTasksOf(runtime), [runtime]);

  // Runs started here and not yet ended: a run may be added beside one already generating.
  const [runsStarted, setRunsStarted] = useState(0);
  const runPending = runsStarted > 0;
  const [migrating, setMigrating] = useState(false);
  const [savingPrompt, setSavingPrompt] = useState(false);
  const [groupingEpisodes, setGroupingEpisodes] = useState<number[]>([]);
  const [savingGroups, setSavingGroups] = useState(false);
  const runtimeBusy = !!runtime && (runtime.isGenerating || runtime.pendingGroupCount > 0 || tasks.length > 0);
  const busy = runtimeBusy || runPending || migrating || savingPrompt || groupingEpisodes.length > 0 || savingGroups;

  return {
    runtime,
    tasks,
    runPending,
    setRunsStarted,
    migrating,
    setMigrating,
    savingPrompt,
    setSavingPrompt,
    groupingEpisodes,
    setGroupingEpisodes,
    savingGroups,
    setSavingGroups,
    runtimeBusy,
    busy,
  };
}

export type RunningWork = ReturnType<typeof useRunningWork>;
