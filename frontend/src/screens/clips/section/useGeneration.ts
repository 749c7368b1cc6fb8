import { useCallback, useState } from 'react';
import type { TFunction } from 'i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import type { TaskService } from '../../../services/cloud-tasks';
import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import {
  createGroupRunCaches,
  episodesConfirmedUnderOtherProfile,
  groupFitMediaOptions,
  groupTitle,
  isEpisodeUnconfirmed,
  missingReferenceLines,
  projectDurationReader,
  requireReadableContext,
} from '../../groups';
import type { VideoClipModelOption } from '../../workspace';
import {
  groupSubmissionAssembler,
  regenerateConfirmation,
  regenerateGroup,
  startGeneration,
  stopConfirmation,
  stopGeneration,
  type GenerationEnv,
  type RunGroup,
  type RunOutcome,
  type RunRequest,
  type RunSettings,
} from '../data/generation';
import { prepareTargets } from '../data/preparation';
import { withSavedOverrides } from '../data/savedOverrides';
import { clipsText } from '../model/language';
import type { PreparationPlan } from '../model/preparation';
import type { BarChoices } from './useBarChoices';
import type { ClipSection, ClipSectionStore, SectionGroup } from './useClipSection';
import type { Dialogs } from './useDialogs';
import type { RunningWork } from './useRunningWork';

// Generating the clips: the environment a run works in, the start of a run over the picked
// episodes, its resumption once the preparation dialog is done, stop and a group's regeneration.
// A run that needs local preparation first is held with its plan until the dialog resumes it.

export type RunTarget = SectionGroup & RunGroup;

/** Whether a run's group is a section group with its prompt view (every target the section starts is). */
const isSectionGroup = (group: RunGroup): group is RunTarget => 'systemPrompt' in group && 'groupKey' in group;

/** A run waiting on the preparation dialog: its plan, and the targets and settings it resumes with. */
export interface HeldRun {
  plan: PreparationPlan;
  targets: RunTarget[];
  settings: RunSettings;
}

const modelChoiceOf = (option: VideoClipModelOption | null) =>
  option ? { taskCode: option.task_code, mode: option.mode || null, profileId: option.profile_id } : null;

export interface UseGenerationInput {
  /** The section's texts (`clips.section`). */
  t: TFunction;
  project: Project;
  sectionId: string;
  language: TextLanguage;
  store: ClipSectionStore;
  taskService: () => Promise<TaskService>;
  section: ClipSection;
  /** The section's groups and the confirmed ones it lists. */
  groups: SectionGroup[];
  visible: SectionGroup[];
  choices: BarChoices;
  running: Pick<RunningWork, 'setRunsStarted'>;
  dialogs: Pick<Dialogs, 'ask'>;
}

export function useGeneration({
  t,
  project,
  sectionId,
  language,
  store,
  taskService,
  section,
  groups,
  visible,
  choices,
  running,
  dialogs,
}: UseGenerationInput) {
  const projectId = project.id;
  const projectPath = project.projectPath ?? '';
  const { loaded, status, profileId } = section;
  const { tailFrame, autoWhitelist, whitelistShown, skipExisting, generationPicked } = choices;
  const { setRunsStarted } = running;
  const { ask } = dialogs;

  // ---- the run's environment -----------------------------------------------------------------------
  const runGroupOf = useCallback(
    (group: SectionGroup): SectionGroup & RunGroup => ({
      ...group,
      title: groupTitle(group, language),
      missingReferenceLines: loaded ? missingReferenceLines(group.scenes, loaded.context, language) : [],
    }),
    [language, loaded],
  );

  // The groups with their override as saved now (a damaged override file rejects with its message).
  // Every run starts here: while the section's references were loaded with a file that could not
  // be read, it rejects naming it, and nothing is prepared, written or sent.
  const saved = useCallback(
    async <G extends SectionGroup>(targets: readonly G[]): Promise<G[]> => {
      if (!loaded) return [...targets];
      requireReadableContext(loaded.context, language);
      return withSavedOverrides({ store, projectId, project, context: loaded.context, language }, targets);
    },
    [loaded, store, projectId, project, language],
  );

  const env = useCallback(async (): Promise<GenerationEnv> => {
    const service = await taskService();
    const caches = createGroupRunCaches();
    const byId = new Map(groups.map((group) => [group.id, group]));
    return {
      projectId,
      sectionId,
      projectPath,
      projectName: project.projectName || null,
      aspectRatio: project.videoResolution?.aspectRatio || null,
      language,
      service,
      store,
      report: {
        status: (report) =>
          status.publish({
            state: report.level,
            message: report.message,
            detail: report.detail,
            progress: report.count ?? undefined,
          }),
        notice: (notice) => void toast[notice.level === 'info' ? 'info' : notice.level](notice.text),
        reload: () => section.requestReload(),
      },
      assemble: (group, previousTailFrame) => {
        // A regrouped target carries its own view; the others are the section's groups.
        const view = isSectionGroup(group) ? group : byId.get(group.id);
        if (!view || !loaded || !section.selected) throw new Error(group.id);
        const assemble = groupSubmissionAssembler(project, section.selected, loaded.context, {
          ...groupFitMediaOptions(projectPath, caches, language),
          language,
        });
        return assemble(runGroupOf(view), previousTailFrame);
      },
    };
  }, [taskService, groups, projectId, sectionId, projectPath, project, language, store, status, section, loaded, runGroupOf]);

  // Local preparation before a run: boundaries adjusted and saved, local reference videos planned.
  const prepare = useCallback(
    (targets: readonly RunTarget[]) => {
      if (!loaded || !section.selected) throw new Error(clipsText(language, 'generation.modelNotLoaded'));
      return prepareTargets(
        {
          project,
          projectId,
          store,
          model: section.selected,
          allGroups: groups.map(runGroupOf),
          states: loaded.states.parts,
          toRunGroup: runGroupOf,
          context: loaded.context,
          shots: loaded.shots,
          profile: profileId,
          language,
          tailFrame,
          readDuration: projectDurationReader(projectPath),
          durationCache: new Map(),
        },
        targets,
      );
    },
    [loaded, section.selected, language, project, projectId, store, groups, runGroupOf, profileId, tailFrame, projectPath],
  );
  const [held, setHeld] = useState<HeldRun | null>(null);
  const [heldStamp, setHeldStamp] = useState(0);
  const afterRun = useCallback((outcome: RunOutcome<RunTarget>) => {
    if (outcome.kind !== 'needs-preparation') return;
    setHeld({ plan: outcome.plan, targets: outcome.targets, settings: outcome.settings });
    setHeldStamp((stamp) => stamp + 1);
  }, []);

  const runRequestBase = useCallback(
    (targets: readonly SectionGroup[]) => {
      const states = loaded?.states ?? { parts: {}, needsRegroupParts: [] };
      const targetEpisodes = new Set(targets.map((group) => group.partNum));
      return {
        allGroups: visible.map(runGroupOf),
        mismatchedEpisodes: episodesConfirmedUnderOtherProfile(states.parts, profileId).filter((n) => targetEpisodes.has(n)),
        unsavedEpisodes: Object.entries(states.parts)
          .filter(([n, state]) => targetEpisodes.has(Number(n)) && isEpisodeUnconfirmed(state))
          .map(([n]) => Number(n)),
        model: modelChoiceOf(section.selected),
        autoWhitelist: whitelistShown && autoWhitelist,
        tailFrame,
        prepare,
      };
    },
    [loaded, visible, runGroupOf, profileId, section.selected, whitelistShown, autoWhitelist, tailFrame, prepare],
  );

  const runFlow = useCallback(
    async (work: (environment: GenerationEnv) => Promise<unknown>, failure: 'run' | 'erase') => {
      setRunsStarted((n) => n + 1);
      try {
        await work(await env());
      } catch (error) {
        const [toastKey, statusKey] = failure === 'run' ? ['runFailed', 'runFailedStatus'] : ['eraseFailed', 'eraseFailedStatus'];
        toast.error(clipsText(language, `generation.${toastKey}`, { error: errorText(error) }));
        status.error(clipsText(language, `generation.${statusKey}`), errorText(error));
      } finally {
        setRunsStarted((n) => n - 1);
      }
    },
    [env, status, language, setRunsStarted],
  );

  const start = useCallback(() => {
    const picked = generationPicked.length > 0 ? new Set(generationPicked) : null;
    const targets = visible.filter((group) => !picked || picked.has(group.partNum));
    void runFlow(async (environment) => {
      const request: RunRequest<RunTarget> = { ...runRequestBase(targets), targets: (await saved(targets)).map(runGroupOf), skipExisting };
      afterRun(await startGeneration(environment, request));
    }, 'run');
  }, [generationPicked, visible, runRequestBase, runGroupOf, skipExisting, runFlow, afterRun, saved]);

  // "生成视频" in the preparation dialog: the remembered targets, preparation done.
  const resume = useCallback(() => {
    const run = held;
    setHeld(null);
    if (!run) return;
    void runFlow(async (environment) => {
      const request: RunRequest<RunTarget> = { ...runRequestBase(run.targets), ...run.settings, targets: await saved(run.targets) };
      afterRun(await startGeneration(environment, request));
    }, 'run');
  }, [held, runRequestBase, runFlow, afterRun, saved]);

  const closeHeld = useCallback(() => setHeld(null), []);

  const stop = useCallback(() => {
    const { title, message } = stopConfirmation(language);
    ask({
      title,
      lines: [message],
      confirmText: t('generation.stopConfirm'),
      run: () =>
        stopGeneration({
          projectId,
          sectionId,
          language,
          report: {
            status: (report) => status.publish({ state: report.level, message: report.message, detail: report.detail }),
            notice: (notice) => void toast.info(notice.text),
          },
        }),
    });
  }, [language, t, projectId, sectionId, status, ask]);

  const regenerate = useCallback(
    (group: SectionGroup) => {
      const title = groupTitle(group, language);
      ask({
        title: t('actions.regenerateTitle'),
        lines: regenerateConfirmation(language, title),
        run: () =>
          void runFlow(async (environment) => {
            const [fresh] = await saved([group]);
            afterRun(await regenerateGroup(environment, { ...runRequestBase([group]), group: runGroupOf(fresh) }));
          }, 'run'),
      });
    },
    [t, language, runFlow, runRequestBase, runGroupOf, afterRun, saved, ask],
  );

  return { runGroupOf, saved, runFlow, start, resume, stop, regenerate, held, heldStamp, closeHeld };
}

export type Generation = ReturnType<typeof useGeneration>;
