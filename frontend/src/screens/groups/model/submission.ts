import { absoluteInProject, isWebUrl, recordPath } from '../../../lib/recordPaths';
import { episodeTag } from '../../../lib/shotIds';
import type { TextLanguage } from '../../assets';
import { autoWhitelistByDefault, profileOfTaskCode, videoProfileLimits, type VideoClipModelOption } from '../../workspace';
import { fileExistsInIndex, findAssetFile } from './assetIndex';
import { fitGroupReferences, type FitOptions } from './fitReferences';
import { parseWardrobeName, wardrobeSpanName } from './groupShots';
import { groupsText } from './language';
import { normalisePromptText, replaceReferenceLine, tailFrameInstruction } from './prompt';
import { TAIL_FRAME_NAME } from './promptPhrases';
import {
  referenceDisplayItem,
  referenceIdentity,
  systemReferenceSelection,
  type GroupPromptProject,
  type ReferenceDisplayItem,
  type StoryboardGroupView,
} from './promptView';
import { BOARD_MIN_PROPS, isWardrobeReference, ReferenceAssetLimitError, withTokens, type ReferenceAssetInfo } from './referenceInfo';
import { PLANNED_BOARD_PREFIX, type RoleFileLookup } from './referencePlan';
import { candidateReferencesOfGroup, characterImageByMode, speakingRolesOfGroup, type GroupReferenceContext } from './shotReferences';

// What a group sends to the reference-to-video model (the prompt, the image, video and audio files
// and the files to whitelist), and the plan a group card shows of it: the references adopted and
// those left out.

/** The video model option as the submission reads it. */
export type SubmissionModel = Pick<VideoClipModelOption, 'service' | 'task_code' | 'mode' | 'name'> &
  Partial<Pick<VideoClipModelOption, 'profile_id' | 'assetEnabled'>>;

export interface SubmissionOptions extends Omit<FitOptions, 'keepUserSelection' | 'allowVideoReferences' | 'language'> {
  /** The previous clip's last frame: its address, else its file (which must lie in the project). */
  previousTailFrameUrl?: string;
  previousTailFramePath?: string;
  /** Keep one image slot for a last frame that is known only once the previous clip is made. */
  reserveTailFrameSlot?: boolean;
  language?: TextLanguage;
}

export interface GroupSubmission {
  prompt: string;
  /** The references the group starts from, before they are fitted. */
  sourceReferenceAssetInfos: ReferenceAssetInfo[];
  /** The references sent, the tail frame last. */
  referenceAssetInfos: ReferenceAssetInfo[];
  imageFiles: string[];
  videoFiles: string[];
  audioFiles: string[];
  assetWhitelistFilePaths: string[];
}

export interface GroupDisplayPlan {
  adoptedReferenceAssets: ReferenceDisplayItem[];
  unadoptedReferenceAssets: ReferenceDisplayItem[];
  adoptedReferenceAssetInfos: ReferenceAssetInfo[];
  unadoptedReferenceAssetInfos: ReferenceAssetInfo[];
  fixedImageReferenceCount: number;
  errorMessage: string;
}

const IMAGE_ONLY_TASK_CODES = ['r2v_happy_horse_10_en', 'r2v_happy_horse_10_cn'];
const NO_VIDEO_PROFILE = 'minimax-h3-cheap-15s';

export const isImageOnlyModel = (model: Pick<SubmissionModel, 'task_code'>) => IMAGE_ONLY_TASK_CODES.includes(model.task_code.trim());
export const modelProfileOf = (model: Pick<SubmissionModel, 'task_code' | 'profile_id'>) =>
  profileOfTaskCode(model.task_code, model.profile_id);
export const modelTakesVideo = (model: Pick<SubmissionModel, 'task_code' | 'profile_id'>) => modelProfileOf(model) !== NO_VIDEO_PROFILE;

/** The path of a project file as the native side takes it (URLs as they are); "" when it leaves the project. */
function absolutePath(projectPath: string, path: string): string {
  const accepted = recordPath(projectPath, path);
  if (!accepted) return '';
  if (accepted.kind === 'url') return accepted.url;
  return projectPath.trim() ? absoluteInProject(projectPath, accepted.relative) : '';
}

/** The references with paths the native side takes; any leading out of the project go. */
function withAbsolutePaths(projectPath: string, references: readonly ReferenceAssetInfo[]): ReferenceAssetInfo[] {
  return references.flatMap((reference) => {
    const path = absolutePath(projectPath, reference.path);
    return path ? [{ ...reference, path }] : [];
  });
}

/** What the fitting asks of a group's roles, answered from the project's files (absolute paths). */
export function groupRoleFileLookup(group: StoryboardGroupView, ctx: GroupReferenceContext): RoleFileLookup {
  const absolute = (path: string) => (path ? absolutePath(ctx.projectPath, path) : '');
  return {
    speakingRoles: speakingRolesOfGroup(group.scenes, ctx),
    referenceVideoOf(role, visual) {
      if (visual && isWardrobeReference(visual)) {
        const span =
          parseWardrobeName(visual.name) ??
          parseWardrobeName(`${visual.wardrobe_base_role_name ?? ''}_${visual.wardrobe_from_sc ?? ''}_${visual.wardrobe_to_sc ?? ''}`);
        return span ? absolute(findAssetFile(ctx.index, 'wardrobeVideo', wardrobeSpanName(span), episodeTag(span.partNum))) : '';
      }
      return absolute(findAssetFile(ctx.index, 'referenceVideo', role));
    },
    characterImageOf: (role) => absolute(characterImageByMode(ctx.index, role, ctx.referenceImageMode)?.path ?? ''),
    voiceFileOf: (role) => absolute(findAssetFile(ctx.index, 'voice', role)),
  };
}

/** The previous clip's last frame as a reference; null when none is given or its file leaves the project. */
function tailFrameReference(projectPath: string, options: SubmissionOptions): ReferenceAssetInfo | null {
  const url = (options.previousTailFrameUrl ?? '').trim();
  const path = isWebUrl(url) ? url : absolutePath(projectPath, (options.previousTailFramePath ?? '').trim());
  if (!path || (!isWebUrl(path) && !recordPath(projectPath, path))) return null;
  return {
    kind: 'other',
    name: TAIL_FRAME_NAME,
    path,
    reference_type: '',
    reference_subtype: TAIL_FRAME_NAME,
    media_type: 'image',
    reference_media_type: 'image',
    image_token: '',
    requires_asset: false,
  };
}

/** The references a group submits before fitting: those in use or the system's, through the system selection unless manual. */
export function referencesToSubmit(group: StoryboardGroupView, ctx: GroupReferenceContext, takesVideo: boolean): ReferenceAssetInfo[] {
  const manual = group.promptReferenceSelectionManual;
  const start = manual || group.promptReferenceAssetInfos.length > 0 ? group.promptReferenceAssetInfos : group.systemReferenceAssetInfos;
  const selected = manual
    ? start
    : systemReferenceSelection(start, speakingRolesOfGroup(group.scenes, ctx), {
        referenceImageMode: ctx.referenceImageMode,
        systemReferences: group.systemReferenceAssetInfos,
      });
  const absolute = withAbsolutePaths(ctx.projectPath, selected);
  return withTokens(takesVideo ? absolute : absolute.filter((reference) => reference.media_type !== 'video'));
}

interface Assembled {
  submission: GroupSubmission;
  tailFrame: ReferenceAssetInfo | null;
}

export interface MediaFileCounts {
  images: number;
  videos: number;
  audios: number;
}

/** The final check of the files to send against the limits: the message that blocks the submission, "" when they fit. */
export function submissionLimitMessage(counts: MediaFileCounts, max: MediaFileCounts, language: TextLanguage = 'zh'): string {
  if (counts.images <= max.images && counts.videos <= max.videos && counts.audios <= max.audios) return '';
  return groupsText(language, 'submission.overLimit', {
    images: counts.images,
    maxImages: max.images,
    videos: counts.videos,
    maxVideos: max.videos,
    audios: counts.audios,
    maxAudios: max.audios,
  });
}

async function assemble(
  project: GroupPromptProject,
  group: StoryboardGroupView,
  model: SubmissionModel,
  ctx: GroupReferenceContext,
  options: SubmissionOptions,
): Promise<Assembled> {
  const language = options.language ?? 'zh';
  const imageOnly = isImageOnlyModel(model);
  const profile = modelProfileOf(model);
  const takesVideo = !imageOnly && modelTakesVideo(model);
  const limits = videoProfileLimits(profile);
  const source = referencesToSubmit(group, ctx, takesVideo);
  const tailFrame = tailFrameReference(project.projectPath, options);
  const maxImageCount = Math.max(0, limits.maxImages - (tailFrame || options.reserveTailFrameSlot ? 1 : 0));

  let fitted: ReferenceAssetInfo[];
  if (imageOnly) {
    fitted = source
      .filter((reference) => reference.media_type === 'image')
      .slice(0, maxImageCount)
      .map((reference) => ({ ...reference, media_type: 'image' as const, reference_media_type: 'image' as const, requires_asset: false }));
  } else {
    try {
      fitted = await fitGroupReferences(
        { group, references: source, index: ctx.index, roles: groupRoleFileLookup(group, ctx), maxImageCount, profile },
        { ...options, keepUserSelection: group.promptReferenceSelectionManual, allowVideoReferences: takesVideo, language },
      );
    } catch (error) {
      if (error instanceof ReferenceAssetLimitError && tailFrame) {
        throw new ReferenceAssetLimitError(error.message, withTokens([...error.references, tailFrame]));
      }
      throw error;
    }
  }
  const references = withTokens(withAbsolutePaths(project.projectPath, [...fitted, ...(tailFrame ? [tailFrame] : [])]));
  const last = tailFrame ? references[references.length - 1] : null;

  let prompt = replaceReferenceLine(normalisePromptText(group.rewrittenPrompt, language), references, language);
  if (last) prompt = `${prompt}\n${tailFrameInstruction(last.image_token, language)}`;

  const pathsOf = (type: ReferenceAssetInfo['media_type']) =>
    references.filter((reference) => reference.media_type === type).map((reference) => reference.path);
  const imageFiles = pathsOf('image');
  const videoFiles = takesVideo ? pathsOf('video') : [];
  const audioFiles = imageOnly ? [] : pathsOf('audio');
  const counts = { images: imageFiles.length, videos: videoFiles.length, audios: audioFiles.length };
  const max = { images: limits.maxImages, videos: takesVideo ? limits.maxVideos : 0, audios: limits.maxAudios };
  const overLimit = submissionLimitMessage(counts, max, language);
  if (overLimit) throw new ReferenceAssetLimitError(overLimit, references);
  const whitelisting = !imageOnly && autoWhitelistByDefault(model);
  const assetWhitelistFilePaths = whitelisting
    ? references
        .filter((reference) => reference.requires_asset && (reference.media_type === 'image' || reference.media_type === 'video'))
        .map((reference) => reference.path)
    : [];
  return {
    submission: {
      prompt,
      sourceReferenceAssetInfos: source,
      referenceAssetInfos: references,
      imageFiles,
      videoFiles,
      audioFiles,
      assetWhitelistFilePaths,
    },
    tailFrame: last,
  };
}

/**
 * What a group sends to the video model. A `ReferenceAssetLimitError` when its references cannot
 * be fitted into the model's limits or the final count is still over them.
 */
export async function assembleGroupSubmission(
  project: GroupPromptProject,
  group: StoryboardGroupView,
  model: SubmissionModel,
  ctx: GroupReferenceContext,
  options: SubmissionOptions = {},
): Promise<GroupSubmission> {
  return (await assemble(project, group, model, ctx, options)).submission;
}

// ---- the display plan ----------------------------------------------------------------------------

const isBoard = (reference: ReferenceAssetInfo) => (reference.composite_prop_names?.length ?? 0) >= BOARD_MIN_PROPS;
const isTailFrame = (reference: ReferenceAssetInfo) => reference.kind === 'other' && reference.reference_subtype === TAIL_FRAME_NAME;

/** The runtime tail frame's display item, shown while its slot is reserved. */
const runtimeTailFrameItem = (): ReferenceDisplayItem => ({
  kind: 'other',
  label: '参考图',
  name: TAIL_FRAME_NAME,
  path: '',
  paths: [],
  openablePath: '',
  mediaType: 'image',
  subtype: TAIL_FRAME_NAME,
  token: '',
  requiresAsset: false,
  missing: false,
  runtimeTailFrame: true,
});

/**
 * The references a group card shows: those the submission would adopt (the tail frame, planned
 * boards, files that exist) and those it leaves out (other candidates, missing files). A limit
 * error is shown as its message beside the references it had reached.
 */
export async function planGroupReferencesForDisplay(
  project: GroupPromptProject,
  group: StoryboardGroupView,
  model: SubmissionModel,
  ctx: GroupReferenceContext,
  options: SubmissionOptions = {},
): Promise<GroupDisplayPlan> {
  let proposed: ReferenceAssetInfo[];
  let errorMessage = '';
  try {
    proposed = (await assemble(project, group, model, ctx, options)).submission.referenceAssetInfos;
  } catch (error) {
    if (!(error instanceof ReferenceAssetLimitError)) throw error;
    errorMessage = error.message;
    const tail = tailFrameReference(project.projectPath, options);
    const listed = withAbsolutePaths(project.projectPath, error.references);
    proposed = withTokens(tail && !listed.some(isTailFrame) ? [...listed, tail] : listed);
  }
  const candidates = candidateReferencesOfGroup(
    project.projectPath,
    group.promptReferenceAssetInfos,
    group.systemReferenceAssetInfos,
    ctx.index,
  );
  const exists = (reference: ReferenceAssetInfo) => fileExistsInIndex(ctx.index, ctx.projectPath, reference.path);
  const planned = (reference: ReferenceAssetInfo) =>
    isBoard(reference) && (reference.path.startsWith(PLANNED_BOARD_PREFIX) || !exists(reference));
  const adopted = proposed.filter((reference) => isTailFrame(reference) || planned(reference) || exists(reference));
  const adoptedKeys = new Set(adopted.map(referenceIdentity));
  const unadoptedKeys = new Set<string>();
  const unadopted = [...candidates, ...proposed.filter((reference) => !adopted.includes(reference))].filter((reference) => {
    const key = referenceIdentity(reference);
    if (adoptedKeys.has(key) || unadoptedKeys.has(key)) return false;
    unadoptedKeys.add(key);
    return true;
  });

  const item = (reference: ReferenceAssetInfo): ReferenceDisplayItem => {
    const shown = referenceDisplayItem(reference, ctx);
    if (!planned(reference)) return shown;
    const props = (reference.composite_prop_names ?? [])
      .map((name) => findAssetFile(ctx.index, 'propImage', name))
      .filter(Boolean)
      .slice(0, 4)
      .map((path) => absolutePath(ctx.projectPath, path))
      .filter(Boolean);
    return { ...shown, planned: true, paths: props, missing: false };
  };
  const slotOnly = !!options.reserveTailFrameSlot && !adopted.some(isTailFrame);
  const adoptedItems = adopted.map(item);
  if (slotOnly) adoptedItems.push(runtimeTailFrameItem());
  return {
    adoptedReferenceAssets: adoptedItems,
    unadoptedReferenceAssets: unadopted.map((reference) => referenceDisplayItem(reference, ctx)),
    adoptedReferenceAssetInfos: adopted,
    unadoptedReferenceAssetInfos: unadopted,
    fixedImageReferenceCount: adopted.some(isTailFrame) || slotOnly ? 1 : 0,
    errorMessage,
  };
}
