import { useCallback, useMemo, useState } from 'react';
import type { TFunction } from 'i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import type { TaskService } from '../../../services/cloud-tasks';
import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import {
  buildGroupPromptView,
  clipOf,
  createGroupRunCaches,
  groupFitMediaOptions,
  groupTitle,
  loadRunReferenceContext,
  missingReferenceLines,
  projectDurationReader,
  requireReadableContext,
  type GroupReferenceContext,
  type IgnoreListReader,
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
import { loadClipIndex } from '../data/indexes';
import { prepareTargets } from '../data/preparation';
import { loadRunEpisodeFacts, type RunEpisodeFacts } from '../data/runFacts';
import { withSavedOverrides } from '../data/savedOverrides';
import { clipsText } from '../model/language';
import { groupsAsRead } from '../model/runGroups';
import type { PreparationPlan } from '../model/preparation';
import type { BarChoices } from './useBarChoices';
import type { ClipSection, ClipSectionStore, SectionGroup } from './useClipSection';
import type { Dialogs } from './useDialogs';
import type { RunningWork } from './useRunningWork';

// Generating the clips: the environment a run works in, the start of a run over the picked
// episodes, its resumption once the preparation dialog is done, stop and a group's regeneration.
// A run that needs local preparation first is held with its plan until the dialog resumes it.
// A run plans from the loading context it reads when it starts (the section's load only shows the
// cards): the groups, model, options and prompt edits chosen on the page are its input.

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

/** The episodes a run read the groups of, and those groups. */
interface RunGroupsRead {
  episodes: ReadonlySet<number>;
  episodeGroups: readonly RunTarget[];
}

/** `groups` with the groups of `episodes` taken from `read` instead (the groups a run read from their files). */
function withGroupsRead(groups: readonly RunTarget[], read: RunGroupsRead): RunTarget[] {
  const { episodes } = read;
  return [...groups.filter((group) => !episodes.has(group.partNum)), ...read.episodeGroups].sort(
    (a, b) => a.partNum - b.partNum || a.order - b.order,
  );
}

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
  /** The storyboard family's reader of the ignore list, for the context a run reads. */
  readIgnoreList: IgnoreListReader;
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
  readIgnoreList,
}: UseGenerationInput) {
  const projectId = project.id;
  const projectPath = project.projectPath ?? '';
  const { loaded, status, profileId } = section;
  const { tailFrame, autoWhitelist, whitelistShown, skipExisting, generationPicked } = choices;
  const { setRunsStarted } = running;
  const { ask } = dialogs;

  // ---- the run's environment -----------------------------------------------------------------------
  // A group as a run takes it, its missing references judged from `context`.
  const runGroupWith = useCallback(
    (context: GroupReferenceContext | null) =>
      (group: SectionGroup): RunTarget => ({
        ...group,
        title: groupTitle(group, language),
        missingReferenceLines: context ? missingReferenceLines(group.scenes, context, language) : [],
      }),
    [language],
  );
  // A card's own work that decides nothing from references (subtitle removal) takes the group as shown.
  const runGroupOf = useMemo(() => runGroupWith(loaded?.context ?? null), [runGroupWith, loaded]);

  // The groups with their override as saved now (a damaged override file rejects with its message),
  // for the prompt editor: while the section's references were loaded with a file that could not be
  // read, it rejects naming it.
  const saved = useCallback(
    async <G extends SectionGroup>(targets: readonly G[]): Promise<G[]> => {
      if (!loaded) return [...targets];
      requireReadableContext(loaded.context, language);
      return withSavedOverrides({ store, projectId, project, context: loaded.context, language }, targets);
    },
    [loaded, store, projectId, project, language],
  );

  // What a run plans from, read when it starts: the loading context through the loader that fails
  // on any input that is there and cannot be read (the run stops naming it before anything is
  // prepared, written or sent), the clips its shots have (what "skip existing" skips), the episode
  // states, shots and target group files the preparation decides from, and the targets with their
  // overrides as saved now, built on them.
  const readRun = useCallback(
    async <G extends SectionGroup>(targets: readonly G[], wholeEpisodes: boolean) => {
      const [context, clips] = await Promise.all([
        loadRunReferenceContext(store, projectId, project, readIgnoreList, language),
        loadClipIndex(store, projectId, projectPath),
      ]);
      const episodes = new Set(targets.map((group) => group.partNum));
      const facts = await loadRunEpisodeFacts({
        store,
        projectId,
        projectPath,
        profile: profileId,
        clips,
        episodes: [...episodes],
        language,
      });
      // The target episodes' groups as their files hold them now, each with its system view; the
      // saved overrides go over it below.
      const asRead = groupsAsRead(groups, facts.groups, episodes, facts.shots, (base, own): SectionGroup => {
        const state = facts.states.parts[base.partNum];
        const same = own !== undefined && own.sceneIds.join('\n') === base.sceneIds.join('\n');
        return {
          ...base,
          ...buildGroupPromptView(project, base, null, context, language),
          directorNote: same ? own.directorNote : '',
          groupModeLabel: state ? state.confirmedMode || state.currentMode : '',
          videoFailureMessage: same ? own.videoFailureMessage : '',
        };
      }).filter((group) => episodes.has(group.partNum));
      const fresh = await withSavedOverrides({ store, projectId, project, context, language }, asRead);
      const withClips = fresh.map((group) => ({
        ...group,
        scenes: group.scenes.map((shot) => ({ ...shot, videoPath: clipOf(clips, shot.sceneId, projectPath) })),
      }));
      const episodeGroups = withClips.map(runGroupWith(context));
      const ids = new Set(targets.map((group) => group.id));
      return {
        context,
        facts,
        episodes,
        episodeGroups,
        targets: wholeEpisodes ? episodeGroups : episodeGroups.filter((group) => ids.has(group.id)),
      };
    },
    [store, projectId, project, projectPath, profileId, readIgnoreList, language, runGroupWith, groups],
  );

  // A card's group as its file holds it now, with its system view and its override as saved now;
  // null when the group is gone from the file since the page loaded. A file it decides from that
  // cannot be read rejects, naming it.
  const groupNow = useCallback(async (group: SectionGroup) => (await readRun([group], false)).targets[0] ?? null, [readRun]);

  const env = useCallback(
    async (context: GroupReferenceContext | null): Promise<GenerationEnv> => {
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
          if (!view || !context || !section.selected) throw new Error(group.id);
          const assemble = groupSubmissionAssembler(project, section.selected, context, {
            ...groupFitMediaOptions(projectPath, caches, language),
            language,
          });
          return assemble(runGroupWith(context)(view), previousTailFrame);
        },
      };
    },
    [taskService, groups, projectId, sectionId, projectPath, project, language, store, status, section, runGroupWith],
  );

  // Local preparation before a run: boundaries adjusted and saved, local reference videos planned,
  // both from the context, episode states and shots the run read.
  const prepareWith = useCallback(
    (context: GroupReferenceContext, facts: RunEpisodeFacts, read: RunGroupsRead) => (targets: readonly RunTarget[]) => {
      if (!loaded || !section.selected) throw new Error(clipsText(language, 'generation.modelNotLoaded'));
      const toRunGroup = runGroupWith(context);
      return prepareTargets(
        {
          project,
          projectId,
          store,
          model: section.selected,
          allGroups: withGroupsRead(groups.map(toRunGroup), read),
          states: facts.states.parts,
          toRunGroup,
          context,
          shots: facts.shots,
          profile: profileId,
          language,
          tailFrame,
          readDuration: projectDurationReader(projectPath),
          durationCache: new Map(),
        },
        targets,
      );
    },
    [loaded, section.selected, language, project, projectId, store, groups, runGroupWith, profileId, tailFrame, projectPath],
  );
  const [held, setHeld] = useState<HeldRun | null>(null);
  const [heldStamp, setHeldStamp] = useState(0);
  const afterRun = useCallback((outcome: RunOutcome<RunTarget>) => {
    if (outcome.kind !== 'needs-preparation') return;
    setHeld({ plan: outcome.plan, targets: outcome.targets, settings: outcome.settings });
    setHeldStamp((stamp) => stamp + 1);
  }, []);

  // The request of a run over what it read when it started: the mismatched and unsaved episodes
  // come from the episode states read then, never from the section's load.
  const runRequestBase = useCallback(
    (read: { context: GroupReferenceContext; facts: RunEpisodeFacts } & RunGroupsRead) => ({
      allGroups: withGroupsRead(visible.map(runGroupWith(read.context)), read),
      mismatchedEpisodes: read.facts.mismatchedEpisodes,
      unsavedEpisodes: read.facts.unsavedEpisodes,
      model: modelChoiceOf(section.selected),
      autoWhitelist: whitelistShown && autoWhitelist,
      tailFrame,
      prepare: prepareWith(read.context, read.facts, read),
    }),
    [visible, runGroupWith, section.selected, whitelistShown, autoWhitelist, tailFrame, prepareWith],
  );

  // Work of the bar or a card, counted while it goes; its failure is told as the run's or the removal's.
  const guarded = useCallback(
    async (work: () => Promise<unknown>, failure: 'run' | 'erase') => {
      setRunsStarted((n) => n + 1);
      try {
        await work();
      } catch (error) {
        const [toastKey, statusKey] = failure === 'run' ? ['runFailed', 'runFailedStatus'] : ['eraseFailed', 'eraseFailedStatus'];
        toast.error(clipsText(language, `generation.${toastKey}`, { error: errorText(error) }));
        status.error(clipsText(language, `generation.${statusKey}`), errorText(error));
      } finally {
        setRunsStarted((n) => n - 1);
      }
    },
    [status, language, setRunsStarted],
  );

  const runFlow = useCallback(
    (work: (environment: GenerationEnv) => Promise<unknown>, failure: 'run' | 'erase') =>
      guarded(async () => work(await env(null)), failure),
    [guarded, env],
  );

  // A run: its context and targets read now, then the run in an environment made of them.
  const runFlowRead = useCallback(
    (
      targets: readonly RunTarget[],
      wholeEpisodes: boolean,
      work: (environment: GenerationEnv, read: Awaited<ReturnType<typeof readRun>>) => Promise<unknown>,
    ) =>
      guarded(async () => {
        const read = await readRun(targets, wholeEpisodes);
        await work(await env(read.context), read);
      }, 'run'),
    [guarded, readRun, env],
  );

  const start = useCallback(() => {
    const picked = generationPicked.length > 0 ? new Set(generationPicked) : null;
    const targets = visible.filter((group) => !picked || picked.has(group.partNum)).map(runGroupOf);
    void runFlowRead(targets, true, async (environment, read) => {
      const request: RunRequest<RunTarget> = { ...runRequestBase(read), targets: read.targets, skipExisting };
      afterRun(await startGeneration(environment, request));
    });
  }, [generationPicked, visible, runRequestBase, runGroupOf, skipExisting, runFlowRead, afterRun]);

  // "生成视频" in the preparation dialog: the remembered targets, preparation done.
  const resume = useCallback(() => {
    const run = held;
    setHeld(null);
    if (!run) return;
    void runFlowRead(run.targets, false, async (environment, read) => {
      const request: RunRequest<RunTarget> = { ...runRequestBase(read), ...run.settings, targets: read.targets };
      afterRun(await startGeneration(environment, request));
    });
  }, [held, runRequestBase, runFlowRead, afterRun]);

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
          void runFlowRead([runGroupOf(group)], false, async (environment, read) => {
            // The group as its file holds it now; one regrouped away since the page loaded is not run.
            const [target] = read.targets;
            if (!target) throw new Error(clipsText(language, 'generation.groupGone', { title }));
            afterRun(await regenerateGroup(environment, { ...runRequestBase(read), group: target }));
          }),
      });
    },
    [t, language, runFlowRead, runRequestBase, runGroupOf, afterRun, ask],
  );

  return { runGroupOf, saved, groupNow, runFlow, start, resume, stop, regenerate, held, heldStamp, closeHeld };
}

export type Generation = ReturnType<typeof useGeneration>;
