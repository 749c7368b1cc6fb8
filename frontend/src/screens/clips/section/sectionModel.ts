import { episodeTag } from '../../../lib/shotIds';
import type { TextLanguage } from '../../assets';
import {
  awaitingConfirmationLabel,
  clipPathCandidates,
  episodesConfirmedUnderOtherProfile,
  groupStatusLabel,
  groupTitle,
  isEpisodeConfirmed,
  isEpisodeUnconfirmed,
  type GroupStatePair,
  type StoredGroup,
  type TitledGroup,
} from '../../groups';
import type { VideoProfileId, WorkspaceMediaItem } from '../../workspace';
import { groupHasVideo, type ClipGroupBase } from '../model/groupRecords';
import { clipsText } from '../model/language';
import { usablePath } from '../model/referenceTiles';

// What the video clips section shows around its cards: which episode and groups the list holds,
// the episode shortcuts, the grouping status line, the playlists of the play buttons and the
// skeleton counts while loading. Nothing here reads a file.

type ShortcutGroup = StoredGroup & Pick<ClipGroupBase, 'scenes'>;

/** What the section remembers of its list per project and section while the window lives. */
export interface GroupListMemory {
  expandedShortcutPart: number | null;
  selectedShortcutGroupId: string | null;
}

const memories = new Map<string, GroupListMemory>();

/** The memory key of a section's group list: "<project>:<section>:group-list". */
export const groupListMemoryKey = (projectId: string, sectionId: string) => `${projectId}:${sectionId}:group-list`;

export const readGroupListMemory = (key: string): GroupListMemory =>
  memories.get(key) ?? { expandedShortcutPart: null, selectedShortcutGroupId: null };

export function rememberGroupList(key: string, memory: GroupListMemory): void {
  memories.set(key, { ...memory });
}

/** Forgets every remembered list (tests). */
export const clearGroupListMemory = () => memories.clear();

const episodesOf = (groups: readonly Pick<StoredGroup, 'partNum'>[]) =>
  [...new Set(groups.map((group) => group.partNum))].sort((a, b) => a - b);

/**
 * The episode the list shows: the remembered one while it has groups, else the last episode with
 * confirmed groups, else the last with groups; null without groups.
 */
export function shownEpisode(
  remembered: number | null,
  groups: readonly Pick<StoredGroup, 'partNum'>[],
  visible: readonly Pick<StoredGroup, 'partNum'>[],
): number | null {
  const withGroups = episodesOf(groups);
  if (remembered !== null && withGroups.includes(remembered)) return remembered;
  const confirmed = episodesOf(visible);
  return confirmed.at(-1) ?? withGroups.at(-1) ?? null;
}

/** The list after an AI grouping saved `saved`: the first episode grouped, all its groups. */
export const listAfterGrouping = (saved: readonly number[]): GroupListMemory => ({
  expandedShortcutPart: saved.length > 0 ? Math.min(...saved) : null,
  selectedShortcutGroupId: null,
});

export type ListContent<G> = { kind: 'groups'; groups: G[] } | { kind: 'unconfirmed'; episode: number } | { kind: 'empty' };

/** What the list holds: the chosen group alone, else the shown episode's groups, or why it holds none. */
export function listContent<G extends Pick<StoredGroup, 'partNum' | 'id'>>(
  memory: GroupListMemory,
  groups: readonly Pick<StoredGroup, 'partNum'>[],
  visible: readonly G[],
): ListContent<G> {
  const episode = shownEpisode(memory.expandedShortcutPart, groups, visible);
  if (episode === null) return { kind: 'empty' };
  const ofEpisode = visible.filter((group) => group.partNum === episode);
  if (ofEpisode.length === 0) return { kind: 'unconfirmed', episode };
  const chosen = ofEpisode.find((group) => group.id === memory.selectedShortcutGroupId);
  return { kind: 'groups', groups: chosen ? [chosen] : ofEpisode };
}

export interface ShortcutGroupRow {
  id: string;
  label: string;
}

export interface ShortcutEntry {
  partNum: number;
  label: string;
  /** "generated/groups" for a confirmed episode, else "待分组". */
  summary: string;
  confirmed: boolean;
  groups: ShortcutGroupRow[];
}

/** One shortcut per episode that has groups; a confirmed episode lists its groups with their state. */
export function shortcutEntries(
  groups: readonly ShortcutGroup[],
  visible: readonly ShortcutGroup[],
  generatingGroupIds: ReadonlySet<string>,
  language: TextLanguage,
): ShortcutEntry[] {
  return episodesOf(groups).map((partNum) => {
    const shown = visible.filter((group) => group.partNum === partNum);
    const confirmed = shown.length > 0;
    return {
      partNum,
      label: episodeTag(partNum),
      summary: confirmed ? `${shown.filter(groupHasVideo).length}/${shown.length}` : clipsText(language, 'section.shortcuts.pending'),
      confirmed,
      groups: shown.map((group) => ({
        id: group.id,
        label: groupStatusLabel(group.order, { generating: generatingGroupIds.has(group.id), hasClip: groupHasVideo(group) }, language),
      })),
    };
  });
}

const episodeList = (episodes: readonly number[], language: TextLanguage) =>
  episodes.map(episodeTag).join(clipsText(language, 'section.episodeSeparator'));

/** The grouping zone's status line: episodes awaiting confirmation, a model mismatch, a regroup, else the hint. */
export function groupingStatusLine(states: GroupStatePair, profile: VideoProfileId, language: TextLanguage): string {
  const entries = Object.entries(states.parts).map(([episode, state]) => [Number(episode), state] as const);
  const awaiting = entries
    .filter(([, state]) => isEpisodeUnconfirmed(state))
    .map(([episode]) => episode)
    .sort((a, b) => a - b);
  if (awaiting.length > 0) return awaitingConfirmationLabel(awaiting, language);
  const mismatched = episodesConfirmedUnderOtherProfile(states.parts, profile);
  if (mismatched.length > 0) return clipsText(language, 'section.grouping.mismatch', { episodes: episodeList(mismatched, language) });
  const regroup = [...states.needsRegroupParts].sort((a, b) => a - b);
  if (regroup.length > 0) return clipsText(language, 'section.grouping.regroup', { episodes: episodeList(regroup, language) });
  return clipsText(language, 'section.grouping.hint');
}

/** Whether an episode's grouping is confirmed and was made for `profile`. */
export function groupingMatchesModel(states: GroupStatePair, profile: VideoProfileId, partNum: number): boolean {
  const state = states.parts[partNum];
  if (!state || !isEpisodeConfirmed(state)) return false;
  return !episodesConfirmedUnderOtherProfile({ [partNum]: state }, profile).includes(partNum);
}

/** The placeholders while loading: cards min(max(shown, 4), 6); shortcut rows min(max(episodes × 2, 5), 9). */
export const skeletonCounts = (shownCards: number, episodes: number) => ({
  cards: Math.min(Math.max(shownCards, 4), 6),
  shortcuts: Math.min(Math.max(episodes * 2, 5), 9),
});

type PlayableGroup = TitledGroup &
  Pick<StoredGroup, 'id'> & { scenes: readonly { sceneId: string; videoPath: string; duration: unknown }[] };

/** The clip a group plays: its first shot video, made absolute ("" when none stays in the project). */
export function groupClip(projectPath: string, group: { scenes: readonly { sceneId: string; videoPath: string }[] }): string {
  const shot = group.scenes.find((scene) => scene.videoPath !== '');
  if (!shot) return '';
  // Older runs stored clips under "videos/…" or by bare name: they live under output/videos now.
  const [clip] = clipPathCandidates(projectPath, shot.sceneId, shot.videoPath);
  return clip ? usablePath(projectPath, clip) : '';
}

/** An episode's groups that have a clip, in order, as the player's playlist (titled by group), with their ids. */
export function episodePlaylist(
  projectPath: string,
  groups: readonly PlayableGroup[],
  partNum: number,
  language: TextLanguage,
): { ids: string[]; items: WorkspaceMediaItem[] } {
  const ids: string[] = [];
  const items: WorkspaceMediaItem[] = [];
  for (const group of groups.filter((entry) => entry.partNum === partNum).sort((a, b) => a.order - b.order)) {
    const clip = groupClip(projectPath, group);
    if (!clip) continue;
    const local = !/^https?:\/\//i.test(clip);
    ids.push(group.id);
    items.push({ source: clip, title: groupTitle(group, language), localPath: local ? clip : null, isLocalFile: local });
  }
  return { ids, items };
}
