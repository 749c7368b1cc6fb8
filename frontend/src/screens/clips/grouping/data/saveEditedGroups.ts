import { thrownText } from '../../../../lib/thrownText';
import type { TextLanguage } from '../../../assets';
import {
  claimEpisodes,
  GROUP_CONFIRMATION_PATH,
  groupFilePath,
  groupingModeLabel,
  groupPromptFilePath,
  groupSignature,
  parseGroupText,
  readEpisodeGroupFile,
  readGroupJsonFile,
  readGroupStates,
  writeEpisodeGroups,
  writeEpisodeState,
  type EpisodeGroupState,
  type GroupDataStore,
  type GroupPayload,
  type GroupShot,
} from '../../../groups';
import type { VideoProfileId } from '../../../workspace';
import { clipsText } from '../../model/language';
import { episodeLabels } from '../model/aiGrouping';
import { confirmedState, readSeedingSource, seedGroupsOf, seedPromptOverrides, type SeedingSource } from './groupSeeding';

// Saving the groups editor: the edited text is read back and checked, each episode's group file
// written, its state confirmed for the current profile, and the prompt overrides seeded — fresh
// for the episodes whose groups changed, kept for the others.

type Line = (message: string, detail?: string) => void;

export interface SaveEditedGroupsEnv {
  projectId: string;
  projectType?: unknown;
  language: TextLanguage;
  profile: VideoProfileId;
  store: GroupDataStore;
  /** The episode states the section holds now (their current mode and production time come first). */
  sectionStates: Readonly<Record<number, EpisodeGroupState>>;
  seeding: SeedingSource;
  status: { success: Line; error: Line };
  notify: { success(text: string): void; error(text: string): void };
  statesChanged?(states: Record<number, EpisodeGroupState>): void;
  announce(paths: readonly string[]): void;
  reload(): void | Promise<void>;
  /** Milliseconds since 1970. */
  now?: () => number;
}

export type SaveEditedGroupsResult =
  /** Nothing was written: the lines to show in the dialog. */
  | { outcome: 'invalid'; errors: string[] }
  /** Writing failed part-way: the line to show in the dialog. */
  | { outcome: 'failed'; errors: string[] }
  | { outcome: 'saved'; changed: number[]; unchanged: number[] };

const MAX_SHOWN_ERRORS = 4;

/** Saves the editor's text for `episodes`, whose shots are `shots`. Never throws. */
export async function saveEditedGroups(
  env: SaveEditedGroupsEnv,
  episodes: readonly number[],
  shots: readonly GroupShot[],
  text: string,
): Promise<SaveEditedGroupsResult> {
  const t = (key: string, vars?: Record<string, string | number>) => clipsText(env.language, `grouping.editor.${key}`, vars);
  const targets = [...new Set(episodes)].sort((a, b) => a - b);
  if (targets.length === 0) return { outcome: 'invalid', errors: [t('nothingToSave')] };
  const parsed = parseGroupText(text, targets, shots, env.language);
  if (parsed.errors.length > 0) return { outcome: 'invalid', errors: parsed.errors.slice(0, MAX_SHOWN_ERRORS) };
  const payloads = new Map<number, GroupPayload>(
    targets.flatMap((episode) => {
      const payload = parsed.payloadsByPart[episode] ?? {};
      return Object.keys(payload).length > 0 ? [[episode, payload] as const] : [];
    }),
  );
  if (payloads.size === 0) return { outcome: 'invalid', errors: [t('noContent')] };

  // Not while the episodes are being grouped by AI or their clips generated.
  const claim = claimEpisodes(env.projectId, payloads.keys(), 'editing', env.language);
  if (!claim.ok) {
    env.notify.error(claim.message);
    env.status.error(t('saveFailedStatus'), claim.message);
    return { outcome: 'failed', errors: [claim.message] };
  }
  try {
    const now = env.now ?? Date.now;
    const nowSeconds = Math.floor(now() / 1000);
    const loaded = (await readGroupStates(env.store, env.projectId, env.profile)).parts;
    // The references the overrides are seeded from, and every group and override file the save
    // replaces, are read before any of them is written: one that is there and cannot be read or
    // does not parse stops the save, naming it, with nothing written over it.
    const seeding = await readSeedingSource(env.seeding);
    for (const episode of payloads.keys()) {
      await readEpisodeGroupFile(env.store, env.projectId, episode);
      await readGroupJsonFile(env.store, env.projectId, groupPromptFilePath(episode));
    }
    const changed: number[] = [];
    const unchanged: number[] = [];
    const states: Record<number, EpisodeGroupState> = {};
    for (const [episode, payload] of payloads) {
      await writeEpisodeGroups(env.store, env.projectId, episode, payload);
      const signature = await groupSignature(payload);
      (signature !== (loaded[episode]?.confirmedSignature ?? '') ? changed : unchanged).push(episode);
      const section = env.sectionStates[episode];
      const before = loaded[episode];
      const mode = section?.currentMode || before?.currentMode || groupingModeLabel('ai', env.profile);
      const generatedAt = section?.currentGeneratedAt || before?.currentGeneratedAt || nowSeconds;
      states[episode] = confirmedState(signature, mode, env.profile, generatedAt, nowSeconds);
      await writeEpisodeState(env.store, env.projectId, env.profile, episode, states[episode]);
    }
    env.statesChanged?.(states);
    const preserved = new Set(unchanged);
    const seeded = await seedPromptOverrides(
      env.store,
      env.projectId,
      env.projectType,
      [...payloads].map(([episode, payload]) => ({
        episode,
        groups: seedGroupsOf(
          episode,
          payload,
          shots.filter((shot) => shot.partNum === episode),
        ),
        preserve: preserved.has(episode),
      })),
      seeding,
      nowSeconds,
    );
    env.announce([...[...payloads.keys()].map(groupFilePath), ...seeded, GROUP_CONFIRMATION_PATH]);
    const saved = t('saved');
    env.notify.success(saved);
    env.status.success(saved, episodeLabels([...payloads.keys()], env.language));
    await env.reload();
    return { outcome: 'saved', changed, unchanged };
  } catch (error) {
    const message = thrownText(error);
    env.notify.error(t('saveFailedToast', { error: message }));
    env.status.error(t('saveFailedStatus'), message);
    return { outcome: 'failed', errors: [t('confirmFailed', { error: message })] };
  } finally {
    claim.release();
  }
}
