import { episodeTag } from '../../../../lib/shotIds';
import type { Project } from '../../../../services/projects';
import type { SupplementGroup } from '../model/groups';
import type { RunningEntry } from '../model/taskRecords';

// What the clip revision section shows around its cards: the remembered episode, the episode
// column with each episode's revised groups, which cards the grid holds, a card's state and the
// frame of its previews. Nothing here reads a file.

/** What the section remembers of its list per project and section while the page lives. */
export interface SupplementListMemory {
  episode: number | null;
}

const memories = new Map<string, SupplementListMemory>();

/** "{project}:{section}:supplement-group-list": the key of the remembered episode and list position. */
export const supplementListMemoryKey = (projectId: string, sectionId: string) => `${projectId}:${sectionId}:supplement-group-list`;

export const readSupplementListMemory = (key: string): SupplementListMemory => memories.get(key) ?? { episode: null };

export function rememberSupplementList(key: string, memory: SupplementListMemory): void {
  memories.set(key, { ...memory });
}

/** Forgets every remembered list (tests). */
export const clearSupplementListMemory = () => memories.clear();

/** A group counts as revised when its current record succeeded with an output. */
export const isRevised = (group: Pick<SupplementGroup, 'status' | 'outputPath'>) => group.status === 'success' && group.outputPath !== '';

export interface EpisodeEntry {
  partNum: number;
  /** "EP01". */
  label: string;
  done: number;
  total: number;
}

/** One entry per episode with groups, in episode order. */
export function supplementEpisodes(groups: readonly SupplementGroup[]): EpisodeEntry[] {
  const byEpisode = new Map<number, SupplementGroup[]>();
  for (const group of groups) byEpisode.set(group.partNum, [...(byEpisode.get(group.partNum) ?? []), group]);
  return [...byEpisode.entries()]
    .sort(([a], [b]) => a - b)
    .map(([partNum, ofEpisode]) => ({
      partNum,
      label: episodeTag(partNum),
      done: ofEpisode.filter(isRevised).length,
      total: ofEpisode.length,
    }));
}

/** The remembered episode while it still has groups, else none (every group is shown). */
export const selectedEpisodeOf = (remembered: number | null, groups: readonly Pick<SupplementGroup, 'partNum'>[]) =>
  remembered !== null && groups.some((group) => group.partNum === remembered) ? remembered : null;

/** The cards of the grid: the selected episode's, else all. */
export const shownGroups = (groups: readonly SupplementGroup[], episode: number | null) =>
  episode === null ? [...groups] : groups.filter((group) => group.partNum === episode);

/** The group key's entries of `running`. */
export const runningOfGroup = (running: readonly RunningEntry[], groupKey: string) =>
  running.filter((entry) => entry.groupKey === groupKey);

/** A card's badge: generating while its record or a task of the group runs, else its revised count. */
export function cardBadge(group: Pick<SupplementGroup, 'status' | 'supplementCount'>, runningTasks: number) {
  if (group.status === 'running' || runningTasks > 0) return { kind: 'running' as const };
  return group.supplementCount > 0 ? { kind: 'revised' as const, count: group.supplementCount } : null;
}

/** The project's video frame: its width and height, else its "a:b" aspect ratio, else 16:9. */
export function projectVideoSize(project: Pick<Project, 'videoResolution'> | null | undefined): { width: number; height: number } {
  const resolution = project?.videoResolution;
  const width = Number(resolution?.width);
  const height = Number(resolution?.height);
  if (width > 0 && height > 0) return { width, height };
  const ratio = /^\s*(\d+(?:\.\d+)?)\s*:\s*(\d+(?:\.\d+)?)\s*$/.exec(String(resolution?.aspectRatio ?? ''));
  if (ratio && Number(ratio[1]) > 0 && Number(ratio[2]) > 0) return { width: Number(ratio[1]), height: Number(ratio[2]) };
  return { width: 16, height: 9 };
}
