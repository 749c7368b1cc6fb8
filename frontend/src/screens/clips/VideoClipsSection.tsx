import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { episodeTag } from '../../lib/shotIds';
import { useScrollMemory } from '../../lib/useScrollMemory';
import { createTaskService, type TaskService } from '../../services/cloud-tasks';
import { projectStore, type Project } from '../../services/projects';
import { Button } from '../../ui';
import { textLanguage, type TextLanguage } from '../assets';
import {
  createGroupRunCaches,
  episodesConfirmedUnderOtherProfile,
  groupFitMediaOptions,
  groupPromptFilePath,
  groupTitle,
  isEpisodeUnconfirmed,
  missingReferenceLines,
  projectDurationReader,
  videoFailureText,
  writeGroupOverride,
  type IgnoreListReader,
} from '../groups';
import { ConfirmDialog } from '../projects';
import { readIgnoreList } from '../storyboard';
import {
  autoWhitelistByDefault,
  dispatchArtifactUpdated,
  openImagePreview,
  openVideoPlayer,
  showsWhitelistArea,
  useVideoClipModelOptions,
  videoProfileLimits,
  type ModelOptionsState,
  type SectionScreenProps,
  type VideoClipModelOption,
} from '../workspace';
import { ClipPreview } from './ClipPreview';
import { AllReferencesDialog } from './cards/AllReferencesDialog';
import { GroupCard, PROMPT_HIGHLIGHT_MS } from './cards/GroupCard';
import {
  generatingEpisodes,
  groupSubmissionAssembler,
  regenerateGroup,
  regenerateConfirmation,
  removeSubtitles,
  removeSubtitlesConfirmation,
  startGeneration,
  stopConfirmation,
  stopGeneration,
  type GenerationEnv,
  type RunGroup,
  type RunOutcome,
  type RunRequest,
  type RunSettings,
} from './data/generation';
import { prepareTargets } from './data/preparation';
import { promptViewDiffers, withSavedOverrides } from './data/savedOverrides';
import type { Synthesise } from './data/preparationQueue';
import type { PreparationPlan } from './model/preparation';
import { PreparationHost } from './section/PreparationHost';
import type { MigrationStore } from './data/legacyMigration';
import { cardAvailability, type SectionActivity } from './model/cardAvailability';
import { groupCountsText, groupHasVideo } from './model/groupRecords';
import { clipsText } from './model/language';
import { isMediaFile, type ReferenceTileData } from './model/referenceTiles';
import { activeTasksOf, runtimeKey } from './runtime/snapshots';
import { useClipRuntime } from './runtime/useClipRuntime';
import { EpisodeShortcuts } from './section/EpisodeShortcuts';
import { EditGroupsDialog } from './grouping/EditGroupsDialog';
import { GroupingBlockedDialog } from './grouping/GroupingBlockedDialog';
import { GroupList } from './section/GroupList';
import { LegacyMigrationDialog, useLegacyMigration } from './section/LegacyMigrationDialog';
import {
  episodePlaylist,
  groupClip,
  groupingMatchesModel,
  groupingStatusLine,
  groupListMemoryKey,
  listContent,
  readGroupListMemory,
  rememberGroupList,
  shortcutEntries,
  shownEpisode,
  skeletonCounts,
  type GroupListMemory,
} from './section/sectionModel';
import { editorLimitsOfModel } from './prompt/data/editorPlan';
import { optimisePromptBody, type OptimiseGoal } from './prompt/data/optimisePrompt';
import { storeGroupOverride } from './prompt/data/storeOverride';
import { PromptEditorDialog, type SavePromptInput } from './prompt/PromptEditorDialog';
import type { EditorReferenceSource } from './prompt/model/promptEditor';
import { TopBar } from './section/TopBar';
import { useClipSection, type ClipSectionStore, type SectionGroup } from './section/useClipSection';
import { useGrouping } from './section/useGrouping';
import { provisionalEditorSource, usePlans } from './section/usePlans';
import './model/language';

// The video clips section: the model, grouping and generation bar above the episode shortcuts and
// the confirmed groups of the shown episode as cards, each with its clip, prompt and the
// references its clip would be sent with, and the actions of a group.

export type ClipPageStore = ClipSectionStore & MigrationStore & Pick<typeof projectStore, 'openLocalPath'>;

export interface ClipSectionPageProps {
  project: Project;
  section: { id: string; title: string };
  stamps: { storyboard?: number; videoGroups?: number };
  models: ModelOptionsState<VideoClipModelOption>;
  store?: ClipPageStore;
  readIgnoreList?: IgnoreListReader;
  /** The cloud task service of the runs; the window's own unless given. */
  taskService?: () => Promise<TaskService>;
  /** The local synthesis of the preparation dialog; the project's own unless given. */
  synthesise?: Synthesise;
}

type RunTarget = SectionGroup & RunGroup;

/** Whether a run's group is a section group with its prompt view (every target the section starts is). */
const isSectionGroup = (group: RunGroup): group is RunTarget => 'systemPrompt' in group && 'groupKey' in group;

/** A run waiting on the preparation dialog: its plan, and the targets and settings it resumes with. */
interface HeldRun {
  plan: PreparationPlan;
  targets: RunTarget[];
  settings: RunSettings;
}

type Confirmation = { title: string; lines: string[]; confirmText?: string; run(): void } | null;

const modelChoiceOf = (option: VideoClipModelOption | null) =>
  option ? { taskCode: option.task_code, mode: option.mode || null, profileId: option.profile_id } : null;

const isVideoPath = (path: string) => /\.(mp4|mov|m4v|webm|mkv|avi)$/i.test(path);
const isImagePath = (path: string) => /\.(png|jpe?g|webp|gif|bmp)$/i.test(path);

export function ClipSectionPage({
  project,
  section: sectionInfo,
  stamps,
  models,
  store = projectStore,
  readIgnoreList: readIgnores = readIgnoreList,
  taskService = createTaskService,
  synthesise,
}: ClipSectionPageProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'clips.section' });
  const language: TextLanguage = textLanguage(i18n.language);
  const projectId = project.id;
  const sectionId = sectionInfo.id;
  const projectPath = project.projectPath ?? '';
  const key = runtimeKey(projectId, sectionId);
  const runtime = useClipRuntime(key);
  const tasks = useMemo(() => activeTasksOf(runtime), [runtime]);

  // ---- what runs -----------------------------------------------------------------------------------
  // Runs started here and not yet ended: a run may be added beside one already generating.
  const [runsStarted, setRunsStarted] = useState(0);
  const runPending = runsStarted > 0;
  const [migrating, setMigrating] = useState(false);
  const [savingPrompt, setSavingPrompt] = useState(false);
  const [groupingEpisodes, setGroupingEpisodes] = useState<number[]>([]);
  const [savingGroups, setSavingGroups] = useState(false);
  const runtimeBusy = !!runtime && (runtime.isGenerating || runtime.pendingGroupCount > 0 || tasks.length > 0);
  const busy = runtimeBusy || runPending || migrating || savingPrompt || groupingEpisodes.length > 0 || savingGroups;

  const section = useClipSection({
    project,
    sectionId,
    language,
    store,
    models,
    readIgnoreList: readIgnores,
    busy,
    stamps,
  });
  const { loaded, status } = section;
  const profileId = section.profileId;

  const grouping = useGrouping({
    project,
    sectionId,
    language,
    store,
    status,
    loaded,
    model: section.selected,
    profileId,
    generating: generatingEpisodes(projectId, sectionId),
    reload: section.reload,
    setGroupingEpisodes,
    setSavingGroups,
  });
  const [editorOpen, setEditorOpen] = useState(false);

  // ---- options -------------------------------------------------------------------------------------
  const [skipGrouped, setSkipGrouped] = useState(true);
  const [skipExisting, setSkipExisting] = useState(true);
  const [autoWhitelist, setAutoWhitelist] = useState(true);
  const [tailFrame, setTailFrame] = useState(false);
  const [groupingPicked, setGroupingPicked] = useState<number[]>([]);
  const [generationPicked, setGenerationPicked] = useState<number[]>([]);
  const [topBarHidden, setTopBarHidden] = useState(false);
  const [confirmation, setConfirmation] = useState<Confirmation>(null);
  const [allReferencesOf, setAllReferencesOf] = useState<string | null>(null);
  const whitelistShown = section.selected ? showsWhitelistArea(section.selected) && autoWhitelistByDefault(section.selected) : true;

  // ---- the list ------------------------------------------------------------------------------------
  const memoryKey = groupListMemoryKey(projectId, sectionId);
  const [memory, setMemory] = useState<GroupListMemory>(() => readGroupListMemory(memoryKey));
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const attachScrollMemory = useScrollMemory(memoryKey);
  const choose = useCallback(
    (next: GroupListMemory) => {
      setMemory(next);
      rememberGroupList(memoryKey, next);
      if (scroller) scroller.scrollTop = 0;
    },
    [memoryKey, scroller],
  );

  const groups = useMemo(() => loaded?.groups ?? [], [loaded]);
  const visible = useMemo(() => loaded?.visible ?? [], [loaded]);
  const content = listContent(memory, groups, visible);
  const shown = useMemo(() => (content.kind === 'groups' ? content.groups : []), [content]);
  const episode = shownEpisode(memory.expandedShortcutPart, groups, visible);
  const generatingIds = useMemo(() => new Set(tasks.filter((task) => task.type === 'video').map((task) => task.groupId)), [tasks]);
  const entries = useMemo(() => shortcutEntries(groups, visible, generatingIds, language), [groups, visible, generatingIds, language]);
  const episodeGroupsOfShown = useMemo(() => visible.filter((group) => group.partNum === episode), [visible, episode]);

  const { plans, planning, systemSource, planSource } = usePlans({
    project,
    store,
    language,
    shown,
    episodeGroups: episodeGroupsOfShown,
    context: loaded?.context ?? null,
    model: section.selected,
    tailFrame,
    loadStamp: loaded,
    shots: loaded?.shots,
    profile: profileId,
  });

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
  const saved = useCallback(
    <G extends SectionGroup>(targets: readonly G[]): Promise<G[]> =>
      loaded
        ? withSavedOverrides({ store, projectId, project, context: loaded.context, language }, targets)
        : Promise.resolve([...targets]),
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
    [env, status, language],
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

  const stop = useCallback(() => {
    const { title, message } = stopConfirmation(language);
    setConfirmation({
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
  }, [language, t, projectId, sectionId, status]);

  // ---- card actions --------------------------------------------------------------------------------
  const [highlighted, setHighlighted] = useState<string | null>(null);
  const play = useCallback(
    async (group: SectionGroup, fromStart: boolean) => {
      const playlist = episodePlaylist(projectPath, visible, group.partNum, language);
      if (playlist.items.length === 0) {
        toast.warning(t('actions.noPlayable', { episode: episodeTag(group.partNum) }));
        return;
      }
      const index = fromStart ? 0 : Math.max(0, playlist.ids.indexOf(group.id));
      try {
        await openVideoPlayer({
          ...playlist.items[index],
          playlistItems: playlist.items,
          currentIndex: index,
          autoAdvance: false,
          quiet: true,
        });
      } catch (error) {
        toast.error(t(fromStart ? 'actions.playEpisodeFailed' : 'actions.playFailed', { error: errorText(error) }));
      }
    },
    [projectPath, visible, language, t],
  );

  const openReference = useCallback(
    async (tile: ReferenceTileData) => {
      const path = tile.openable;
      if (!path) {
        toast.warning(t('actions.referencePathNotReady'));
        return;
      }
      try {
        if (tile.mediaType === 'video' || isVideoPath(path))
          await openVideoPlayer({ source: path, title: tile.name, localPath: path, isLocalFile: true, quiet: true });
        else if (tile.mediaType === 'image' || isImagePath(path))
          await openImagePreview({ source: path, title: tile.name, localPath: path, isLocalFile: true });
        else if (isMediaFile(path)) await store.openLocalPath(path);
        else toast.warning(t('actions.notMediaFile'));
      } catch (error) {
        toast.error(t('actions.openReferenceFailed', { error: errorText(error) }));
      }
    },
    [store, t],
  );

  const openVoice = useCallback(
    async (voicePath: string) => {
      if (!voicePath) {
        toast.warning(t('actions.referencePathNotReady'));
        return;
      }
      if (!isMediaFile(voicePath)) {
        toast.warning(t('actions.notMediaFile'));
        return;
      }
      try {
        await store.openLocalPath(voicePath);
      } catch (error) {
        toast.error(t('actions.openReferenceFailed', { error: errorText(error) }));
      }
    },
    [store, t],
  );

  const restorePrompt = useCallback(
    async (group: SectionGroup) => {
      setSavingPrompt(true);
      try {
        await writeGroupOverride(store, projectId, group.partNum, group.groupKey, {
          prompt: group.systemPrompt,
          referenceAssetInfos: group.systemReferenceAssetInfos,
          referenceSelectionManual: false,
          referenceSelectionTouched: false,
          updatedAt: Math.floor(Date.now() / 1000),
        });
        setHighlighted(group.id);
        dispatchArtifactUpdated({ projectId, artifact: 'video-groups', changedFiles: [groupPromptFilePath(group.partNum)] });
      } catch (error) {
        toast.error(t('actions.restoreFailed', { error: errorText(error) }));
      } finally {
        setSavingPrompt(false);
        section.requestReload();
      }
    },
    [store, projectId, t, section],
  );

  const cleanSubtitles = useCallback(
    (group: SectionGroup) => {
      if (!groupHasVideo(group)) {
        toast.warning(clipsText(language, 'generation.eraseNoVideo'));
        return;
      }
      const title = groupTitle(group, language);
      setConfirmation({
        title: t('actions.cleanTitle'),
        lines: removeSubtitlesConfirmation(language, title),
        run: () =>
          void runFlow((environment) => removeSubtitles({ ...environment, groupTitle: title, profileId }, runGroupOf(group)), 'erase'),
      });
    },
    [t, language, runFlow, profileId, runGroupOf],
  );

  const regenerate = useCallback(
    (group: SectionGroup) => {
      const title = groupTitle(group, language);
      setConfirmation({
        title: t('actions.regenerateTitle'),
        lines: regenerateConfirmation(language, title),
        run: () =>
          void runFlow(async (environment) => {
            const [fresh] = await saved([group]);
            afterRun(await regenerateGroup(environment, { ...runRequestBase([group]), group: runGroupOf(fresh) }));
          }, 'run'),
      });
    },
    [t, language, runFlow, runRequestBase, runGroupOf, afterRun, saved],
  );

  // ---- the prompt editor ---------------------------------------------------------------------------
  const [editingId, setEditingId] = useState<string | null>(null);
  // The edited group as its saved override reads when the editor opened.
  const [editingSaved, setEditingSaved] = useState<SectionGroup | null>(null);
  const listed = visible.find((group) => group.id === editingId) ?? null;
  const editing = listed && editingSaved?.id === listed.id ? editingSaved : listed;
  const editingStale = !!listed && editing !== listed && promptViewDiffers(editing!, listed);
  // The plan of an edited group the list does not show (stepped to from another episode).
  const [editorPlan, setEditorPlan] = useState<{ id: string; source: EditorReferenceSource } | null>(null);
  const episodeGroupsOf = useCallback((group: SectionGroup) => visible.filter((entry) => entry.partNum === group.partNum), [visible]);
  const openEditor = useCallback(
    async (group: SectionGroup) => {
      try {
        const [fresh] = await saved([group]);
        setEditingSaved(fresh);
        setEditingId(group.id);
        if (!plans[group.id]) {
          setEditorPlan(null);
          void planSource(fresh, episodeGroupsOf(group)).then(
            (source) => source && setEditorPlan({ id: group.id, source }),
            // The group's own references stay; its card shows the plan's error where it is listed.
            () => undefined,
          );
        }
        // The cards and plans follow the saved override; an untouched editor takes the new plan.
        if (promptViewDiffers(fresh, group)) section.requestReload();
      } catch (error) {
        toast.error(t('actions.promptReadFailed', { error: errorText(error) }));
      }
    },
    [saved, section, t, plans, planSource, episodeGroupsOf],
  );
  const editingAt = listed ? visible.indexOf(listed) : -1;
  useEffect(() => {
    if (!highlighted) return;
    const timer = setTimeout(() => setHighlighted(null), PROMPT_HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [highlighted]);

  // A plan made from an older override than the one opened stands back until the section reloads.
  // One value per change, so an open editor takes a new plan only when there is one.
  const editorSource = useMemo<EditorReferenceSource>(() => {
    if (!editing) return { adopted: [], notAdopted: [], fixedImageCount: 0 };
    return (
      (!editingStale && plans[editing.id]?.source) ||
      (!editingStale && editorPlan?.id === editing.id && editorPlan.source) ||
      provisionalEditorSource(editing, episodeGroupsOf(editing), tailFrame)
    );
  }, [editing, editingStale, plans, editorPlan, episodeGroupsOf, tailFrame]);

  const savePrompt = useCallback(
    async (group: SectionGroup, input: SavePromptInput) => {
      setSavingPrompt(true);
      try {
        await storeGroupOverride({
          store,
          projectId,
          project,
          episode: group.partNum,
          groupKey: group.groupKey,
          prompt: input.prompt,
          references: input.references,
          manual: input.manual,
          touched: input.touched,
        });
        setHighlighted(group.id);
        dispatchArtifactUpdated({ projectId, artifact: 'video-groups', changedFiles: [groupPromptFilePath(group.partNum)] });
      } finally {
        setSavingPrompt(false);
        section.requestReload();
      }
    },
    [store, projectId, project, section],
  );

  const optimise = useCallback(
    async (body: string, goal: OptimiseGoal, notes: string) =>
      optimisePromptBody({ service: await taskService(), projectId, body, goal, notes, scriptLanguage: project.scriptLanguage, language }),
    [taskService, projectId, project, language],
  );

  const openReferenceFolder = useCallback(
    async (row: ReferenceTileData) => {
      const path = row.openable;
      if (!path) {
        toast.warning(t('actions.referenceFolderNotReady'));
        return;
      }
      try {
        await store.openLocalPath(path.replace(/[\\/][^\\/]*$/, ''));
      } catch (error) {
        toast.error(t('actions.openReferenceFolderFailed', { error: errorText(error) }));
      }
    },
    [store, t],
  );

  // ---- availability ----------------------------------------------------------------------------------
  const activity: SectionActivity = {
    loading: section.loading,
    planning,
    savingGroups: migrating || savingGroups,
    savingPrompt,
    optimisingPrompt: false,
    grouping: groupingEpisodes.length > 0,
    groupingEpisodes,
    generatingEpisodes: generatingEpisodes(projectId, sectionId),
    cleaningEpisodes: tasks.filter((task) => task.type !== 'video').map((task) => Number(/^EP(\d+)/i.exec(task.groupId)?.[1] ?? 0)),
    removingSubtitles: tasks.some((task) => task.type !== 'video'),
    runPending: runPending || (runtime?.pendingGroupCount ?? 0) > 0,
    stopping: !!runtime?.stopPendingRequested && runtimeBusy,
    runningVideoTasks: tasks.filter((task) => task.type === 'video').length,
    modelLoaded: section.selected !== null,
  };
  const anythingRuns = busy || section.loading;
  const generatingNow = !!runtime?.isGenerating;
  const startLocked =
    section.selected === null ||
    section.loading ||
    migrating ||
    savingPrompt ||
    groupingEpisodes.length > 0 ||
    savingGroups ||
    tasks.some((task) => task.type !== 'video') ||
    (runPending && !generatingNow) ||
    (runtimeBusy && !generatingNow);

  // ---- legacy files ------------------------------------------------------------------------------------
  const migration = useLegacyMigration({
    store,
    projectId,
    projectPath,
    profileId,
    ready: section.modelsReady && section.selected !== null,
    language,
    status,
    setBusy: setMigrating,
    reload: section.reload,
  });

  // A remembered group that is gone falls back to its episode.
  useEffect(() => {
    if (!loaded || memory.selectedShortcutGroupId === null) return;
    if (!loaded.visible.some((group) => group.id === memory.selectedShortcutGroupId)) {
      choose({ ...memory, selectedShortcutGroupId: null });
    }
  }, [loaded, memory, choose]);

  // ---- drawing ---------------------------------------------------------------------------------------
  const renderCard = (group: SectionGroup) => {
    const task = tasks.find((entry) => entry.groupId === group.id) ?? null;
    const failed = group.videoFailureMessage.trim() !== '';
    const clip = groupClip(projectPath, group);
    const plan = plans[group.id] ?? { status: 'loading' as const, adopted: [], unadopted: [], errorMessage: '' };
    const availability = cardAvailability(activity, {
      partNum: group.partNum,
      hasVideo: groupHasVideo(group),
      failed,
      promptText: group.rewrittenPrompt,
      groupingMatchesModel: loaded ? groupingMatchesModel(loaded.states, profileId, group.partNum) : false,
      taskRunning: task !== null,
    });
    const firstShot = group.scenes.find((scene) => scene.videoPath !== '');
    return (
      <div data-testid="group-card" data-group-id={group.id}>
        <GroupCard
          group={group}
          task={task}
          failureText={failed ? videoFailureText(group.videoFailureMessage, language) : ''}
          preview={
            clip && firstShot ? (
              <ClipPreview
                projectPath={projectPath}
                sceneId={firstShot.sceneId}
                clipPath={clip}
                videoSize={project.videoResolution ?? null}
                onOpen={() => void play(group, false)}
              />
            ) : null
          }
          plan={plan}
          onOpenReference={(tile) => void openReference(tile)}
          onPlayVoice={(_, voice) => void openVoice(voice.paths[0] ?? '')}
          highlight={highlighted === group.id}
          availability={availability}
          onPlay={() => void play(group, false)}
          onPlayEpisode={() => void play(group, true)}
          onEditPrompt={() => void openEditor(group)}
          onRestorePrompt={() => void restorePrompt(group)}
          onRemoveSubtitles={() => cleanSubtitles(group)}
          onRegenerate={() => regenerate(group)}
          onShowAllReferences={() => setAllReferencesOf(group.id)}
        />
      </div>
    );
  };

  const confirmedEpisodes = [...new Set(visible.map((group) => group.partNum))];
  const groupedEpisodes = [...new Set(groups.map((group) => group.partNum))];
  const episodesWithShots = [...new Set((loaded?.shots ?? []).map((shot) => shot.partNum))].filter((n) => n > 0).sort((a, b) => a - b);
  const skeleton = skeletonCounts(shown.length, groupedEpisodes.length);
  const showSkeleton = section.loading && !loaded;
  const allReferencesGroup = shown.find((group) => group.id === allReferencesOf) ?? null;
  const limits = videoProfileLimits(profileId);

  const openVideoFolder = async () => {
    if (!projectPath) {
      toast.warning(t('list.folderNotReady'));
      return;
    }
    try {
      await store.openLocalPath(`${projectPath.replace(/[\\/]+$/, '')}/output/videos`);
    } catch (error) {
      toast.error(t('list.openFolderFailed', { error: errorText(error) }));
    }
  };

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 p-4">
      {!topBarHidden && (
        <TopBar
          model={{
            options: section.options,
            selectedKey: section.selectedKey,
            loading: section.modelsLoading,
            locked: anythingRuns,
            onChange: section.changeModel,
          }}
          grouping={{
            statusLine: loaded ? groupingStatusLine(loaded.states, profileId, language) : '',
            episodes: episodesWithShots,
            selected: groupingPicked,
            onSelect: setGroupingPicked,
            running: groupingEpisodes.length > 0,
            skipGrouped,
            onSkipGrouped: setSkipGrouped,
            onAiGroup: () => grouping.startAiGrouping(groupingPicked, skipGrouped),
            onEdit: () => setEditorOpen(true),
            locked: section.loading || savingGroups || migrating || !loaded,
          }}
          generation={{
            episodes: confirmedEpisodes,
            selected: generationPicked,
            onSelect: setGenerationPicked,
            generating: !!runtime?.isGenerating || (runtime?.pendingGroupCount ?? 0) > 0,
            stopPending: !!runtime?.stopPendingRequested,
            onStart: start,
            onStop: stop,
            skipExisting,
            onSkipExisting: setSkipExisting,
            autoWhitelist: whitelistShown ? autoWhitelist : null,
            onAutoWhitelist: setAutoWhitelist,
            tailFrame,
            onTailFrame: setTailFrame,
            // More groups may join a generating run (its own checks refuse them while groups wait or
            // the run stops); anything else that runs, or a run still being prepared, locks it.
            locked: startLocked,
          }}
        />
      )}
      <div className="flex min-h-0 flex-1 gap-3">
        <EpisodeShortcuts
          entries={entries}
          shownEpisode={episode}
          selectedGroupId={memory.selectedShortcutGroupId}
          onEpisode={(partNum) => choose({ expandedShortcutPart: partNum, selectedShortcutGroupId: null })}
          onGroup={(partNum, groupId) => choose({ expandedShortcutPart: partNum, selectedShortcutGroupId: groupId })}
          skeletonRows={showSkeleton ? skeleton.shortcuts : 0}
        />
        <div ref={attachScrollMemory} className="flex min-h-0 min-w-0 flex-1 flex-col">
          <div
            ref={setScroller}
            data-scroll-preserve-id="group-list"
            className="min-h-0 flex-1 overflow-y-auto"
            aria-busy={section.loading || undefined}
          >
            <header className="flex flex-wrap items-center gap-2 pb-3">
              <h2 className="text-sm font-semibold">{t('list.title')}</h2>
              <span data-testid="list-counts" className="text-xs text-muted-foreground">
                {groupCountsText(language, visible)}
              </span>
              <span className="flex-1" />
              <Button size="sm" variant="outline" onClick={() => void openVideoFolder()}>
                {t('list.openFolder')}
              </Button>
              <Button size="sm" variant="outline" onClick={section.reload} disabled={anythingRuns}>
                {t('list.refresh')}
              </Button>
              <Button size="sm" variant="ghost" onClick={() => setTopBarHidden((hidden) => !hidden)}>
                {topBarHidden ? t('list.collapse') : t('list.expand')}
              </Button>
            </header>
            {showSkeleton ? (
              <div className="flex flex-col gap-3">
                {Array.from({ length: skeleton.cards }, (_, i) => (
                  <div key={i} data-testid="card-skeleton" className="h-64 animate-pulse rounded-lg bg-muted" />
                ))}
              </div>
            ) : content.kind === 'unconfirmed' ? (
              <div role="status" className="flex flex-col items-center gap-1 py-12 text-center">
                <p className="text-sm font-medium">{t('list.unconfirmed')}</p>
                <p className="text-xs text-muted-foreground">{t('list.unconfirmedDetail', { episode: episodeTag(content.episode) })}</p>
              </div>
            ) : content.kind === 'empty' ? (
              <p className="py-12 text-center text-sm text-muted-foreground">{t('list.empty')}</p>
            ) : (
              <div>
                <GroupList groups={shown} label={t('list.title')} scroller={scroller} renderCard={renderCard} />
              </div>
            )}
          </div>
        </div>
      </div>
      {allReferencesGroup && (
        <AllReferencesDialog
          open
          onOpenChange={(open) => !open && setAllReferencesOf(null)}
          partNum={allReferencesGroup.partNum}
          order={allReferencesGroup.order}
          plan={plans[allReferencesGroup.id] ?? { status: 'loading', adopted: [], unadopted: [], errorMessage: '' }}
          limits={{ images: limits.maxImages, audios: limits.maxAudios, videos: limits.maxVideos }}
          onOpenReference={(tile) => void openReference(tile)}
          onPlayVoice={(_, voice) => void openVoice(voice.paths[0] ?? '')}
        />
      )}
      <ConfirmDialog
        isOpen={confirmation !== null}
        variant="info"
        title={confirmation?.title ?? ''}
        message={confirmation?.lines.join('\n') ?? ''}
        confirmText={confirmation?.confirmText ?? t('actions.confirm')}
        cancelText={t('actions.cancel')}
        onConfirm={() => {
          const chosen = confirmation;
          setConfirmation(null);
          chosen?.run();
        }}
        onCancel={() => setConfirmation(null)}
      />
      <PromptEditorDialog
        open={editing !== null}
        group={
          editing
            ? {
                key: editing.groupKey,
                episode: editing.partNum,
                title: groupTitle(editing, language),
                prompt: editing.promptText,
                systemPrompt: editing.systemPrompt,
                manual: editing.promptReferenceSelectionManual,
              }
            : null
        }
        source={editorSource}
        limits={section.selected ? editorLimitsOfModel(section.selected) : { maxImages: 0, maxVideos: 0, maxAudios: 0 }}
        hasPrevious={editingAt > 0}
        hasNext={editingAt >= 0 && editingAt < visible.length - 1}
        onPrevious={() => editingAt > 0 && void openEditor(visible[editingAt - 1])}
        onNext={() => editingAt >= 0 && editingAt < visible.length - 1 && void openEditor(visible[editingAt + 1])}
        restoreSource={() => (editing ? systemSource(editing) : Promise.resolve({ adopted: [], notAdopted: [], fixedImageCount: 0 }))}
        save={(input) => (editing ? savePrompt(editing, input) : Promise.resolve())}
        optimise={optimise}
        projectPath={projectPath}
        index={loaded?.context.index ?? { filesByDir: {} }}
        onPreview={(row) => void openReference(row)}
        onOpenFolder={(row) => void openReferenceFolder(row)}
        onClose={() => {
          setEditingId(null);
          setEditingSaved(null);
          setEditorPlan(null);
        }}
      />
      <EditGroupsDialog
        open={editorOpen}
        onOpenChange={setEditorOpen}
        episodes={groupedEpisodes}
        groups={groups.filter((group) => groupedEpisodes.includes(group.partNum))}
        scenes={loaded?.shots ?? []}
        onSave={(text) => grouping.saveEdited(groupedEpisodes, loaded?.shots ?? [], text)}
      />
      <GroupingBlockedDialog
        open={grouping.blocked !== null}
        onOpenChange={(open) => !open && grouping.dismissBlocked()}
        blocked={grouping.blocked?.blocked ?? []}
        runnable={grouping.blocked?.runnable ?? []}
        onContinue={grouping.continueBlocked}
      />
      {held && (
        <PreparationHost
          key={heldStamp}
          project={project}
          language={language}
          plan={held.plan}
          profile={profileId}
          refreshIndex={section.reload}
          synthesise={synthesise}
          onGenerate={resume}
          onClose={() => setHeld(null)}
        />
      )}
      <LegacyMigrationDialog
        files={migration.files}
        profileLabel={profileId}
        onMigrate={() => void migration.migrate()}
        onDecline={migration.decline}
      />
    </div>
  );
}

/** The section as the workspace hosts it. */
export function VideoClipsSection({ project, section, stamps }: SectionScreenProps<'storyboard-group-videos'>) {
  const models = useVideoClipModelOptions();
  return (
    <ClipSectionPage
      key={project.id}
      project={project}
      section={{ id: section.id, title: section.title }}
      stamps={stamps}
      models={models}
    />
  );
}
