import { episodeTag } from '../../../lib/shotIds';
import { hasThirtySecondRange, videoProfileLimits } from '../../workspace';
import type { StoredGroup } from './groupFiles';
import type { TextLanguage } from '../../assets';
import { groupsText } from './language';
import type { PlanShotRefs } from './referencePlan';
import type { GroupPayload } from './groupFiles';

// Moving group boundaries within an episode until every group's references can fit the model's
// limits: a dynamic programme over shot positions that keeps groups with clips whole and stays as
// close to the current grouping as it can.

export const ADJUSTED_GROUP_REASON = '为满足参考素材数量上限自动调整';
export const MIN_GROUP_SECONDS = 5;
export const TARGET_GROUP_SECONDS = 10;

/** What the adjustment needs of a shot (the shot records of the video clips section). */
export interface BoundaryShot extends PlanShotRefs {
  sceneId: string;
  partNum: number;
  duration: number;
  /** The clip stored for the shot; a group with one is locked. */
  videoPath?: string;
}

/** A group record with its shots. */
export interface BoundaryGroup extends StoredGroup {
  scenes?: BoundaryShot[];
}

export interface BoundaryAdjustmentInput {
  groups: readonly BoundaryGroup[];
  shots: readonly BoundaryShot[];
  targetGroupIds: readonly string[];
  /** Groups after an episode's first shot start from the previous clip's tail frame: one image less. */
  tailFrameMode: boolean;
  /** Whether a group's references can fit with this many images (the capacity check over its references). */
  fitsLimits: (group: BoundaryGroup, maxImageCount: number) => boolean;
  profile: unknown;
  /** The language of the messages (Chinese unless told). */
  language?: TextLanguage;
  /** The title a message names a group by. */
  titleOf?: (group: BoundaryGroup) => string;
  /** The system prompt of a new automatic group. */
  systemPromptOf?: (group: BoundaryGroup) => string;
}

export interface BoundaryAdjustment {
  partNum: number;
  beforeGroupCount: number;
  afterGroupCount: number;
  affectedSceneIds: string[];
  summary: string;
}

export interface BoundaryAdjustmentResult {
  payloadsByPart: Record<number, GroupPayload>;
  groups: BoundaryGroup[];
  adjustments: BoundaryAdjustment[];
}

/** Group duration: each shot's positive duration, else 1, each addition rounded to 12 decimals. */
export function groupSeconds(shots: readonly { duration: number }[]): number {
  let total = 0;
  for (const shot of shots) total = Number((total + (shot.duration > 0 ? shot.duration : 1)).toFixed(12));
  return total;
}

const shotNumber = (sceneId: string) => Number(/SC(\d+)$/i.exec(sceneId)?.[1] ?? 0);

function byShotOrder(a: BoundaryShot, b: BoundaryShot) {
  return (
    a.partNum - b.partNum || shotNumber(a.sceneId) - shotNumber(b.sceneId) || (a.sceneId < b.sceneId ? -1 : a.sceneId > b.sceneId ? 1 : 0)
  );
}

interface State {
  /** The last segment and the state it extends (segments are read back from the end). */
  segment: [number, number] | null;
  previous: State | null;
  matched: number;
  distance: number;
  imbalance: number;
}

function segmentsOf(state: State): [number, number][] {
  const segments: [number, number][] = [];
  for (let at: State | null = state; at?.segment; at = at.previous) segments.unshift(at.segment);
  return segments;
}

const better = (a: State, b: State) =>
  a.matched !== b.matched ? a.matched > b.matched : a.distance !== b.distance ? a.distance < b.distance : a.imbalance < b.imbalance;

const sameIds = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, index) => id === b[index]);

/** Adjusts the boundaries of every episode that holds a target group and cannot fit as it is. */
export function planGroupBoundaryAdjustment(input: BoundaryAdjustmentInput): BoundaryAdjustmentResult {
  const language = input.language ?? 'zh';
  const titleOf = input.titleOf ?? ((group: BoundaryGroup) => group.id);
  const limits = videoProfileLimits(input.profile);
  const maxSeconds = hasThirtySecondRange(input.profile) ? 30 : 15;
  const targets = new Set(input.targetGroupIds);
  const parts = [...new Set(input.groups.filter((group) => targets.has(group.id)).map((group) => group.partNum))].sort((a, b) => a - b);
  const payloadsByPart: Record<number, GroupPayload> = {};
  const adjustments: BoundaryAdjustment[] = [];
  let groups = [...input.groups];

  for (const partNum of parts) {
    const episodeGroups = input.groups.filter((group) => group.partNum === partNum).sort((a, b) => a.order - b.order);
    const shots = input.shots.filter((shot) => shot.partNum === partNum).sort(byShotOrder);
    const ids = shots.map((shot) => shot.sceneId);
    const positionOf = new Map(ids.map((id, index) => [id, index]));
    const maxImagesAt = (start: number) => limits.maxImages - (input.tailFrameMode && start > 0 ? 1 : 0);
    const startOf = (group: BoundaryGroup) => Math.min(...group.sceneIds.map((id) => positionOf.get(id) ?? Infinity));
    const episodeTargets = episodeGroups.filter((group) => targets.has(group.id));
    if (episodeTargets.every((group) => input.fitsLimits(group, maxImagesAt(startOf(group))))) continue;

    const spanOf = (group: BoundaryGroup): [number, number] | null => {
      const positions = group.sceneIds.map((id) => positionOf.get(id)).filter((index) => index !== undefined);
      return positions.length ? [Math.min(...positions), Math.max(...positions) + 1] : null;
    };
    const originals = episodeGroups
      .slice(0, -1)
      .map((group) => spanOf(group)?.[1])
      .filter((end) => end !== undefined);
    const originalSet = new Set(originals);
    const lockedShots = new Set(shots.filter((shot) => shot.videoPath).map((shot) => shot.sceneId));
    const locked = episodeGroups
      .filter((group) => group.sceneIds.some((id) => lockedShots.has(id)))
      .map(spanOf)
      .filter((span) => span !== null);
    const targetShots = new Set(episodeTargets.flatMap((group) => group.sceneIds));

    const candidateFor = (start: number, end: number): BoundaryGroup => {
      const segmentIds = ids.slice(start, end);
      const existing = episodeGroups.find((group) => sameIds(group.sceneIds, segmentIds));
      if (existing) return { ...existing, scenes: existing.scenes ?? shots.slice(start, end) };
      const fresh: BoundaryGroup = {
        id: `${episodeTag(partNum)}-new`,
        groupKey: '',
        order: 0,
        partNum,
        sceneIds: segmentIds,
        reason: ADJUSTED_GROUP_REASON,
        prompt: '',
        scenes: shots.slice(start, end),
      };
      return { ...fresh, prompt: input.systemPromptOf?.(fresh) ?? '' };
    };
    const accepted = new Map<string, boolean>();
    const segmentFits = (start: number, end: number) => {
      const key = `${start}:${end}`;
      let fits = accepted.get(key);
      if (fits === undefined) {
        const exactLock = locked.some(([a, b]) => a === start && b === end);
        const holdsTarget = ids.slice(start, end).some((id) => targetShots.has(id));
        fits = (exactLock && !holdsTarget) || input.fitsLimits(candidateFor(start, end), maxImagesAt(start));
        accepted.set(key, fits);
      }
      return fits;
    };
    const breaksLock = (start: number, end: number) => locked.some(([a, b]) => start < b && a < end && !(a === start && b === end));
    const distanceTo = (position: number) =>
      originals.length ? Math.min(...originals.map((boundary) => Math.abs(position - boundary))) : position;

    const n = shots.length;
    const states: Map<number, State>[] = Array.from({ length: n + 1 }, () => new Map<number, State>());
    states[0].set(0, { segment: null, previous: null, matched: 0, distance: 0, imbalance: 0 });
    for (let start = 0; start < n; start += 1) {
      if (states[start].size === 0) continue;
      for (let end = start + 1; end <= n; end += 1) {
        const seconds = groupSeconds(shots.slice(start, end));
        if (seconds > maxSeconds) break;
        if (seconds < MIN_GROUP_SECONDS || breaksLock(start, end) || !segmentFits(start, end)) continue;
        for (const [count, state] of states[start]) {
          const matchedHere = originalSet.has(end);
          const next: State = {
            segment: [start, end],
            previous: state,
            matched: state.matched + (matchedHere ? 1 : 0),
            distance: state.distance + (!matchedHere && end !== n ? distanceTo(end) : 0),
            imbalance: state.imbalance + Math.abs(TARGET_GROUP_SECONDS - seconds),
          };
          const held = states[end].get(count + 1);
          if (!held || better(next, held)) states[end].set(count + 1, next);
        }
      }
    }

    const original = episodeGroups.length;
    const ends = [...states[n].entries()].map(([count, state]) => ({ count, state }));
    const rank = ({ count, state }: { count: number; state: State }) => [
      Math.abs(count - original),
      original - 1 + Math.max(0, count - 1) - 2 * state.matched,
      state.distance,
      state.imbalance,
    ];
    ends.sort((a, b) => {
      const ra = rank(a);
      const rb = rank(b);
      return ra.map((value, index) => value - rb[index]).find((difference) => difference !== 0) ?? 0;
    });
    const best = ends[0];
    if (!best || n === 0) {
      const titles = episodeTargets.map(titleOf).join('、');
      throw new Error(groupsText(language, 'plan.noPartition', { titles }));
    }

    const segments = segmentsOf(best.state);
    const partition = segments.map(([start, end]) => ids.slice(start, end));
    const before = episodeGroups.map((group) => group.sceneIds);
    if (partition.length === before.length && partition.every((segment, index) => sameIds(segment, before[index]))) continue;

    const payload: GroupPayload = {};
    partition.forEach((segment, index) => (payload[String(index + 1)] = { group: segment, reason: ADJUSTED_GROUP_REASON }));
    payloadsByPart[partNum] = payload;
    const groupOf = (partitioning: readonly string[][]) =>
      new Map(partitioning.flatMap((segment) => segment.map((id) => [id, segment.join('\n')] as const)));
    const oldOf = groupOf(before);
    const newOf = groupOf(partition);
    const affected = ids.filter((id) => oldOf.get(id) !== newOf.get(id));
    const tag = episodeTag(partNum);
    adjustments.push({
      partNum,
      beforeGroupCount: before.length,
      afterGroupCount: partition.length,
      affectedSceneIds: affected,
      summary: groupsText(language, 'plan.adjusted', { episode: tag, n: affected.length, before: before.length, after: partition.length }),
    });
    const rebuilt = segments.map(([start, end], index): BoundaryGroup => {
      const key = String(index + 1);
      const placed = { groupKey: key, order: index + 1, id: `${tag}-${key}` };
      const existing = episodeGroups.find((group) => sameIds(group.sceneIds, ids.slice(start, end)));
      if (existing) return { ...existing, ...placed };
      return { ...candidateFor(start, end), ...placed };
    });
    const firstIndex = groups.findIndex((group) => group.partNum === partNum);
    groups = groups.filter((group) => group.partNum !== partNum);
    groups.splice(firstIndex < 0 ? groups.length : firstIndex, 0, ...rebuilt);
  }
  return { payloadsByPart, groups: adjustments.length ? groups : [...input.groups], adjustments };
}
