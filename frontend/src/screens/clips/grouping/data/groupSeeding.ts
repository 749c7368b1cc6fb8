import { recordPath } from '../../../../lib/recordPaths';
import {
  episodeGroups,
  groupOverridesInEffect,
  groupPromptFilePath,
  groupPromptOverrideJson,
  groupSignature,
  groupingModeLabel,
  systemReferencesOfGroup,
  updateGroupJsonFile,
  writeEpisodeState,
  type EpisodeGroupState,
  type GroupDataStore,
  type GroupPayload,
  type GroupPromptOverride,
  type GroupReferenceContext,
  type GroupShot,
  type StoredGroup,
} from '../../../groups';
import type { VideoProfileId } from '../../../workspace';

// What both grouping flows do once an episode has new groups: its groups as records with their
// shots, the confirmation of its state for the current profile, and the prompt overrides seeded
// from the system's prompt and references of each group.

/** A group with the shots it holds, as the system prompt and references are built from. */
export interface SeedGroup extends StoredGroup {
  scenes: GroupShot[];
}

/** An episode's groups of a payload, each with its shots (in the group's order; unknown ids left out). */
export function seedGroupsOf(episode: number, payload: GroupPayload, shots: readonly GroupShot[]): SeedGroup[] {
  const byId = new Map(shots.map((shot) => [shot.sceneId, shot] as const));
  return episodeGroups(episode, JSON.stringify(payload)).map((group) => ({
    ...group,
    scenes: group.sceneIds.flatMap((id) => {
      const shot = byId.get(id);
      return shot ? [shot] : [];
    }),
  }));
}

export interface SeedingSource {
  /** The group references' loading context (asset index, voices, ignores, project path). */
  referenceContext(): Promise<GroupReferenceContext>;
  /** The prompt the system writes for a group, from the context the references are seeded from. */
  systemPromptOf(group: SeedGroup, context: GroupReferenceContext): string;
}

/**
 * The source with its references' context read now, once: a flow reads it before it writes or
 * spends anything, so a file the references need that cannot be read stops it with nothing replaced.
 */
export async function readSeedingSource(source: SeedingSource): Promise<SeedingSource> {
  const context = await source.referenceContext();
  return { referenceContext: async () => context, systemPromptOf: source.systemPromptOf };
}

/** The system's references of a group as an override stores them: local paths project-relative, addresses kept, others dropped. */
export function seededReferences(group: SeedGroup, ctx: GroupReferenceContext): unknown[] {
  return systemReferencesOfGroup(group.scenes, ctx).flatMap((ref) => {
    const where = recordPath(ctx.projectPath, ref.path);
    if (!where) return [];
    return [{ ...ref, path: where.kind === 'url' ? where.url : where.relative }];
  });
}

export interface SeedEpisode {
  episode: number;
  groups: readonly SeedGroup[];
  /** Existing overrides of the episode's group keys stay. */
  preserve: boolean;
}

/**
 * Writes each episode's prompt-override file: per group the existing override when the episode
 * preserves them and one exists, else the group's system prompt with its system references.
 * Each file is read fresh in its queue and a damaged one rejects unwritten; a preserving episode
 * keeps what it holds, the others replace it. Answers the paths written.
 */
export async function seedPromptOverrides(
  store: GroupDataStore,
  projectId: string,
  projectType: unknown,
  episodes: readonly SeedEpisode[],
  source: SeedingSource,
  nowSeconds: number,
): Promise<string[]> {
  if (episodes.length === 0) return [];
  const ctx = await source.referenceContext();
  const written: string[] = [];
  const seeded = (groups: readonly SeedGroup[], existing: Readonly<Record<string, GroupPromptOverride>>) => {
    const file: Record<string, unknown> = {};
    for (const group of groups) {
      const override: GroupPromptOverride = existing[group.groupKey] ?? {
        prompt: source.systemPromptOf(group, ctx),
        referenceAssetInfos: seededReferences(group, ctx),
        referenceSelectionManual: false,
        referenceSelectionTouched: false,
        updatedAt: nowSeconds,
      };
      file[group.groupKey] = groupPromptOverrideJson(override);
    }
    return file;
  };
  for (const { episode, groups, preserve } of episodes) {
    const path = groupPromptFilePath(episode);
    if (preserve) {
      // A redraw project's style lines leave the kept prompts.
      await updateGroupJsonFile(store, projectId, path, (current) => seeded(groups, groupOverridesInEffect(current, projectType)));
    } else {
      // Replaced whole, over the file as it is at write time: a damaged one rejects and stays.
      await updateGroupJsonFile(store, projectId, path, () => seeded(groups, {}));
    }
    written.push(path);
  }
  return written;
}

/** The state of an episode confirmed now with `signature`, `mode` and `generatedAt` on both sides. */
export function confirmedState(
  signature: string,
  mode: string,
  profile: VideoProfileId,
  generatedAt: number,
  nowSeconds: number,
): EpisodeGroupState {
  return {
    currentSignature: signature,
    currentMode: mode,
    currentProfileId: profile,
    currentGeneratedAt: generatedAt,
    confirmedSignature: signature,
    confirmedMode: mode,
    confirmedProfileId: profile,
    confirmedGeneratedAt: generatedAt,
    confirmedAt: nowSeconds,
  };
}

/**
 * Confirms episodes after an AI grouping: each with its payload's signature, the AI mode, the
 * profile and now on both sides; the confirmation file is written in its one queue. Answers the
 * states written.
 */
export async function confirmAiEpisodes(
  store: GroupDataStore,
  projectId: string,
  profile: VideoProfileId,
  payloads: ReadonlyMap<number, GroupPayload>,
  nowSeconds: number,
): Promise<Record<number, EpisodeGroupState>> {
  const states: Record<number, EpisodeGroupState> = {};
  for (const [episode, payload] of payloads) {
    const signature = await groupSignature(payload);
    if (!signature) continue;
    const state = confirmedState(signature, groupingModeLabel('ai', profile), profile, nowSeconds, nowSeconds);
    await writeEpisodeState(store, projectId, profile, episode, state);
    states[episode] = state;
  }
  return states;
}
