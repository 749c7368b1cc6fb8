import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { DEFAULT_VIDEO_PROFILE, hasThirtySecondRange, isVideoProfileId, type VideoProfileId } from '../../workspace';
import { regroupEpisodes } from './confirmation';

// Which grouping of each episode was produced and which the user confirmed, per video profile,
// as the confirmation file records it; and the grouping modes whose labels those records store.

/** One episode's grouping state as the screens keep it ("" and 0 for what the file lacks). */
export interface EpisodeGroupState {
  currentSignature: string;
  currentMode: string;
  /** One of the four profile ids, else "". */
  currentProfileId: VideoProfileId | '';
  currentGeneratedAt: number;
  confirmedSignature: string;
  confirmedMode: string;
  confirmedProfileId: VideoProfileId | '';
  confirmedGeneratedAt: number;
  confirmedAt: number;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

const seconds = (value: unknown): number => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? n : 0;
};

const profileId = (value: unknown): VideoProfileId | '' => {
  const id = text(value);
  return isVideoProfileId(id) ? id : '';
};

/**
 * One `parts` value: older files wrote `signature` and `group_mode`, which fill the empty signature
 * and mode fields; a production time missing on either side is the confirmation time.
 */
export function readEpisodeGroupState(value: unknown): EpisodeGroupState {
  const fields = isJsonObject(value) ? value : {};
  const signature = text(fields.signature);
  const mode = text(fields.group_mode);
  const confirmedAt = seconds(fields.confirmed_at);
  return {
    currentSignature: text(fields.current_signature) || signature,
    currentMode: text(fields.current_mode) || mode,
    currentProfileId: profileId(fields.current_profile_id),
    currentGeneratedAt: seconds(fields.current_generated_at) || confirmedAt,
    confirmedSignature: text(fields.confirmed_signature) || signature,
    confirmedMode: text(fields.confirmed_mode) || mode,
    confirmedProfileId: profileId(fields.confirmed_profile_id),
    confirmedGeneratedAt: seconds(fields.confirmed_generated_at) || confirmedAt,
    confirmedAt,
  };
}

/** The file form of a state: every field written. */
export function episodeGroupStateJson(state: EpisodeGroupState): JsonObject {
  return {
    current_signature: state.currentSignature,
    current_mode: state.currentMode,
    current_profile_id: state.currentProfileId,
    current_generated_at: state.currentGeneratedAt,
    confirmed_signature: state.confirmedSignature,
    confirmed_mode: state.confirmedMode,
    confirmed_profile_id: state.confirmedProfileId,
    confirmed_generated_at: state.confirmedGeneratedAt,
    confirmed_at: state.confirmedAt,
  };
}

/** Produced and not (or no longer) what the user confirmed: signature, mode, profile or production time differ. */
export function isEpisodeUnconfirmed(state: EpisodeGroupState): boolean {
  return (
    state.currentSignature !== '' &&
    (state.currentSignature !== state.confirmedSignature ||
      state.currentMode !== state.confirmedMode ||
      state.currentProfileId !== state.confirmedProfileId ||
      state.currentGeneratedAt !== state.confirmedGeneratedAt)
  );
}

export function isEpisodeConfirmed(state: EpisodeGroupState): boolean {
  return state.currentSignature !== '' && state.currentSignature === state.confirmedSignature && !isEpisodeUnconfirmed(state);
}

// ---------------------------------------------------------------------------------------------
// The file: a top-level pair and one pair per profile.

/** The states of one profile (or of the top level): episode number → state, and the episodes to group again. */
export interface GroupStatePair {
  parts: Record<number, EpisodeGroupState>;
  needsRegroupParts: number[];
}

/** The raw `{parts, needs_regroup_parts}` pair that applies to `profile`. */
function rawPairInEffect(file: JsonObject, profile: VideoProfileId): JsonObject {
  if (isJsonObject(file.parts) && Object.keys(file.parts).length > 0) {
    return { parts: file.parts, needs_regroup_parts: file.needs_regroup_parts };
  }
  const profiles = isJsonObject(file.profiles) ? file.profiles : {};
  const entry = [profiles[profile], profiles[DEFAULT_VIDEO_PROFILE], ...Object.values(profiles)].find(isJsonObject);
  return entry ?? {};
}

function readPair(pair: JsonObject): GroupStatePair {
  const parts: Record<number, EpisodeGroupState> = {};
  if (isJsonObject(pair.parts)) {
    for (const [key, value] of Object.entries(pair.parts)) {
      const episode = /^\s*\d+\s*$/.test(key) ? Number(key) : 0;
      if (episode > 0) parts[episode] = readEpisodeGroupState(value);
    }
  }
  return { parts, needsRegroupParts: regroupEpisodes(pair.needs_regroup_parts) };
}

/**
 * The states in effect for a profile: the top level when its `parts` holds any; else the profile's
 * own entry, else the "standard-15s" entry, else the first entry, else none. A value that is no
 * object holds none.
 */
export function groupStatesInEffect(file: unknown, profile: VideoProfileId): GroupStatePair {
  return readPair(rawPairInEffect(isJsonObject(file) ? file : {}, profile));
}

/**
 * The confirmation file's value after writing an episode's state for a profile: the pair in effect
 * gains the state (replacing any under the same episode number), the episode leaves
 * `needs_regroup_parts`, and the result becomes both the top-level pair and the profile's entry.
 * Other keys, other episodes' records and other profiles stay as they were.
 */
export function writeEpisodeGroupState(file: unknown, profile: VideoProfileId, episode: number, state: EpisodeGroupState): JsonObject {
  const base = isJsonObject(file) ? file : {};
  const pair = rawPairInEffect(base, profile);
  const parts: JsonObject = {};
  if (isJsonObject(pair.parts)) {
    for (const [key, value] of Object.entries(pair.parts)) if (!(/^\s*\d+\s*$/.test(key) && Number(key) === episode)) parts[key] = value;
  }
  parts[String(episode)] = episodeGroupStateJson(state);
  const needs = regroupEpisodes(pair.needs_regroup_parts).filter((n) => n !== episode);
  const profiles = isJsonObject(base.profiles) ? base.profiles : {};
  return {
    ...base,
    parts,
    needs_regroup_parts: needs,
    profiles: { ...profiles, [profile]: { parts, needs_regroup_parts: needs } },
  };
}

/** The video model option the file remembers, "" when none. */
export const selectedVideoServiceValue = (file: unknown): string => (isJsonObject(file) ? text(file.selected_video_service_value) : '');

/**
 * Episodes confirmed under another profile than `profile` (to warn before generating): a confirmed
 * episode whose confirming profile differs, or, when that was not recorded, whenever `profile` is
 * not the standard one. Sorted.
 */
export function episodesConfirmedUnderOtherProfile(parts: Record<number, EpisodeGroupState>, profile: VideoProfileId): number[] {
  return Object.entries(parts)
    .filter(([, state]) => isEpisodeConfirmed(state))
    .filter(([, state]) => (state.confirmedProfileId === '' ? profile !== DEFAULT_VIDEO_PROFILE : state.confirmedProfileId !== profile))
    .map(([episode]) => Number(episode))
    .sort((a, b) => a - b);
}

// ---------------------------------------------------------------------------------------------
// Grouping modes

export const GROUPING_MODES = ['ai', 'auto_15', 'single'] as const;
export type GroupingMode = (typeof GROUPING_MODES)[number];

/** The label a state stores for a mode; an unknown mode is labelled as `auto_15`. */
export function groupingModeLabel(mode: unknown, profile: unknown): string {
  if (mode === 'ai') return 'AI 帮我分组';
  if (mode === 'single') return '每个分镜一组';
  return hasThirtySecondRange(profile) ? '凑足 30 秒一组' : '凑足 15 秒一组';
}

/** The length bounds in seconds the automatic group adjustment keeps to. */
export const groupLengthBounds = (profile: unknown) => ({ min: 5, max: hasThirtySecondRange(profile) ? 30 : 15 });
