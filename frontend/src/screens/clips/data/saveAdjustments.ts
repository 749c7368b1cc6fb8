import {
  GROUP_CONFIRMATION_PATH,
  groupFilePath,
  groupingModeLabel,
  groupPromptFilePath,
  groupSignature,
  readGroupConfirmation,
  writeEpisodeGroups,
  writeEpisodeState,
  writeGroupOverride,
  type EpisodeGroupState,
  type GroupDataStore,
  type GroupPayload,
} from '../../groups';
import type { VideoProfileId } from '../../workspace';

// Saving the automatic group adjustments made before a run: each adjusted episode gets its new
// group file, a state that is both produced and confirmed (so the run may use it at once), and a
// prompt override per group. All writes go through the per-file queues every screen shares.

/** One group of an adjusted episode as the override is written for it. */
export interface AdjustedGroup {
  partNum: number;
  groupKey: string;
  /** The group's own prompt text; the system prompt stands in when it is empty. */
  prompt: string;
}

/** What a group's override holds besides its prompt text. */
export interface AdjustedGroupReferences {
  systemPrompt: string;
  references: unknown[];
  manual: boolean;
}

export interface SaveAdjustmentsInput {
  store: GroupDataStore;
  projectId: string;
  profile: VideoProfileId;
  /** The new groups of each adjusted episode. */
  payloadsByPart: Readonly<Record<number, GroupPayload>>;
  /** The episodes' states in effect for the profile (for their current modes). */
  states: Readonly<Record<number, EpisodeGroupState>>;
  /** The groups after the adjustment; those of adjusted episodes get overrides. */
  groups: readonly AdjustedGroup[];
  /** A group's system prompt, reference list and manual flag. */
  referencesOf(group: AdjustedGroup): AdjustedGroupReferences;
  /** Milliseconds since 1970; the clock unless a test gives its own. */
  now?: () => number;
}

/** Writes the adjusted episodes' groups, states and overrides; answers the project-relative files written. */
export async function saveAdjustments(input: SaveAdjustmentsInput): Promise<string[]> {
  const episodes = Object.keys(input.payloadsByPart)
    .map(Number)
    .filter((episode) => Number.isInteger(episode) && episode > 0)
    .sort((a, b) => a - b);
  if (episodes.length === 0) return [];
  const at = Math.floor((input.now ?? Date.now)() / 1000);
  // A damaged confirmation file stops the save before any group file is replaced.
  await readGroupConfirmation(input.store, input.projectId);
  const changed: string[] = [];
  for (const episode of episodes) {
    const written = await writeEpisodeGroups(input.store, input.projectId, episode, input.payloadsByPart[episode]);
    changed.push(groupFilePath(episode));
    const signature = await groupSignature(written);
    const mode = input.states[episode]?.currentMode || groupingModeLabel('ai', input.profile);
    const state: EpisodeGroupState = {
      currentSignature: signature,
      currentMode: mode,
      currentProfileId: input.profile,
      currentGeneratedAt: at,
      confirmedSignature: signature,
      confirmedMode: mode,
      confirmedProfileId: input.profile,
      confirmedGeneratedAt: at,
      confirmedAt: at,
    };
    await writeEpisodeState(input.store, input.projectId, input.profile, episode, state);
  }
  changed.push(GROUP_CONFIRMATION_PATH);
  const adjusted = new Set(episodes);
  for (const group of input.groups) {
    if (!adjusted.has(group.partNum)) continue;
    const { systemPrompt, references, manual } = input.referencesOf(group);
    await writeGroupOverride(input.store, input.projectId, group.partNum, group.groupKey, {
      prompt: group.prompt.trim() || systemPrompt,
      referenceAssetInfos: references,
      referenceSelectionManual: manual,
      referenceSelectionTouched: false,
      updatedAt: at,
    });
    const path = groupPromptFilePath(group.partNum);
    if (!changed.includes(path)) changed.push(path);
  }
  return changed;
}
