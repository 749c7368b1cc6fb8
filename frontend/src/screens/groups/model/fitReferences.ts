import { naturalChineseCompare, trimName } from '../../../lib/names';
import { videoProfileLimits } from '../../workspace';
import {
  BOARD_MIN_PROPS,
  DURATION_TOLERANCE_SECONDS,
  fileStemOf,
  ReferenceAssetLimitError,
  roleOfReference,
  withTokens,
  type ReferenceAssetInfo,
} from './referenceInfo';
import { groupsText } from './language';
import type { TextLanguage } from '../../assets';
import {
  boardCandidates,
  boardPath,
  boardReference,
  findExistingBoard,
  mediaCounts,
  PROPS_DIR,
  replaceByBoard,
  replaceRoleByVideo,
  visualOfRole,
  type AssetFileIndexLike,
  type PlanGroupRefs,
  type RoleFileLookup,
} from './referencePlan';

// Fitting one group's references into the profile's limits: planned boards made real, roles
// turned into their reference videos, prop images merged into boards, and the final check.

/** Reads a file's duration in seconds; null (or a non-positive number) when it cannot be read. */
export type DurationReader = (path: string) => Promise<number | null> | number | null;

/** Merges the source images into the board file; resolves to the written path ("" for the planned one). */
export type BoardMerger = (sourcePaths: readonly string[], outputPath: string) => Promise<string>;

export interface FitOptions {
  /** Write boards that do not exist yet (default yes; needs `mergeBoard`). */
  makeBoardsReal?: boolean;
  /** Keep the user's selection: no role is turned into a video only to save image slots. */
  keepUserSelection?: boolean;
  allowVideoReferences?: boolean;
  readDuration?: DurationReader;
  /** Durations read in this run, by path. */
  durationCache?: Map<string, Promise<number | null>>;
  mergeBoard?: BoardMerger;
  /** Boards being made or made in this run, by project, names and sources. */
  boardCache?: Map<string, Promise<string>>;
  /** The project folder, part of the board cache key. */
  projectDir?: string;
  /** The language of the messages (Chinese unless told). */
  language?: TextLanguage;
}

export interface FitInput {
  group: PlanGroupRefs;
  references: readonly ReferenceAssetInfo[];
  index: AssetFileIndexLike | null;
  roles: RoleFileLookup;
  maxImageCount: number;
  profile: unknown;
}

/** A duration through the run's cache; unknown as null. */
export function cachedDuration(path: string, options: FitOptions): Promise<number | null> {
  const cache = options.durationCache;
  const hit = cache?.get(path);
  if (hit) return hit;
  const read = (async () => {
    if (!options.readDuration) return null;
    try {
      const seconds = await options.readDuration(path);
      return typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0 ? seconds : null;
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: a length that cannot be probed is unknown, as for a file that carries none
      return null;
    }
  })();
  cache?.set(path, read);
  return read;
}

/** The sum of the durations of the references of one media type; infinite when one is unknown. */
async function totalSeconds(references: readonly ReferenceAssetInfo[], type: 'video' | 'audio', options: FitOptions) {
  let total = 0;
  for (const reference of references) {
    if (reference.media_type !== type) continue;
    const seconds = await cachedDuration(reference.path, options);
    total += seconds ?? Infinity;
  }
  return total;
}

/** The prop image file of a name in the index: prop_<safe>, <safe>, prop_<name>, <name>. */
function propImageFile(index: AssetFileIndexLike | null, name: string): string {
  const safe = name.replace(/[\\/:*?"<>|]+/g, '_').replace(/^\.+|\.+$/g, '') || 'asset';
  const stems = [`prop_${safe}`, safe, `prop_${name}`, name].map((stem) => stem.trim().toLowerCase());
  const files = index?.filesByDir[PROPS_DIR] ?? [];
  for (const file of files) {
    if (!/\.(png|jpe?g|webp)$/i.test(file)) continue;
    if (stems.includes(fileStemOf(file).trim().toLowerCase())) return `${PROPS_DIR}/${file}`;
  }
  return '';
}

/** The board file for the names: an existing one in any order, the planned path, or a merged file. */
async function makeBoard(
  propNames: readonly string[],
  sourcePaths: readonly string[],
  input: FitInput,
  options: FitOptions,
): Promise<{ path: string; propNames: readonly string[] }> {
  const existing = findExistingBoard(input.index, propNames);
  if (existing) return existing;
  const planned = boardPath(propNames);
  if (options.makeBoardsReal === false || !options.mergeBoard) return { path: planned, propNames };
  const key = [options.projectDir ?? '', propNames.map((name) => name.toLowerCase()).join('\n'), sourcePaths.join('\n')].join('\u0000');
  let made = options.boardCache?.get(key);
  if (!made) {
    const merge = options.mergeBoard;
    made = merge(sourcePaths, planned).then((written) => written || planned);
    options.boardCache?.set(key, made);
    made.catch(() => options.boardCache?.delete(key));
  }
  const path = await made;
  const folder = input.index?.filesByDir as Record<string, string[]> | undefined;
  if (folder) {
    const name = path.split('/').pop() ?? '';
    const files = folder[PROPS_DIR] ?? (folder[PROPS_DIR] = []);
    if (name && !files.includes(name)) files.push(name);
  }
  return { path, propNames };
}

/** Planned boards (two or more composite names) made real from the group's prop images. */
async function resolvePlannedBoards(references: ReferenceAssetInfo[], input: FitInput, options: FitOptions, language: TextLanguage) {
  let list = references;
  for (const planned of references) {
    const names = planned.composite_prop_names ?? [];
    if (names.length < BOARD_MIN_PROPS) continue;
    const sources = names.map((name) => propImageFile(input.index, name));
    if (sources.some((path) => !path)) {
      const joined = names.join(' + ');
      throw new ReferenceAssetLimitError(groupsText(language, 'plan.boardMissingSource', { names: joined }), list);
    }
    const board = await makeBoard(names, sources, input, options);
    if (!board.path.trim()) throw new ReferenceAssetLimitError(groupsText(language, 'plan.boardNotAdded'), list);
    const real = boardReference(board.propNames, board.path.trim());
    list = withTokens(list.map((reference) => (reference === planned ? real : reference)));
  }
  return list;
}

/**
 * The group's references fitted into the profile's limits; a `ReferenceAssetLimitError` carrying
 * the references at that point when they cannot be.
 */
export async function fitGroupReferences(input: FitInput, options: FitOptions = {}): Promise<ReferenceAssetInfo[]> {
  const language = options.language ?? 'zh';
  const limits = videoProfileLimits(input.profile);
  const allowVideo = options.allowVideoReferences !== false;
  const maxSeconds = limits.maxTotalVideoSeconds + DURATION_TOLERANCE_SECONDS;
  let list = withTokens([...input.references]);
  list = await resolvePlannedBoards(list, input, options, language);
  if (!allowVideo) list = withTokens(list.filter((reference) => reference.media_type !== 'video'));
  let videoSeconds = await totalSeconds(list, 'video', options);

  /** Turns one of the roles into its reference video; false when none can be. */
  const convertOne = async (roles: readonly string[]) => {
    if (!allowVideo || mediaCounts(list).videos >= limits.maxVideos) return false;
    const options_: { role: string; visual: ReferenceAssetInfo | null; video: string; seconds: number }[] = [];
    for (const role of roles) {
      const visual = visualOfRole(list, role);
      const video = input.roles.referenceVideoOf(role, visual);
      if (!video) continue;
      const seconds = await cachedDuration(video, options);
      if (seconds === null || videoSeconds + seconds > maxSeconds) continue;
      options_.push({ role, visual, video, seconds });
    }
    const speaks = (role: string) => (input.roles.speakingRoles.has(role) ? 0 : 1);
    options_.sort((a, b) => speaks(a.role) - speaks(b.role) || a.seconds - b.seconds || naturalChineseCompare(a.role, b.role));
    const chosen = options_[0];
    if (!chosen) return false;
    list = replaceRoleByVideo(list, chosen.role, chosen.video, chosen.visual);
    videoSeconds += chosen.seconds;
    return true;
  };
  const rolesWith = (test: (reference: ReferenceAssetInfo) => boolean) => {
    const roles: string[] = [];
    for (const reference of list) {
      const role = test(reference) ? roleOfReference(reference) : '';
      if (role && !roles.includes(role)) roles.push(role);
    }
    return roles;
  };

  while (mediaCounts(list).audios > limits.maxAudios) {
    if (await convertOne(rolesWith((reference) => reference.media_type === 'audio'))) continue;
    const label = trimName(input.group.groupKey) || `GROUP ${input.group.order}`;
    throw new ReferenceAssetLimitError(groupsText(language, 'plan.tooManyVoices', { label, max: limits.maxAudios }), list);
  }
  if (!options.keepUserSelection) {
    while (mediaCounts(list).images > input.maxImageCount && mediaCounts(list).videos < limits.maxVideos) {
      const converted = await convertOne(rolesWith((reference) => reference.kind === 'character' && reference.media_type === 'image'));
      if (!converted) break;
    }
  }
  while (mediaCounts(list).images > input.maxImageCount) {
    const candidate = boardCandidates(input.group, list);
    if (!candidate) break;
    const board = await makeBoard(
      candidate.propNames,
      candidate.sources.map((source) => source.path),
      input,
      options,
    );
    list = replaceByBoard(list, candidate.sources, boardReference(board.propNames, board.path));
  }

  const counts = mediaCounts(list);
  const audioSeconds = await totalSeconds(list, 'audio', options);
  const maxVideos = allowVideo ? limits.maxVideos : 0;
  const over =
    counts.images > input.maxImageCount ||
    counts.videos > maxVideos ||
    counts.audios > limits.maxAudios ||
    videoSeconds > maxSeconds ||
    audioSeconds > limits.maxTotalAudioSeconds + DURATION_TOLERANCE_SECONDS;
  if (over) {
    // A total that met a duration which could not be read is unknown, not a number.
    const shown = (seconds: number) => (Number.isFinite(seconds) ? seconds.toFixed(1) : groupsText(language, 'plan.unknownSeconds'));
    const v = shown(videoSeconds);
    const a = shown(audioSeconds);
    throw new ReferenceAssetLimitError(
      groupsText(language, 'plan.overLimit', {
        images: counts.images,
        maxImages: input.maxImageCount,
        videos: counts.videos,
        maxVideos,
        videoSeconds: v,
        maxVideoSeconds: limits.maxTotalVideoSeconds,
        audios: counts.audios,
        maxAudios: limits.maxAudios,
        audioSeconds: a,
        maxAudioSeconds: limits.maxTotalAudioSeconds,
      }),
      list,
    );
  }
  return list;
}
