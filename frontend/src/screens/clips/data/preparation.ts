import type { TextLanguage } from '../../assets';
import {
  buildGroupPromptView,
  checkGroupCapacity,
  groupingModeLabel,
  groupRoleFileLookup,
  groupTitle,
  isImageOnlyModel,
  modelTakesVideo,
  planGroupBoundaryAdjustment,
  planLocalReferenceVideos,
  referencesToSubmit,
  speakingShotCounts,
  type BoundaryGroup,
  type DurationReader,
  type EpisodeGroupState,
  type GroupDataStore,
  type GroupPromptOverride,
  type GroupPromptProject,
  type GroupPromptView,
  type GroupReferenceContext,
  type GroupShot,
  type LocalPlanGroup,
  type LocalPlanAffectedGroup,
  type LocalReferenceTask,
  type StoryboardGroupView,
  type SubmissionModel,
} from '../../groups';
import { dispatchArtifactUpdated, videoProfileLimits, type ArtifactUpdatedDetail, type VideoProfileId } from '../../workspace';
import { planImageLimit } from '../model/generationChecks';
import type { ClipGroupRecord } from '../model/groupRecords';
import { preparationPlan, type PreparationPlan } from '../model/preparation';
import type { RunGroup } from './generation';
import { saveAdjustments } from './saveAdjustments';

// The local preparation before a run: group boundaries moved until every target group's
// references can fit the model, the moved episodes saved as confirmed, and the character reference
// videos planned that bring the groups within the audio and image limits. The run hands the plan to
// the preparation dialog; the same planning serves the cards' reference plans.

/** A group of the section as the preparation reads it: its record with the prompt view. */
export type PreparedGroup = ClipGroupRecord<GroupPromptView> & RunGroup;

/** The model as the preparation needs it. */
export type PreparationModel = SubmissionModel;

/** Whether local reference videos are planned for the model: it takes video references and is not one of the image-only codes. */
export const plansLocalVideos = (model: PreparationModel) => !isImageOnlyModel(model) && modelTakesVideo(model);

/** Speaking shot counts looked up whatever the case of the role (the counts are kept lower-cased). */
class FoldedCounts extends Map<string, number> {
  override get(role: string) {
    return super.get(role.toLowerCase());
  }
}

export interface LocalPlanContext {
  context: GroupReferenceContext;
  shots: readonly GroupShot[];
  profile: VideoProfileId;
  language: TextLanguage;
  tailFrame: boolean;
  readDuration?: DurationReader;
  durationCache?: Map<string, Promise<number | null>>;
}

/**
 * The local reference videos for `groups`: each group's references to submit, its image limit the
 * profile's (one less after the first group of its episode among `episodeGroups` in tail-frame mode).
 */
export async function planGroupReferenceVideos(
  groups: readonly StoryboardGroupView[],
  episodeGroups: readonly Pick<StoryboardGroupView, 'partNum' | 'order'>[],
  input: LocalPlanContext,
): Promise<{ tasks: LocalReferenceTask[]; affectedGroups: LocalPlanAffectedGroup[] }> {
  if (groups.length === 0) return { tasks: [], affectedGroups: [] };
  const limits = videoProfileLimits(input.profile);
  const planned: LocalPlanGroup[] = groups.map((group) => ({
    group,
    title: groupTitle(group, input.language),
    references: referencesToSubmit(group, input.context, true),
    roles: groupRoleFileLookup(group, input.context),
  }));
  const counts = new FoldedCounts(speakingShotCounts(input.shots, input.context));
  const maxImageCounts = new Map(
    groups.map((group) => [group.id, planImageLimit(limits.maxImages, group, episodeGroups, input.tailFrame)]),
  );
  return planLocalReferenceVideos({
    groups: planned,
    speakingShotCounts: counts,
    maxImageCounts,
    profile: input.profile,
    readDuration: input.readDuration,
    durationCache: input.durationCache,
    language: input.language,
  });
}

export interface PrepareInput<G extends PreparedGroup> extends LocalPlanContext {
  project: GroupPromptProject;
  projectId: string;
  store: GroupDataStore;
  model: PreparationModel;
  /** Every group of the section (confirmed episodes), and the episodes' states for the profile. */
  allGroups: readonly G[];
  states: Readonly<Record<number, EpisodeGroupState>>;
  /** A section group made of a regrouped record (its title and missing references added). */
  toRunGroup(record: ClipGroupRecord<GroupPromptView>): G;
  announce?: (detail: ArtifactUpdatedDetail) => void;
  now?: () => number;
}

/**
 * The preparation of a run's targets: the automatic group adjustments (saved, then the targets
 * taken again from the regrouped episodes), and the plan of local reference videos when the model
 * takes video references. Answers the plan for the dialog and, after adjustments, the new targets.
 */
export async function prepareTargets<G extends PreparedGroup>(
  input: PrepareInput<G>,
  targets: readonly G[],
): Promise<{ plan: PreparationPlan; regrouped?: G[] }> {
  const { context, language } = input;
  const takesVideo = plansLocalVideos(input.model);
  const byShots = new Map<string, StoryboardGroupView>(input.allGroups.map((group) => [group.sceneIds.join('\n'), group]));
  const shotOf = new Map(input.shots.map((shot) => [shot.sceneId, shot]));
  const scenesOf = (ids: readonly string[]) => ids.flatMap((id) => shotOf.get(id) ?? []);

  // A group as the capacity check and the override need it: the section's own, else a new view.
  const views = new Map<string, StoryboardGroupView>();
  const viewOf = (group: BoundaryGroup): StoryboardGroupView => {
    const key = group.sceneIds.join('\n');
    const known = byShots.get(key) ?? views.get(key);
    if (known) return known;
    const view = buildGroupPromptView(input.project, { ...group, scenes: scenesOf(group.sceneIds) }, null, context, language);
    views.set(key, view);
    return view;
  };

  const adjusted = planGroupBoundaryAdjustment({
    groups: input.allGroups,
    shots: input.shots,
    targetGroupIds: targets.map((group) => group.id),
    tailFrameMode: input.tailFrame,
    fitsLimits: (group, maxImageCount) => {
      const view = viewOf(group);
      const references = referencesToSubmit(view, context, takesVideo);
      return checkGroupCapacity(view, references, groupRoleFileLookup(view, context), maxImageCount, input.profile).feasible;
    },
    profile: input.profile,
    language,
    titleOf: (group) => groupTitle({ ...group, scenes: scenesOf(group.sceneIds) }, language),
    systemPromptOf: (group) => viewOf(group).systemPrompt,
  });

  let current: readonly G[] = targets;
  let allAfter: readonly Pick<G, 'partNum' | 'order'>[] = input.allGroups;
  let regrouped: G[] | undefined;
  if (adjusted.adjustments.length > 0) {
    const parts = new Set(adjusted.adjustments.map((adjustment) => adjustment.partNum));
    const overrideOf = (group: BoundaryGroup): GroupPromptOverride & { systemPrompt: string } => {
      const view = viewOf(group);
      const own = byShots.get(group.sceneIds.join('\n'));
      return {
        systemPrompt: view.systemPrompt,
        prompt: own ? own.rewrittenPrompt : '',
        referenceAssetInfos: own ? own.promptReferenceAssetInfos : view.systemReferenceAssetInfos,
        referenceSelectionManual: own ? own.promptReferenceSelectionManual : false,
        referenceSelectionTouched: false,
        updatedAt: 0,
      };
    };
    const moved = adjusted.groups.filter((group) => parts.has(group.partNum));
    const keyOf = (group: { partNum: number; groupKey: string }) => `${group.partNum}:${group.groupKey}`;
    const overrides = new Map(moved.map((group) => [keyOf(group), overrideOf(group)]));
    const changed = await saveAdjustments({
      store: input.store,
      projectId: input.projectId,
      profile: input.profile,
      payloadsByPart: adjusted.payloadsByPart,
      states: input.states,
      groups: moved.map((group) => ({ partNum: group.partNum, groupKey: group.groupKey, prompt: overrides.get(keyOf(group))!.prompt })),
      referencesOf: (group) => {
        const override = overrides.get(keyOf(group));
        return {
          systemPrompt: override?.systemPrompt ?? '',
          references: override?.referenceAssetInfos ?? [],
          manual: override?.referenceSelectionManual ?? false,
        };
      },
      now: input.now,
    });
    (input.announce ?? dispatchArtifactUpdated)({ projectId: input.projectId, artifact: 'video-groups', changedFiles: changed });

    const byId = new Map(input.allGroups.map((group) => [group.id, group]));
    const rebuilt = adjusted.groups.map((group): G => {
      if (!parts.has(group.partNum)) return byId.get(group.id)!;
      const own = byShots.get(group.sceneIds.join('\n')) as G | undefined;
      const override = overrides.get(keyOf(group))!;
      const prompt = override.prompt.trim() || override.systemPrompt;
      const stored = {
        id: group.id,
        groupKey: group.groupKey,
        order: group.order,
        partNum: group.partNum,
        sceneIds: [...group.sceneIds],
        reason: adjusted.payloadsByPart[group.partNum]?.[group.groupKey]?.reason ?? group.reason,
        prompt: '',
      };
      const base = { ...stored, scenes: scenesOf(group.sceneIds) };
      const view = buildGroupPromptView(input.project, base, { ...override, prompt }, context, language);
      const state = input.states[group.partNum];
      return input.toRunGroup({
        ...base,
        ...view,
        directorNote: own?.directorNote ?? '',
        groupModeLabel: state?.confirmedMode || state?.currentMode || groupingModeLabel('ai', input.profile),
        videoFailureMessage: own && own.id === group.id ? own.videoFailureMessage : '',
      });
    });
    const targetShots = new Set(targets.flatMap((group) => group.sceneIds));
    regrouped = rebuilt.filter((group) => group.scenes.length > 0 && group.sceneIds.some((id) => targetShots.has(id)));
    current = regrouped;
    allAfter = rebuilt;
  }

  const local =
    takesVideo && current.length > 0 ? await planGroupReferenceVideos(current, allAfter, input) : { tasks: [], affectedGroups: [] };
  const adjustments = adjusted.adjustments.map(({ partNum, summary, affectedSceneIds }) => ({ partNum, summary, affectedSceneIds }));
  return { plan: preparationPlan(local, adjustments), ...(regrouped ? { regrouped } : {}) };
}
