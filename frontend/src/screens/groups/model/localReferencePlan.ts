import { fileSafeName, naturalChineseCompare } from '../../../lib/names';
import { episodeTag } from '../../../lib/shotIds';
import { videoProfileLimits } from '../../workspace';
import { cachedDuration, type DurationReader } from './fitReferences';
import {
  DURATION_TOLERANCE_SECONDS,
  isWardrobeReference,
  LOCAL_REFERENCE_VIDEO_SECONDS,
  ReferenceAssetLimitError,
  roleOfReference,
  type ReferenceAssetInfo,
} from './referenceInfo';
import type { TextLanguage } from '../../assets';
import { parseWardrobeName } from './groupShots';
import { groupsText } from './language';
import { mediaCounts, propBoardSavings, replaceRoleByVideo, visualOfRole, type PlanGroupRefs, type RoleFileLookup } from './referencePlan';
import { sha1HexSync } from '../../../lib/sha1';

// Planning the short character reference videos the studio makes itself when groups exceed the
// audio or image limits: existing reference videos first, then new ones, each chosen for the most
// speaking shots and the most groups it helps.

export interface LocalReferenceTask {
  id: string;
  kind: 'character' | 'wardrobe';
  roleName: string;
  displayName: string;
  imagePath: string;
  audioPath: string;
  outputRelativePath: string;
  thumbnailRelativePath: string;
  affectedGroupIds: string[];
  affectedGroupLabels: string[];
  speakingSceneCount: number;
  status: 'pending';
  errorMessage: string;
}

export interface LocalPlanAffectedGroup {
  groupId: string;
  label: string;
  originalAudioCount: number;
  finalAudioCount: number;
  originalImageCount: number;
  finalImageCount: number;
  maxImageCount: number;
  taskIds: string[];
}

/** One group as the plan sees it: its references to submit and what its roles have on disk. */
export interface LocalPlanGroup {
  group: PlanGroupRefs;
  title: string;
  references: readonly ReferenceAssetInfo[];
  roles: RoleFileLookup;
}

export interface LocalPlanInput {
  groups: readonly LocalPlanGroup[];
  /** Speaking shots per role over all shots. */
  speakingShotCounts: ReadonlyMap<string, number>;
  /** Maximum image count per group id; the profile's when not given. */
  maxImageCounts?: ReadonlyMap<string, number>;
  profile: unknown;
  readDuration?: DurationReader;
  durationCache?: Map<string, Promise<number | null>>;
  /** The language of the messages (Chinese unless told). */
  language?: TextLanguage;
}

interface Working {
  source: LocalPlanGroup;
  list: ReferenceAssetInfo[];
  maxImages: number;
  videoSeconds: number;
  originalAudios: number;
  originalImages: number;
  taskIds: string[];
}

/** Where a locally made reference video and its thumbnail go. */
export function localVideoPaths(role: string, visual: ReferenceAssetInfo | null) {
  const wardrobe = visual && isWardrobeReference(visual) ? parseWardrobeName(visual.name) : null;
  if (wardrobe) {
    const folder = `assets/wardrobe/${episodeTag(wardrobe.partNum)}/videos`;
    const stem = fileSafeName(visual?.name);
    return { kind: 'wardrobe' as const, wardrobe, output: `${folder}/${stem}.mp4`, thumbnail: `${folder}/thumbnails/${stem}.jpg` };
  }
  const stem = fileSafeName(role);
  return {
    kind: 'character' as const,
    wardrobe: null,
    output: `assets/characters/videos/${stem}.mp4`,
    thumbnail: `assets/characters/videos/thumbnails/${stem}.jpg`,
  };
}

const rolesWith = (list: readonly ReferenceAssetInfo[], test: (reference: ReferenceAssetInfo) => boolean) => {
  const roles: string[] = [];
  for (const reference of list) {
    const role = test(reference) ? roleOfReference(reference) : '';
    if (role && !roles.includes(role)) roles.push(role);
  }
  return roles;
};

/** Plans the reference videos that bring every group within the audio and image limits. */
export async function planLocalReferenceVideos(
  input: LocalPlanInput,
): Promise<{ tasks: LocalReferenceTask[]; affectedGroups: LocalPlanAffectedGroup[] }> {
  const language = input.language ?? 'zh';
  const limits = videoProfileLimits(input.profile);
  const maxSeconds = limits.maxTotalVideoSeconds + DURATION_TOLERANCE_SECONDS;
  const durationOptions = {
    readDuration: input.readDuration,
    durationCache: input.durationCache ?? new Map<string, Promise<number | null>>(),
  };
  const speakingShots = (role: string) => input.speakingShotCounts.get(role) ?? 0;

  const working: Working[] = [];
  for (const source of input.groups) {
    const list = [...source.references];
    let videoSeconds = 0;
    for (const reference of list) {
      if (reference.media_type === 'video') videoSeconds += (await cachedDuration(reference.path, durationOptions)) ?? Infinity;
    }
    const counts = mediaCounts(list);
    working.push({
      source,
      list,
      maxImages: input.maxImageCounts?.get(source.group.id) ?? limits.maxImages,
      videoSeconds,
      originalAudios: counts.audios,
      originalImages: counts.images,
      taskIds: [],
    });
  }
  const audioOver = (group: Working) => mediaCounts(group.list).audios > limits.maxAudios;
  const imagesOver = (group: Working) =>
    mediaCounts(group.list).images - propBoardSavings(group.source.group, group.list) > group.maxImages;
  const isOver = (group: Working) => audioOver(group) || imagesOver(group);
  const belowVideoMax = (group: Working) => mediaCounts(group.list).videos < limits.maxVideos;
  const candidateRoles = (group: Working) =>
    audioOver(group)
      ? rolesWith(group.list, (reference) => reference.media_type === 'audio').filter((role) => group.source.roles.speakingRoles.has(role))
      : rolesWith(group.list, (reference) => reference.kind === 'character' && reference.media_type === 'image');
  const visualOf = (group: Working, role: string) => visualOfRole(group.list, role);

  const overGroups = working.filter(isOver);
  if (overGroups.length === 0) return { tasks: [], affectedGroups: [] };

  for (const group of overGroups) {
    while (isOver(group) && belowVideoMax(group)) {
      const options: { role: string; visual: ReferenceAssetInfo | null; video: string; seconds: number }[] = [];
      for (const role of candidateRoles(group)) {
        const visual = visualOf(group, role);
        if (!visual && !group.source.roles.characterImageOf(role)) continue;
        const video = group.source.roles.referenceVideoOf(role, visual);
        if (!video) continue;
        const seconds = await cachedDuration(video, durationOptions);
        if (seconds === null || group.videoSeconds + seconds > maxSeconds) continue;
        options.push({ role, visual, video, seconds });
      }
      options.sort(
        (a, b) => speakingShots(b.role) - speakingShots(a.role) || a.seconds - b.seconds || naturalChineseCompare(a.role, b.role),
      );
      const chosen = options[0];
      if (!chosen) break;
      group.list = replaceRoleByVideo(group.list, chosen.role, chosen.video, chosen.visual);
      group.videoSeconds += chosen.seconds;
    }
  }

  const tasks: LocalReferenceTask[] = [];
  for (;;) {
    const stillOver = working.filter(isOver);
    if (stillOver.length === 0) break;
    const candidates = new Map<string, { task: LocalReferenceTask; groups: Working[] }>();
    for (const group of stillOver) {
      if (!belowVideoMax(group) || group.videoSeconds + LOCAL_REFERENCE_VIDEO_SECONDS > maxSeconds) continue;
      for (const role of candidateRoles(group)) {
        const visual = visualOf(group, role);
        const imagePath = visual?.path ?? group.source.roles.characterImageOf(role);
        const audioPath =
          group.list.find((reference) => reference.media_type === 'audio' && roleOfReference(reference) === role)?.path ??
          group.source.roles.voiceFileOf(role);
        if (!imagePath || !audioPath) continue;
        if (visual && isWardrobeReference(visual) && !parseWardrobeName(visual.name)) continue;
        const paths = localVideoPaths(role, visual);
        const key = `${paths.kind}:${paths.output.toLowerCase()}`;
        const held = candidates.get(key);
        if (held) {
          if (!held.groups.includes(group)) held.groups.push(group);
          continue;
        }
        const displayName = paths.wardrobe ? `${role} · ${paths.wardrobe.fromSc}–${paths.wardrobe.toSc}` : role;
        const task: LocalReferenceTask = {
          id: `local-reference-${sha1HexSync(key).slice(0, 12)}`,
          kind: paths.kind,
          roleName: role,
          displayName,
          imagePath,
          audioPath,
          outputRelativePath: paths.output,
          thumbnailRelativePath: paths.thumbnail,
          affectedGroupIds: [],
          affectedGroupLabels: [],
          speakingSceneCount: speakingShots(role),
          status: 'pending',
          errorMessage: '',
        };
        candidates.set(key, { task, groups: [group] });
      }
    }
    const ranked = [...candidates.values()].sort(
      (a, b) =>
        b.task.speakingSceneCount - a.task.speakingSceneCount ||
        b.groups.length - a.groups.length ||
        naturalChineseCompare(a.task.displayName, b.task.displayName),
    );
    const chosen = ranked[0];
    if (!chosen) {
      const first = stillOver[0];
      const title = first?.source.title || groupsText(language, 'plan.currentGroup');
      throw new ReferenceAssetLimitError(groupsText(language, 'plan.noLocalSynthesis', { title }), first?.list ?? []);
    }
    const { task } = chosen;
    for (const group of chosen.groups) {
      group.list = replaceRoleByVideo(group.list, task.roleName, task.outputRelativePath, visualOf(group, task.roleName));
      group.videoSeconds += LOCAL_REFERENCE_VIDEO_SECONDS;
      group.taskIds.push(task.id);
      task.affectedGroupIds.push(group.source.group.id);
      task.affectedGroupLabels.push(group.source.title);
    }
    tasks.push(task);
  }

  const affectedGroups = working
    .filter((group) => group.taskIds.length > 0)
    .map((group) => {
      const counts = mediaCounts(group.list);
      return {
        groupId: group.source.group.id,
        label: group.source.title,
        originalAudioCount: group.originalAudios,
        finalAudioCount: counts.audios,
        originalImageCount: group.originalImages,
        finalImageCount: counts.images - propBoardSavings(group.source.group, group.list),
        maxImageCount: group.maxImages,
        taskIds: group.taskIds,
      };
    });
  return { tasks, affectedGroups };
}
