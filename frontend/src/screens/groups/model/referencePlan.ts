import { fileSafeName, trimName } from '../../../lib/names';
import { videoProfileLimits } from '../../workspace';
import {
  BOARD_MAX_PROPS,
  BOARD_MIN_PROPS,
  BOARD_STEM_MAX_LENGTH,
  fileStemOf,
  isWardrobeReference,
  roleOfReference,
  withTokens,
  type ReferenceAssetInfo,
} from './referenceInfo';
import { sha1HexSync } from '../../../lib/sha1';

// Making a group's references fit the limits of the video model's profile: prop reference boards,
// roles turned into reference videos, the feasibility check, and the fitting itself.

/** What fitting needs of a shot: the names it refers to (the shot records' `assetRefs`). */
export interface PlanShotRefs {
  assetRefs?: readonly { kind: string; name: string }[];
}

/** What fitting needs of a group. */
export interface PlanGroupRefs {
  id: string;
  groupKey?: string;
  order: number;
  scenes?: readonly PlanShotRefs[];
}

/** The asset file index: project-relative folder → file names. */
export interface AssetFileIndexLike {
  filesByDir: Readonly<Record<string, readonly string[]>>;
}

/** What the fitting asks about a group's roles; the shot-reference rules answer it. */
export interface RoleFileLookup {
  /** Roles that speak in the group. */
  speakingRoles: ReadonlySet<string>;
  /** The reference video of a role (for a wardrobe visual, the wardrobe's), "" when none. */
  referenceVideoOf(role: string, visual: ReferenceAssetInfo | null): string;
  /** The role's three-view or main image file by the project's reference-image mode, "" when none. */
  characterImageOf(role: string): string;
  /** The role's voice file, "" when none. */
  voiceFileOf(role: string): string;
}

export const PROPS_DIR = 'assets/props';
export const PLANNED_BOARD_PREFIX = 'planned-prop-composite://';

// ---------------------------------------------------------------------------------------------
// Counting

const ofType = (references: readonly ReferenceAssetInfo[], type: ReferenceAssetInfo['media_type']) =>
  references.filter((reference) => reference.media_type === type);

export function mediaCounts(references: readonly ReferenceAssetInfo[]) {
  return {
    images: ofType(references, 'image').length,
    videos: ofType(references, 'video').length,
    audios: ofType(references, 'audio').length,
  };
}

const isCharacterImage = (reference: ReferenceAssetInfo) => reference.kind === 'character' && reference.media_type === 'image';

function distinctRoles(
  references: readonly ReferenceAssetInfo[],
  test: (reference: ReferenceAssetInfo) => boolean,
  roleOf: (reference: ReferenceAssetInfo) => string,
): string[] {
  const roles: string[] = [];
  for (const reference of references) {
    if (!test(reference)) continue;
    const role = roleOf(reference);
    if (role && !roles.includes(role)) roles.push(role);
  }
  return roles;
}

// ---------------------------------------------------------------------------------------------
// Boards

/** The file stem of the board for these prop names; an over-long stem ends in a hash of the names. */
export function boardStem(propNames: readonly string[]): string {
  const stem = fileSafeName(`prop_合成_${propNames.map(fileSafeName).join('_')}`);
  if (stem.length <= BOARD_STEM_MAX_LENGTH) return stem;
  return `${stem.slice(0, 167)}_${sha1HexSync(propNames.join('\n')).slice(0, 12)}`;
}

export const boardPath = (propNames: readonly string[]) => `${PROPS_DIR}/${boardStem(propNames)}.png`;

function permutations<T>(items: readonly T[]): T[][] {
  if (items.length <= 1) return [[...items]];
  return items.flatMap((item, index) => permutations([...items.slice(0, index), ...items.slice(index + 1)]).map((rest) => [item, ...rest]));
}

/** An existing board file for any ordering of the names, with that ordering; null when none. */
export function findExistingBoard(index: AssetFileIndexLike | null | undefined, propNames: readonly string[]) {
  const files = new Set((index?.filesByDir[PROPS_DIR] ?? []).map((name) => name.toLowerCase()));
  for (const ordering of permutations(propNames)) {
    const path = boardPath(ordering);
    if (files.has(`${boardStem(ordering)}.png`.toLowerCase())) return { path, propNames: ordering };
  }
  return null;
}

const isBoard = (reference: ReferenceAssetInfo) =>
  reference.reference_subtype === '道具参考板' || (reference.composite_prop_names?.length ?? 0) >= BOARD_MIN_PROPS;

/** The keys a name is matched by: lower-case, without extension, without a "prop_"/"prop-" prefix. */
function matchKeys(name: string): string[] {
  const lower = trimName(name).toLowerCase();
  const bare = lower.replace(/\.[a-z0-9]+$/, '');
  const keys = [lower, bare, bare.replace(/^prop[_-]/, '')].filter(Boolean);
  return [...new Set(keys)];
}

/** The group's prop names, distinct, in shot order. */
export function groupPropNames(group: PlanGroupRefs): string[] {
  const names: string[] = [];
  for (const shot of group.scenes ?? []) {
    for (const ref of shot.assetRefs ?? []) {
      const name = trimName(ref.name);
      if (ref.kind === 'prop' && name && !names.includes(name)) names.push(name);
    }
  }
  return names;
}

export interface BoardCandidate {
  propNames: string[];
  sources: ReferenceAssetInfo[];
}

/** The next props of the group that would form a board from the list's prop images; null when fewer than two. */
export function boardCandidates(group: PlanGroupRefs, references: readonly ReferenceAssetInfo[]): BoardCandidate | null {
  const images = references
    .filter((reference) => reference.kind === 'prop' && reference.media_type === 'image' && !isBoard(reference))
    .map((reference) => ({ reference, keys: [...matchKeys(reference.name), ...matchKeys(fileStemOf(reference.path))] }));
  const picked: BoardCandidate = { propNames: [], sources: [] };
  for (const propName of groupPropNames(group)) {
    const keys = matchKeys(propName);
    const source = images.find(({ reference, keys: own }) => !picked.sources.includes(reference) && own.some((key) => keys.includes(key)));
    if (!source) continue;
    picked.propNames.push(propName);
    picked.sources.push(source.reference);
  }
  if (picked.sources.length < BOARD_MIN_PROPS) return null;
  return { propNames: picked.propNames.slice(0, BOARD_MAX_PROPS), sources: picked.sources.slice(0, BOARD_MAX_PROPS) };
}

/** The board reference for these names at this path. */
export function boardReference(propNames: readonly string[], path: string): ReferenceAssetInfo {
  return {
    kind: 'prop',
    name: propNames.join(' + '),
    path,
    reference_type: '',
    reference_subtype: '道具参考板',
    media_type: 'image',
    reference_media_type: 'image',
    image_token: '',
    requires_asset: false,
    composite_left_name: propNames[0],
    composite_right_name: propNames[1],
    composite_prop_names: [...propNames],
  };
}

/** The list with the sources replaced by the board, at the position of the first of them. */
export function replaceByBoard(
  references: readonly ReferenceAssetInfo[],
  sources: readonly ReferenceAssetInfo[],
  board: ReferenceAssetInfo,
) {
  const position = Math.min(...sources.map((source) => references.indexOf(source)).filter((index) => index >= 0));
  const result = references.filter((reference) => !sources.includes(reference));
  result.splice(Number.isFinite(position) ? position : result.length, 0, board);
  return withTokens(result);
}

/** Image slots boards would save: repeatedly replace the next candidates by a placeholder board. */
export function propBoardSavings(group: PlanGroupRefs, references: readonly ReferenceAssetInfo[]): number {
  let list = [...references];
  let savings = 0;
  for (let count = 1; ; count += 1) {
    const candidate = boardCandidates(group, list);
    if (!candidate) return savings;
    const board = boardReference(candidate.propNames, `${PLANNED_BOARD_PREFIX}${group.id}/${count}.png`);
    list = replaceByBoard(list, candidate.sources, board);
    savings += candidate.propNames.length - 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Roles turned into reference videos

/** The role's visual image reference: a wardrobe one first, else a base one. */
export function visualOfRole(
  references: readonly ReferenceAssetInfo[],
  role: string,
  roleOf: (reference: ReferenceAssetInfo) => string = roleOfReference,
): ReferenceAssetInfo | null {
  const images = references.filter((reference) => isCharacterImage(reference) && roleOf(reference) === role);
  return images.find(isWardrobeReference) ?? images[0] ?? null;
}

/** The list with the role's visual image and audio references replaced by one reference video. */
export function replaceRoleByVideo(
  references: readonly ReferenceAssetInfo[],
  role: string,
  videoPath: string,
  visual: ReferenceAssetInfo | null,
): ReferenceAssetInfo[] {
  const audios = references.filter((reference) => reference.media_type === 'audio' && roleOfReference(reference) === role);
  const wardrobe = visual !== null && isWardrobeReference(visual);
  const video: ReferenceAssetInfo = {
    kind: 'character',
    name: wardrobe ? visual.name : role,
    path: videoPath,
    reference_type: '',
    reference_subtype: wardrobe ? '换装参考视频' : '角色参考视频',
    media_type: 'video',
    reference_media_type: 'video',
    image_token: '',
    requires_asset: true,
    voice_role_name: role,
    voice_source: '参考视频音色',
  };
  for (const key of ['wardrobe_base_role_name', 'wardrobe_from_sc', 'wardrobe_to_sc'] as const) {
    if (visual?.[key]) video[key] = visual[key];
  }
  if (audios.length > 0) video.carries_voice_reference = true;
  const anchor = visual && references.includes(visual) ? visual : audios[0];
  const result: ReferenceAssetInfo[] = [];
  for (const reference of references) {
    if (reference === anchor) result.push(video);
    else if (reference !== visual && !audios.includes(reference)) result.push(reference);
  }
  if (!anchor) result.push(video);
  return withTokens(result);
}

// ---------------------------------------------------------------------------------------------
// Capacity

export interface GroupCapacity {
  feasible: boolean;
  imageCount: number;
  videoCount: number;
  audioCount: number;
  maxImageCount: number;
  propCompositeSavings: number;
  requiredVideoConversions: number;
}

/** Whether the group's references can be made to fit, by counts alone. */
export function checkGroupCapacity(
  group: PlanGroupRefs,
  references: readonly ReferenceAssetInfo[],
  roles: RoleFileLookup,
  maxImageCount: number,
  profile: unknown,
): GroupCapacity {
  const limits = videoProfileLimits(profile);
  const { images: c, videos: u, audios: m } = mediaCounts(references);
  const f = propBoardSavings(group, references);
  const p = c - f;
  const x = Math.max(0, limits.maxVideos - u);
  const known = new Map(references.map((reference) => [reference, roleOfReference(reference)]));
  const roleOf = (reference: ReferenceAssetInfo) => known.get(reference) ?? '';
  const withImages = distinctRoles(references, isCharacterImage, roleOf);
  const withAudio = distinctRoles(references, (reference) => reference.media_type === 'audio', roleOf);
  const hasVideo = (role: string) => roles.referenceVideoOf(role, visualOfRole(references, role, roleOf)) !== '';
  const coverable = withAudio.filter(
    (role) =>
      references.some((reference) => reference.media_type === 'image' && roleOf(reference) === role) ||
      roles.characterImageOf(role) !== '' ||
      hasVideo(role),
  );
  const voiced = withImages.filter((role) => roles.speakingRoles.has(role) || roles.voiceFileOf(role) !== '' || hasVideo(role));
  const either = new Set([...coverable, ...voiced]);
  const j = Math.max(0, m - limits.maxAudios);
  const d = Math.min(j, coverable.filter((role) => withImages.includes(role)).length);
  const imagesAfter = p - d;
  const k = Math.max(0, imagesAfter - maxImageCount);
  const z = j + k;
  const feasible = u <= limits.maxVideos && j <= coverable.length && z <= either.size && z <= x && imagesAfter - k <= maxImageCount;
  return {
    feasible,
    imageCount: c,
    videoCount: u,
    audioCount: m,
    maxImageCount,
    propCompositeSavings: f,
    requiredVideoConversions: z,
  };
}
