import type { TextLanguage } from '../../assets';
import { episodeTag } from '../../../lib/shotIds';
import { clipsText } from './language';
import type { ClipGroupTask, ClipRuntimeSnapshot } from '../runtime/snapshots';
import { activeTasksOf } from '../runtime/snapshots';

// The checks before a clip generation run, in the order the run makes them. Each answers either
// the groups that go on or the message that ends the run here; none of them touches a file.

/** At most this many clip tasks of the section run at once. */
export const MAX_VIDEO_TASKS = 10;
export const VIDEO_TASK_TYPE = 'video';
export const SMART_ERASE_TASK_TYPE = 'smart-erase';

/** Models that take no local preparation. */
const NO_PREPARATION_TASK_CODES = new Set(['r2v_happy_horse_10_en', 'r2v_happy_horse_10_cn']);

export type NoticeLevel = 'info' | 'warning' | 'error' | 'success';

export interface RunNotice {
  level: NoticeLevel;
  text: string;
}

export interface RunStatus {
  level: 'running' | 'success' | 'warning' | 'error' | 'idle';
  message: string;
  detail?: string;
}

/** A message that ends the checks: a notice, and a status line when the section shows one. */
export interface CheckStop {
  notice: RunNotice;
  status?: RunStatus;
}

/** What the checks need of a group. */
export interface CheckGroup {
  id: string;
  partNum: number;
  order: number;
  title: string;
  /** The prompt as it is submitted; empty when the group has none. */
  rewrittenPrompt: string;
  scenes: readonly { videoPath: string }[];
  /** One line per referenced asset whose image file is missing. */
  missingReferenceLines: readonly string[];
}

const episodeList = (language: TextLanguage, parts: readonly number[]) =>
  [...new Set(parts)]
    .sort((a, b) => a - b)
    .map(episodeTag)
    .join(clipsText(language, 'generation.episodeSeparator'));

const text = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  clipsText(language, `generation.${key}`, vars);

export interface EarlyCheckInput<G extends CheckGroup> {
  language: TextLanguage;
  modelLoaded: boolean;
  /** The target groups, their saved prompt overrides already applied. */
  groups: readonly G[];
  /** Episodes whose confirmed grouping was made for another profile. */
  mismatchedEpisodes: readonly number[];
  /** Episodes whose grouping is saved but not confirmed. */
  unsavedEpisodes: readonly number[];
  skipExisting: boolean;
}

export type EarlyCheckResult<G> = { stop: CheckStop; notices: RunNotice[] } | { groups: G[]; notices: RunNotice[]; status?: RunStatus };

/** Whether every shot of the group already has a clip. */
export const allShotsHaveClips = (group: Pick<CheckGroup, 'scenes'>) =>
  group.scenes.length > 0 && group.scenes.every((shot) => !!shot.videoPath);

/** The groups a run takes: with shots and a prompt, and (when skipping existing) not every shot with a clip. */
export const runnableGroups = <G extends CheckGroup>(groups: readonly G[], skipExisting: boolean) =>
  groups.filter((group) => group.scenes.length > 0 && group.rewrittenPrompt.trim() !== '' && !(skipExisting && allShotsHaveClips(group)));

/** The checks before local preparation: model loaded, profiles matching, runnable groups, saved groupings, references present. */
export function earlyChecks<G extends CheckGroup>(input: EarlyCheckInput<G>): EarlyCheckResult<G> {
  const { language } = input;
  if (!input.modelLoaded) return { stop: { notice: { level: 'warning', text: text(language, 'modelNotLoaded') } }, notices: [] };
  if (input.mismatchedEpisodes.length > 0) {
    return {
      stop: {
        notice: { level: 'error', text: text(language, 'profileMismatch', { episodes: episodeList(language, input.mismatchedEpisodes) }) },
      },
      notices: [],
    };
  }
  const runnable = runnableGroups(input.groups, input.skipExisting);
  if (runnable.length === 0) return { stop: { notice: { level: 'info', text: text(language, 'nothingToGenerate') } }, notices: [] };
  if (input.unsavedEpisodes.length > 0) {
    const episodes = episodeList(language, input.unsavedEpisodes);
    return {
      stop: {
        notice: { level: 'error', text: text(language, 'unsaved', { episodes }) },
        status: { level: 'error', message: text(language, 'unsavedStatus'), detail: text(language, 'unsavedDetail', { episodes }) },
      },
      notices: [],
    };
  }
  const missing = runnable.filter((group) => group.missingReferenceLines.length > 0);
  if (missing.length === 0) return { groups: runnable, notices: [] };
  const lines = missing
    .slice(0, 4)
    .map(
      (group) =>
        group.title + text(language, 'missingLineSeparator') + group.missingReferenceLines.slice(0, 2).join(text(language, 'missingJoin')),
    );
  if (missing.length > 4) lines.push(text(language, 'missingMore', { count: missing.length - 4 }));
  const notices: RunNotice[] = [{ level: 'warning', text: text(language, 'missingSkipped', { count: missing.length }) }];
  const status: RunStatus = { level: 'warning', message: text(language, 'missingStatus'), detail: lines.join('\n') };
  const remaining = runnable.filter((group) => group.missingReferenceLines.length === 0);
  if (remaining.length === 0) return { stop: { notice: notices[0], status }, notices: [] };
  return { groups: remaining, notices, status };
}

/** Whether the run prepares locally first: not yet done, and a model that takes it. */
export const needsPreparation = (preparationDone: boolean, taskCode: string) =>
  !preparationDone && !NO_PREPARATION_TASK_CODES.has(taskCode.trim());

/** The image limit of a group's local plan: one less for a group after the first of its episode in tail-frame mode. */
export function planImageLimit(
  imageLimit: number,
  group: Pick<CheckGroup, 'partNum' | 'order'>,
  groups: readonly Pick<CheckGroup, 'partNum' | 'order'>[],
  tailFrame: boolean,
) {
  if (!tailFrame) return imageLimit;
  const first = Math.min(...groups.filter((other) => other.partNum === group.partNum).map((other) => other.order));
  return group.order > first ? imageLimit - 1 : imageLimit;
}

/** The clip tasks running in a snapshot. */
export const runningVideoTasks = (snapshot: ClipRuntimeSnapshot | null): ClipGroupTask[] =>
  activeTasksOf(snapshot).filter((task) => task.type === VIDEO_TASK_TYPE);

export interface RuntimeCheckInput<G extends Pick<CheckGroup, 'id'>> {
  language: TextLanguage;
  groups: readonly G[];
  snapshot: ClipRuntimeSnapshot | null;
  tailFrame: boolean;
}

export type RuntimeCheckResult<G> = { stop: CheckStop; notices: RunNotice[] } | { groups: G[]; capacity: number; notices: RunNotice[] };

/** The checks against what already runs: a stop or a batch pending, groups already generating, tail-frame waiting, capacity. */
export function runtimeChecks<G extends Pick<CheckGroup, 'id'>>(input: RuntimeCheckInput<G>): RuntimeCheckResult<G> {
  const { language, snapshot } = input;
  if (snapshot?.stopPendingRequested) return { stop: { notice: { level: 'info', text: text(language, 'stopPending') } }, notices: [] };
  if ((snapshot?.pendingGroupCount ?? 0) > 0)
    return { stop: { notice: { level: 'info', text: text(language, 'pendingGroups') } }, notices: [] };
  const running = runningVideoTasks(snapshot);
  const busy = new Set(running.map((task) => task.groupId));
  const groups = input.groups.filter((group) => !busy.has(group.id));
  const notices: RunNotice[] = [];
  if (groups.length === 0) return { stop: { notice: { level: 'info', text: text(language, 'allGenerating') } }, notices };
  if (groups.length < input.groups.length) {
    notices.push({ level: 'info', text: text(language, 'skippedGenerating', { count: input.groups.length - groups.length }) });
  }
  if (input.tailFrame && running.length > 0)
    return { stop: { notice: { level: 'warning', text: text(language, 'tailFrameBusy') } }, notices };
  const capacity = input.tailFrame ? MAX_VIDEO_TASKS : MAX_VIDEO_TASKS - running.length;
  if (capacity <= 0) {
    return { stop: { notice: { level: 'warning', text: text(language, 'capacityFull', { limit: MAX_VIDEO_TASKS }) } }, notices };
  }
  return { groups, capacity, notices };
}

// ---- scheduling -------------------------------------------------------------------------------

/** The groups of a tail-frame run by episode: episodes ascending, each episode's groups by order. */
export function episodeBuckets<G extends Pick<CheckGroup, 'partNum' | 'order'>>(groups: readonly G[]): G[][] {
  const byPart = new Map<number, G[]>();
  for (const group of groups) byPart.set(group.partNum, [...(byPart.get(group.partNum) ?? []), group]);
  return [...byPart.keys()].sort((a, b) => a - b).map((part) => byPart.get(part)!.sort((a, b) => a.order - b.order));
}

/** How many workers a run starts: one per group (normal) or per episode (tail-frame), at most the capacity. */
export const workerCount = (capacity: number, items: number) => Math.max(0, Math.min(capacity, items));

// ---- ending -----------------------------------------------------------------------------------

export interface GroupOutcomeNote {
  title: string;
  /** The readable failure or chain note. */
  text: string;
}

export interface RunEnding {
  stopped: boolean;
  completed: number;
  total: number;
  failures: readonly GroupOutcomeNote[];
  chainNotes: readonly GroupOutcomeNote[];
}

/** The closing notice and status of a run. */
export function endingOf(language: TextLanguage, ending: RunEnding): { notice: RunNotice; status: RunStatus } {
  if (ending.stopped) {
    return {
      notice: { level: 'info', text: text(language, 'stopped', { k: ending.completed, count: ending.total }) },
      status: { level: 'idle', message: text(language, 'stoppedStatus') },
    };
  }
  if (ending.failures.length + ending.chainNotes.length > 0) {
    const incomplete = Math.max(ending.total - ending.completed, ending.failures.length);
    const line = (note: GroupOutcomeNote) => note.title + text(language, 'detailSeparator') + note.text;
    const details = [...ending.failures.slice(0, 3).map(line), ...ending.chainNotes.slice(0, 3).map(line)].join(
      text(language, 'detailJoin'),
    );
    return {
      notice: { level: 'error', text: text(language, 'finishedWithFailures', { count: incomplete, details }) },
      status: { level: 'error', message: text(language, 'failedStatus') },
    };
  }
  return {
    notice: { level: 'success', text: text(language, 'completed') },
    status: { level: 'success', message: text(language, 'completed') },
  };
}
