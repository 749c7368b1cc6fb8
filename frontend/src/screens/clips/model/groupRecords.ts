import { isJsonObject } from '../../../lib/aiJson';
import { trimName } from '../../../lib/names';
import { compareShotIdsByNumber } from '../../../lib/shotIds';
import type { TextLanguage } from '../../assets';
import {
  isEpisodeConfirmed,
  type EpisodeGroupState,
  type GroupPromptOverride,
  type GroupReferenceContext,
  type GroupShot,
  type StoredGroup,
} from '../../groups';
import type { FailureIndexMap } from './indexes';
import { clipsText } from './language';

// The groups of the video clips section as records: each stored group with its shots, and what the
// cards show beside the prompt view: the director's note, the grouping mode and the last failure.

/** A stored group with its shots (and their clip paths). */
export interface ClipGroupBase extends StoredGroup {
  scenes: GroupShot[];
}

/** The prompt view of a group, built by the caller from the group, its override and the loading context. */
export type GroupViewBuilder<V extends object> = (
  group: ClipGroupBase,
  override: GroupPromptOverride | null,
  context: GroupReferenceContext,
) => V;

export type ClipGroupRecord<V extends object = object> = ClipGroupBase &
  V & {
    directorNote: string;
    /** The episode's confirmed mode, else its current one. */
    groupModeLabel: string;
    /** The last failure recorded for the group, else "". */
    videoFailureMessage: string;
  };

export const DIRECTOR_NOTES_FILE = 'scene_video_director_notes.json';

const pad2 = (n: number) => String(n).padStart(2, '0');

const noteText = (value: unknown) => (isJsonObject(value) ? trimName(value.note) : trimName(value));

/** A group's director note: under "part<NN>::<ids joined by |>", else "<ids joined by |>"; an object value gives its `note`. */
export function directorNoteOf(notes: unknown, partNum: number, sceneIds: readonly string[]): string {
  if (!isJsonObject(notes)) return '';
  const ids = sceneIds.join('|');
  return noteText(notes[`part${pad2(partNum)}::${ids}`]) || noteText(notes[ids]);
}

/** Shots ordered by episode, then shot number; equal ids keep their file order. */
export const sortShots = (shots: readonly GroupShot[]) =>
  [...shots].sort((a, b) => a.partNum - b.partNum || compareShotIdsByNumber(a.sceneId, b.sceneId));

export interface GroupRecordInput<V extends object> {
  groups: readonly StoredGroup[];
  shots: readonly GroupShot[];
  overrides: Readonly<Record<number, Readonly<Record<string, GroupPromptOverride>>>>;
  states: Readonly<Record<number, EpisodeGroupState>>;
  failures: FailureIndexMap;
  notes: unknown;
  context: GroupReferenceContext;
  buildView: GroupViewBuilder<V>;
}

/** The group records, ordered by episode and group order. */
export function buildGroupRecords<V extends object>(input: GroupRecordInput<V>): ClipGroupRecord<V>[] {
  const byId = new Map(input.shots.map((shot) => [shot.sceneId, shot]));
  return [...input.groups]
    .sort((a, b) => a.partNum - b.partNum || a.order - b.order)
    .map((group) => {
      const base: ClipGroupBase = { ...group, scenes: group.sceneIds.flatMap((id) => byId.get(id) ?? []) };
      const view = input.buildView(base, input.overrides[group.partNum]?.[group.groupKey] ?? null, input.context);
      const state = input.states[group.partNum];
      return {
        ...base,
        ...view,
        directorNote: directorNoteOf(input.notes, group.partNum, group.sceneIds),
        groupModeLabel: state ? state.confirmedMode || state.currentMode : '',
        videoFailureMessage: input.failures[group.id]?.errorMessage ?? '',
      };
    });
}

/** The groups of confirmed episodes. */
export const visibleGroups = <G extends StoredGroup>(groups: readonly G[], states: Readonly<Record<number, EpisodeGroupState>>) =>
  groups.filter((group) => {
    const state = states[group.partNum];
    return !!state && isEpisodeConfirmed(state);
  });

/** Whether any shot of the group has a clip. */
export const groupHasVideo = (group: Pick<ClipGroupBase, 'scenes'>) => group.scenes.some((shot) => shot.videoPath !== '');

/** "{n} 个分组｜{m} 个已生成" for the groups. */
export const groupCountsText = (language: TextLanguage, groups: readonly Pick<ClipGroupBase, 'scenes'>[]) =>
  clipsText(language, 'load.counts', { count: groups.length, m: groups.filter(groupHasVideo).length });
