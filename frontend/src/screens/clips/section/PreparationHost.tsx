import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import { PreparationDialog } from '../PreparationDialog';
import type { Synthesise } from '../data/preparationQueue';
import type { PreparationPlan } from '../model/preparation';
import { usePreparationQueue } from '../usePreparationQueue';

// The preparation dialog of one run: its own synthesis queue, started when it opens. The section
// mounts one per plan and keeps the targets the run resumes with.

export interface PreparationHostProps {
  project: Pick<Project, 'id' | 'projectPath'>;
  language: TextLanguage;
  plan: PreparationPlan;
  profile: unknown;
  /** Reads the asset file index again once every task has succeeded. */
  refreshIndex(): Promise<void> | void;
  /** Makes one task's video; the project's synthesis unless given. */
  synthesise?: Synthesise;
  onGenerate(): void;
  onClose(): void;
}

export function PreparationHost(props: PreparationHostProps) {
  const { queue, state } = usePreparationQueue({
    projectId: props.project.id,
    tasks: props.plan.tasks,
    project: { projectPath: props.project.projectPath ?? '' },
    language: props.language,
    synthesise: props.synthesise,
    refreshIndex: props.refreshIndex,
  });
  return (
    <PreparationDialog
      open
      plan={props.plan}
      state={state}
      profile={props.profile}
      projectPath={props.project.projectPath ?? ''}
      onCancelAfterCurrent={() => queue.cancelAfterCurrent()}
      onRetry={() => void queue.retry()}
      onGenerate={props.onGenerate}
      onClose={props.onClose}
    />
  );
}
