import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import {
  createGroupRunCaches,
  loadAssetFileIndex,
  planGroupReferencesForDisplay,
  projectBoardMerger,
  projectDurationReader,
  synthesiseLocalReferenceVideo,
  referenceIdentity,
  type AssetFileIndex,
  type AssetIndexStore,
  type GroupPromptProject,
  type GroupReferenceContext,
  type GroupShot,
  type LocalReferenceTask,
  type ReferenceDisplayItem,
  type StoryboardGroupView,
} from '../../groups';
import { DEFAULT_VIDEO_PROFILE, type VideoClipModelOption, type VideoProfileId } from '../../workspace';
import { errorText } from '../../../lib/errorText';
import { planGroupReferenceVideos, plansLocalVideos } from '../data/preparation';
import { clipsText } from '../model/language';
import type { CardReferencePlan } from '../cards/cardTypes';
import { referenceTileData, voicePreviewPathOf } from '../model/referenceTiles';
import { systemEditorSourceForDisplay } from '../prompt/data/editorPlan';
import { editorSourceOfPlan, type EditorReferenceSource } from '../prompt/model/promptEditor';
import { loadLastFrameIndex, type IndexStore } from '../data/indexes';
import { createLatestRequest } from '../../../lib/latestRequest';
import type { LastFrameIndexMap } from '../model/indexes';

// The reference plan of every group the list shows: what its clip would be sent with, worked out
// again whenever the shown groups, the model, the asset index or the tail-frame mode change. Each
// group starts from its prompt references as a provisional plan; only the newest computation
// applies, and a group's failure stays on its card. Before the plans, the character reference
// videos the shown groups need are made here (one at a time, a failed one not tried again while
// the section lives) and added to the asset file index, so the cards show what will be sent.

/** A card's plan, with the references the prompt editor opens with. */
export type ShownPlan = CardReferencePlan & { source: EditorReferenceSource };

export interface UsePlansInput {
  project: GroupPromptProject & Pick<Project, 'id'>;
  store: IndexStore & AssetIndexStore;
  language: TextLanguage;
  /** The groups shown, and all groups of their episodes (for the previous group's last frame). */
  shown: readonly StoryboardGroupView[];
  episodeGroups: readonly StoryboardGroupView[];
  context: GroupReferenceContext | null;
  model: VideoClipModelOption | null;
  tailFrame: boolean;
  /** Bumped when the groups were loaded again (their asset index may have changed). */
  loadStamp: unknown;
  /** Every shot of the project (who speaks how often) and the profile in effect. */
  shots?: readonly GroupShot[];
  profile?: VideoProfileId;
  /** Makes one local reference video; the project's synthesis unless given. */
  synthesise?: (task: LocalReferenceTask) => Promise<unknown>;
}

/** A local reference video that could not be made: its message, kept while the section lives. */
type SynthesisFailures = Map<string, string>;

const listed = (index: AssetFileIndex, path: string) => {
  const at = path.lastIndexOf('/');
  return (index.filesByDir[path.slice(0, at)] ?? []).includes(path.slice(at + 1));
};

/** The index with the files of `paths` (project-relative) added to their folders. */
function withFiles(index: AssetFileIndex, paths: readonly string[]): AssetFileIndex {
  const filesByDir: Record<string, readonly string[]> = { ...index.filesByDir };
  for (const path of paths) {
    const at = path.lastIndexOf('/');
    const dir = path.slice(0, at);
    const name = path.slice(at + 1);
    const names = filesByDir[dir] ?? [];
    if (!names.includes(name)) filesByDir[dir] = [...names, name];
  }
  return { filesByDir };
}

/** The tiles of display references, keyed by side, place and identity. */
const tilesOf = (projectPath: string, index: AssetFileIndex, side: string, items: readonly ReferenceDisplayItem[]) =>
  items.map((reference, n) =>
    referenceTileData(
      projectPath,
      { ...reference, voicePreviewPath: voicePreviewPathOf(reference, index) },
      index,
      `${side}:${n}:${reference.kind}:${reference.mediaType}:${reference.name}`,
    ),
  );

const NO_FILES: AssetFileIndex = { filesByDir: {} };
const NO_SHOTS: readonly GroupShot[] = [];

const provisional = (group: StoryboardGroupView, projectPath: string, index: AssetFileIndex): ShownPlan => ({
  status: 'loading',
  adopted: tilesOf(projectPath, index, 'a', group.promptReferenceAssets),
  unadopted: [],
  errorMessage: '',
  source: { adopted: group.promptReferenceAssetInfos, notAdopted: [], fixedImageCount: 0 },
});

/** The group before `group` in its episode, if any. */
function previousGroup(groups: readonly StoryboardGroupView[], group: StoryboardGroupView): StoryboardGroupView | null {
  const earlier = groups.filter((entry) => entry.partNum === group.partNum && entry.order < group.order).sort((a, b) => b.order - a.order);
  return earlier[0] ?? null;
}

function tailFrameOptions(index: LastFrameIndexMap, groups: readonly StoryboardGroupView[], group: StoryboardGroupView) {
  const previous = previousGroup(groups, group);
  if (!previous) return {};
  const entry = index[previous.id];
  if (entry?.localPath) return { previousTailFramePath: entry.localPath };
  if (entry?.lastFrameUrl) return { previousTailFrameUrl: entry.lastFrameUrl };
  return { reserveTailFrameSlot: true };
}

export interface Plans {
  plans: Record<string, ShownPlan>;
  planning: boolean;
  /** The plan of a group's system references without a manual choice, the tail-frame slot as the card's. */
  systemSource(group: StoryboardGroupView): Promise<EditorReferenceSource>;
  /**
   * The current plan of any group, shown or not (the prompt editor steps across episodes), with
   * the tail-frame slot of its place among `episodeGroups`; null without a model or context.
   */
  planSource(group: StoryboardGroupView, episodeGroups: readonly StoryboardGroupView[]): Promise<EditorReferenceSource | null>;
}

/**
 * What the editor opens with before a group's plan is known: its prompt references enabled, its
 * other system references as candidates, and the tail-frame slot when the group follows another
 * of its episode in tail-frame mode.
 */
export function provisionalEditorSource(
  group: StoryboardGroupView,
  episodeGroups: readonly StoryboardGroupView[],
  tailFrame: boolean,
): EditorReferenceSource {
  const adopted = group.promptReferenceAssetInfos;
  const taken = new Set(adopted.map(referenceIdentity));
  const notAdopted = group.systemReferenceAssetInfos.filter((reference) => !taken.has(referenceIdentity(reference)));
  const follows = tailFrame && previousGroup(episodeGroups, group) !== null;
  return { adopted, notAdopted, fixedImageCount: follows ? 1 : 0 };
}

export function usePlans(input: UsePlansInput): Plans {
  const { project, store, language, shown, episodeGroups, model, tailFrame, loadStamp } = input;
  const { shots = NO_SHOTS, profile = DEFAULT_VIDEO_PROFILE, synthesise } = input;
  // The loaded context, with the files made here added to its index until the next load.
  const [registered, setRegistered] = useState<{ of: GroupReferenceContext; index: AssetFileIndex } | null>(null);
  const context = useMemo(
    () => (input.context && registered?.of === input.context ? { ...input.context, index: registered.index } : input.context),
    [input.context, registered],
  );
  const failures = useRef<SynthesisFailures>(new Map());
  // One synthesis at a time, whichever computation asks.
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  const [plans, setPlans] = useState<Record<string, ShownPlan>>({});
  const [planning, setPlanning] = useState(false);
  const latest = useRef(createLatestRequest());
  const shownKey = shown.map((group) => group.id).join('|');
  // The groups as of the key: a reload that keeps the same groups replans through `loadStamp`.
  const current = useRef({ shown, episodeGroups });
  current.current = { shown, episodeGroups };

  const projectDir = project.projectPath ?? '';
  const [caches] = useState(createGroupRunCaches);
  const readDuration = useMemo(() => projectDurationReader(projectDir), [projectDir]);
  // Prop boards are merged for the cards as for the run, so a card shows the board it will send.
  const mergeBoard = useMemo(() => projectBoardMerger(projectDir, language), [projectDir, language]);

  // What every plan of the section is made with; the tail-frame slot comes from the index of last
  // frames, read once per computation. One that cannot be read plans nothing (a board could be
  // made for a slot it only seemed to leave free): the cards show why, the editor's request rejects.
  const readLastFrames = useCallback(
    async (): Promise<LastFrameIndexMap> => (tailFrame ? await loadLastFrameIndex(store, project.id, projectDir) : {}),
    [tailFrame, store, project.id, projectDir],
  );
  // Boards and reference videos are files made in the project: they are made only while the loaded
  // context read everything, since a folder it could not list would look as if the file were not there.
  const readable = (context?.unreadable ?? []).length === 0;
  const planOptions = useCallback(
    (lastFrames: LastFrameIndexMap, groups: readonly StoryboardGroupView[], group: StoryboardGroupView) => ({
      makeBoardsReal: readable,
      mergeBoard,
      readDuration,
      durationCache: caches.durationCache,
      boardCache: caches.boardCache,
      projectDir,
      ...(tailFrame ? tailFrameOptions(lastFrames, groups, group) : {}),
    }),
    [mergeBoard, readDuration, caches, projectDir, tailFrame, readable],
  );

  /**
   * Plans the local reference videos of the shown groups whose references were not chosen by hand
   * and makes those not failed before: the files made, and the failure text of each group a failed
   * video serves.
   */
  const localVideos = useCallback(
    async (groups: readonly StoryboardGroupView[], all: readonly StoryboardGroupView[], ctx: GroupReferenceContext) => {
      const made: string[] = [];
      const failed = new Map<string, string>();
      // What is made is decided from the asset folders as they are now: a folder that cannot be
      // listed makes nothing and its error shows on the groups.
      let now: GroupReferenceContext;
      try {
        now = { ...ctx, index: await loadAssetFileIndex(store, project.id) };
      } catch (error) {
        const text = clipsText(language, 'plans.localVideoFailed', { error: errorText(error) });
        groups.forEach((group) => failed.set(group.id, text));
        // eslint-disable-next-line quorvel/no-failure-as-value -- told: every shown group's card carries the listing's error through `failed`, and nothing is made
        return { made, failed };
      }
      let tasks: LocalReferenceTask[];
      const eligible = groups.filter((group) => !group.promptReferenceSelectionManual);
      try {
        const planInput = { context: now, shots, profile, language, tailFrame, readDuration, durationCache: caches.durationCache };
        tasks = (await planGroupReferenceVideos(eligible, all, planInput)).tasks;
      } catch (error) {
        // Nothing is made; the groups it was planned for show why on their cards.
        const text = clipsText(language, 'plans.localVideoFailed', { error: errorText(error) });
        eligible.forEach((group) => failed.set(group.id, text));
        // eslint-disable-next-line quorvel/no-failure-as-value -- told: every group the plan was for carries its error through `failed`, and nothing is made
        return { made, failed };
      }
      const missingFolder = clipsText(language, 'plans.missingProjectFolder');
      const make = synthesise ?? ((task: LocalReferenceTask) => synthesiseLocalReferenceVideo(project, task, missingFolder, language));
      for (const task of tasks) {
        if (!failures.current.has(task.id)) {
          const run = queue.current.then(() => make(task));
          // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: the queue only orders the syntheses; this one's failure is caught below and shown on its groups
          queue.current = run.catch(() => undefined);
          try {
            await run;
            // A video already in the index was made before: no new computation for it.
            if (!listed(now.index, task.outputRelativePath)) made.push(task.outputRelativePath, task.thumbnailRelativePath);
          } catch (error) {
            failures.current.set(task.id, errorText(error));
          }
        }
        const message = failures.current.get(task.id);
        if (message !== undefined) {
          const text = clipsText(language, 'plans.localVideoFailed', { error: message });
          task.affectedGroupIds.forEach((id) => failed.set(id, text));
        }
      }
      return { made, failed };
    },
    [shots, profile, language, tailFrame, readDuration, caches, synthesise, project, store],
  );

  useEffect(() => {
    const request = latest.current.begin();
    const { shown: groups, episodeGroups: all } = current.current;
    const index = context?.index ?? NO_FILES;
    setPlans(Object.fromEntries(groups.map((group) => [group.id, provisional(group, projectDir, index)])));
    if (!context || !model || groups.length === 0) {
      setPlanning(false);
      return;
    }
    setPlanning(true);
    // Every shown card carries `error` and nothing is planned.
    const failAll = (error: unknown) => {
      if (!request.isLatest()) return;
      const errorMessage = clipsText(language, 'plans.filesUnreadable', { error: errorText(error) });
      setPlans(
        Object.fromEntries(groups.map((group) => [group.id, { ...provisional(group, projectDir, index), status: 'error', errorMessage }])),
      );
      setPlanning(false);
    };
    void (async () => {
      let lastFrames: LastFrameIndexMap;
      try {
        lastFrames = await readLastFrames();
      } catch (error) {
        failAll(error);
        // eslint-disable-next-line quorvel/no-failure-as-value -- told: every shown card carries the error (failAll), and nothing is planned or made
        return;
      }
      const failedGroups = new Map<string, string>();
      if (plansLocalVideos(model) && (context.unreadable ?? []).length === 0) {
        const loaded = input.context;
        const local = await localVideos(groups, all, context);
        if (!request.isLatest()) return;
        if (local.made.length > 0 && loaded) {
          // The next computation runs with the new files in the index, listed now. A listing that
          // fails plans nothing from the index the section loaded (boards would be made from it):
          // every shown card carries the listing's error.
          let fresh: AssetFileIndex;
          try {
            fresh = await loadAssetFileIndex(store, project.id);
          } catch (error) {
            failAll(error);
            // eslint-disable-next-line quorvel/no-failure-as-value -- told: every shown card carries the listing's error (failAll), and nothing is planned from the index the section loaded
            return;
          }
          if (request.isLatest()) setRegistered({ of: loaded, index: withFiles(fresh, local.made) });
          return;
        }
        local.failed.forEach((message, groupId) => failedGroups.set(groupId, message));
      }
      await Promise.all(
        groups.map(async (group) => {
          let plan: ShownPlan;
          try {
            const display = await planGroupReferencesForDisplay(project, group, model, context, {
              ...planOptions(lastFrames, all, group),
              language,
            });
            plan = {
              status: display.errorMessage ? 'error' : 'ready',
              adopted: tilesOf(projectDir, index, 'a', display.adoptedReferenceAssets),
              unadopted: tilesOf(projectDir, index, 'u', display.unadoptedReferenceAssets),
              errorMessage: display.errorMessage,
              source: editorSourceOfPlan(display),
            };
          } catch (error) {
            plan = {
              ...provisional(group, projectDir, index),
              status: 'error',
              errorMessage: error instanceof Error ? error.message : String(error),
            };
          }
          const failure = failedGroups.get(group.id);
          if (failure) plan = { ...plan, status: 'error', errorMessage: failure };
          if (request.isLatest()) setPlans((currentPlans) => ({ ...currentPlans, [group.id]: plan }));
        }),
      );
      if (request.isLatest()) setPlanning(false);
    })();
  }, [
    shownKey,
    context,
    model,
    tailFrame,
    loadStamp,
    store,
    project,
    projectDir,
    language,
    readDuration,
    caches,
    mergeBoard,
    localVideos,
    input.context,
    readLastFrames,
    planOptions,
  ]);

  useEffect(() => {
    const requests = latest.current;
    return () => requests.cancel();
  }, []);

  const systemSource = useCallback(
    async (group: StoryboardGroupView): Promise<EditorReferenceSource> => {
      if (!context || !model) return { adopted: group.systemReferenceAssetInfos, notAdopted: [], fixedImageCount: 0 };
      const lastFrames = await readLastFrames();
      const options = planOptions(lastFrames, current.current.episodeGroups, group);
      const { source } = await systemEditorSourceForDisplay(project, group, model, context, options, language);
      return source;
    },
    [context, model, project, language, readLastFrames, planOptions],
  );

  const planSource = useCallback(
    async (group: StoryboardGroupView, groups: readonly StoryboardGroupView[]): Promise<EditorReferenceSource | null> => {
      if (!context || !model) return null;
      const lastFrames = await readLastFrames();
      const display = await planGroupReferencesForDisplay(project, group, model, context, {
        ...planOptions(lastFrames, groups, group),
        language,
      });
      return editorSourceOfPlan(display);
    },
    [context, model, project, language, readLastFrames, planOptions],
  );

  return { plans, planning, systemSource, planSource };
}
