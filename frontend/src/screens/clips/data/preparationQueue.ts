import { errorText } from '../../../lib/errorText';
import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import { synthesiseLocalReferenceVideo } from '../../groups';
import { dispatchArtifactUpdated } from '../../workspace';
import { clipsText } from '../model/language';
import {
  canGenerate,
  cancelPending,
  nextPendingIndex,
  resetUnfinished,
  taskFailed,
  taskStarted,
  taskSucceeded,
  type PreparationQueueState,
  type PreparationTask,
} from '../model/preparation';

// The local synthesis queue of the preparation dialog: one task at a time in list order, those
// already made skipped. A failure stops the queue; a cancel lets the running task finish and
// starts no other. Each new video and its thumbnail are announced as changed group files, and
// once every task has succeeded the asset file index is read again so the new files count as
// assets.

export type Synthesise = (task: PreparationTask) => Promise<unknown>;

export interface PreparationQueueOptions {
  projectId: string;
  tasks: readonly PreparationTask[];
  /** Makes one task's video; by default the project's synthesis through the groups family. */
  synthesise?: Synthesise;
  /** The project folder and message language of the default synthesis. */
  project?: Pick<Project, 'projectPath'>;
  language?: TextLanguage;
  /** Reads the asset file index again; called once each time the queue ends with every task made. */
  refreshIndex(): Promise<void> | void;
  /** Every change of the task list or of the queue's state. */
  onChange?(state: PreparationQueueState): void;
}

export interface PreparationQueue {
  state(): PreparationQueueState;
  /** Runs the pending tasks; while running, answers the run under way. */
  run(): Promise<void>;
  /** Lets the running task finish and marks the pending ones cancelled. */
  cancelAfterCurrent(): void;
  /** Resets every unfinished task to pending and runs the queue again. */
  retry(): Promise<void>;
}

/** The synthesis of the project's files through the groups family (made once per window and output). */
export function projectSynthesiser(project: Pick<Project, 'projectPath'>, language: TextLanguage = 'zh'): Synthesise {
  return (task) => synthesiseLocalReferenceVideo(project, task, clipsText(language, 'preparation.missingProjectFolder'), language);
}

export function createPreparationQueue(options: PreparationQueueOptions): PreparationQueue {
  let state: PreparationQueueState = { tasks: [...options.tasks], running: false, cancelRequested: false };
  let current: Promise<void> | null = null;
  const synthesise = options.synthesise ?? projectSynthesiser(options.project ?? { projectPath: '' }, options.language);

  const set = (next: Partial<PreparationQueueState>) => {
    state = { ...state, ...next };
    options.onChange?.(state);
  };

  const announce = (task: PreparationTask) => {
    const changedFiles = [task.outputRelativePath, task.thumbnailRelativePath].filter(Boolean);
    // The event carries the changed files for the views that read them; the stamp alone reloads the rest.
    dispatchArtifactUpdated({ projectId: options.projectId, artifact: 'video-groups', changedFiles });
  };

  async function drain(): Promise<void> {
    let made = 0;
    for (;;) {
      const index = state.cancelRequested ? -1 : nextPendingIndex(state.tasks);
      if (index < 0) break;
      const task = state.tasks[index];
      set({ tasks: taskStarted(state.tasks, task.id) });
      try {
        await synthesise(task);
      } catch (error) {
        set({ tasks: taskFailed(state.tasks, task.id, errorText(error)) });
        break;
      }
      made += 1;
      set({ tasks: taskSucceeded(state.tasks, task.id) });
      announce(task);
    }
    const tasks = state.cancelRequested ? cancelPending(state.tasks) : state.tasks;
    set({ tasks, running: false, cancelRequested: false });
    if (made > 0 && canGenerate(state.tasks)) {
      try {
        await options.refreshIndex();
      } catch {
        // The files are on disk: the next reading of the index finds them.
      }
    }
  }

  const run = () => {
    if (current) return current;
    set({ running: true, cancelRequested: false });
    current = drain().finally(() => {
      current = null;
    });
    return current;
  };

  return {
    state: () => state,
    run,
    cancelAfterCurrent() {
      if (state.running) set({ cancelRequested: true, tasks: cancelPending(state.tasks) });
    },
    retry() {
      if (current) return current;
      set({ tasks: resetUnfinished(state.tasks) });
      return run();
    },
  };
}
