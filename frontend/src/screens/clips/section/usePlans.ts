import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import {
  createGroupRunCaches,
  planGroupReferencesForDisplay,
  projectDurationReader,
  type AssetFileIndex,
  type GroupPromptProject,
  type GroupReferenceContext,
  type ReferenceDisplayItem,
  type StoryboardGroupView,
} from '../../groups';
import type { VideoClipModelOption } from '../../workspace';
import type { CardReferencePlan } from '../cards/cardTypes';
import { referenceTileData } from '../model/referenceTiles';
import { systemEditorSource } from '../prompt/data/editorPlan';
import { editorSourceOfPlan, type EditorReferenceSource } from '../prompt/model/promptEditor';
import { loadLastFrameIndex, type IndexStore } from '../data/indexes';
import { createLatestRequest } from '../model/latestRequest';
import type { LastFrameIndexMap } from '../model/indexes';

// The reference plan of every group the list shows: what its clip would be sent with, worked out
// again whenever the shown groups, the model, the asset index or the tail-frame mode change. Each
// group starts from its prompt references as a provisional plan; only the newest computation
// applies, and a group's failure stays on its card.

/** A card's plan, with the references the prompt editor opens with. */
export type ShownPlan = CardReferencePlan & { source: EditorReferenceSource };

export interface UsePlansInput {
  project: GroupPromptProject & Pick<Project, 'id'>;
  store: IndexStore;
  language: TextLanguage;
  /** The groups shown, and all groups of their episodes (for the previous group's last frame). */
  shown: readonly StoryboardGroupView[];
  episodeGroups: readonly StoryboardGroupView[];
  context: GroupReferenceContext | null;
  model: VideoClipModelOption | null;
  tailFrame: boolean;
  /** Bumped when the groups were loaded again (their asset index may have changed). */
  loadStamp: unknown;
}

/** The tiles of display references, keyed by side, place and identity. */
const tilesOf = (projectPath: string, index: AssetFileIndex, side: string, items: readonly ReferenceDisplayItem[]) =>
  items.map((reference, n) =>
    referenceTileData(
      projectPath,
      { ...reference, voicePreviewPath: reference.voiceSource },
      index,
      `${side}:${n}:${reference.kind}:${reference.mediaType}:${reference.name}`,
    ),
  );

const NO_FILES: AssetFileIndex = { filesByDir: {} };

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
}

export function usePlans(input: UsePlansInput): Plans {
  const { project, store, language, shown, episodeGroups, context, model, tailFrame, loadStamp } = input;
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
    void (async () => {
      const lastFrames = tailFrame ? await loadLastFrameIndex(store, project.id, projectDir).catch(() => ({})) : {};
      await Promise.all(
        groups.map(async (group) => {
          let plan: ShownPlan;
          try {
            const display = await planGroupReferencesForDisplay(project, group, model, context, {
              makeBoardsReal: false,
              readDuration,
              durationCache: caches.durationCache,
              boardCache: caches.boardCache,
              projectDir,
              language,
              ...(tailFrame ? tailFrameOptions(lastFrames, all, group) : {}),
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
          if (request.isLatest()) setPlans((currentPlans) => ({ ...currentPlans, [group.id]: plan }));
        }),
      );
      if (request.isLatest()) setPlanning(false);
    })();
  }, [shownKey, context, model, tailFrame, loadStamp, store, project, projectDir, language, readDuration, caches]);

  useEffect(() => {
    const requests = latest.current;
    return () => requests.cancel();
  }, []);

  const systemSource = useCallback(
    async (group: StoryboardGroupView): Promise<EditorReferenceSource> => {
      if (!context || !model) return { adopted: group.systemReferenceAssetInfos, notAdopted: [], fixedImageCount: 0 };
      const lastFrames = tailFrame ? await loadLastFrameIndex(store, project.id, projectDir).catch(() => ({})) : {};
      const { source } = await systemEditorSource(
        project,
        group,
        model,
        context,
        {
          makeBoardsReal: false,
          readDuration,
          durationCache: caches.durationCache,
          boardCache: caches.boardCache,
          projectDir,
          ...(tailFrame ? tailFrameOptions(lastFrames, current.current.episodeGroups, group) : {}),
        },
        language,
      );
      return source;
    },
    [context, model, tailFrame, store, project, projectDir, readDuration, caches, language],
  );

  return { plans, planning, systemSource };
}
