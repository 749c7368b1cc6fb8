import { ASSETS_RUNS } from './runs/assets';
import { CLIPS_RUNS } from './runs/clips';
import { COMPOSITION_RUNS } from './runs/composition';
import { FREE_GENERATION_RUNS } from './runs/free-generation';
import { GROUPS_RUNS } from './runs/groups';
import { REDRAW_RUNS } from './runs/redraw';
import { REFERENCE_FLOW_RUNS } from './runs/reference-flow';
import { SCRIPT_RUNS } from './runs/script';
import { STORYBOARD_RUNS } from './runs/storyboard';
import type { CataloguedRun } from './runs/types';

export type { CataloguedRun } from './runs/types';

// Every run of the workspace, by family: the job kinds the task registry takes and, beside them,
// the runs that write or send without entering it. The damaged-input table holds a row for each,
// and the registry refuses, in tests, a job kind that is not here, so a new run without a row
// fails a test.
export const RUN_CATALOGUE: Readonly<Record<string, readonly CataloguedRun[]>> = {
  assets: ASSETS_RUNS,
  clips: CLIPS_RUNS,
  composition: COMPOSITION_RUNS,
  'free-generation': FREE_GENERATION_RUNS,
  groups: GROUPS_RUNS,
  redraw: REDRAW_RUNS,
  'reference-flow': REFERENCE_FLOW_RUNS,
  script: SCRIPT_RUNS,
  storyboard: STORYBOARD_RUNS,
};

export const cataloguedRuns = (): CataloguedRun[] => Object.values(RUN_CATALOGUE).flat();

/** The catalogued run an action id belongs to: its own entry, else the per-item entry it starts with. */
export function cataloguedRunOf(actionId: string): CataloguedRun | undefined {
  const registered = cataloguedRuns().filter((run) => run.registered);
  return (
    registered.find((run) => !run.prefix && run.id === actionId) ??
    registered.find((run) => run.prefix && actionId.startsWith(run.id) && actionId.length > run.id.length)
  );
}
