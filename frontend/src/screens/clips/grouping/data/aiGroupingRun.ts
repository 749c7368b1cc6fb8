import { thrownText } from '../../../../lib/thrownText';
import { runPool } from '../../../../lib/pool';
import { episodeTag } from '../../../../lib/shotIds';
import type { ReferenceChatOptions } from '../../../../services/cloud-tasks';
import { failureNamingPath, parseProjectJsonText, projectFileNotThere, readProjectTextIfThere } from '../../../../services/projects';
import { isWorkspaceTaskActive, projectCodeOf, type WorkspaceTaskRegistry } from '../../../../services/workspace-tasks';
import type { TextLanguage } from '../../../assets';
import {
  claimEpisodes,
  GROUP_CONFIRMATION_PATH,
  groupFilePath,
  groupPromptFilePath,
  readGroupConfirmation,
  readEpisodeGroupFile,
  writeEpisodeGroups,
  readGroupFile,
  readGroupJsonFile,
  readGroupShots,
  type EpisodeGroupState,
  type GroupDataStore,
  type GroupPayload,
  type GroupShot,
} from '../../../groups';
import type { VideoProfileId } from '../../../workspace';
import { clipsText } from '../../model/language';
import { cleanGroupingReply, episodePercent, groupingReport, noEpisodesMessage, runFailureText } from '../model/aiGrouping';
import { confirmAiEpisodes, readSeedingSource, seedGroupsOf, seedPromptOverrides, type SeedingSource } from './groupSeeding';

// "AI 帮我分组": each chosen episode's storyboard goes to the grouping task, up to fifty at once;
// the cleaned reply becomes the episode's group file, the episode is confirmed with the AI mode
// and its prompt overrides are seeded from the system's prompts and references.

export const AI_GROUPING_ACTION_ID = 'video-clip-ai-grouping';
export const AI_GROUPING_MAX_WORKERS = 50;
const TICK_MS = 1000;
const TICKER_CAP = 95;

export interface GroupingTaskClient {
  generate_video_scene_grouping(options: ReferenceChatOptions): Promise<string>;
}

type Line = (message: string, detail?: string) => void;

export interface AiGroupingEnv {
  projectId: string;
  sectionId: string;
  /** The project folder (shot references are kept only inside it). */
  projectPath: string;
  projectType?: unknown;
  language: TextLanguage;
  profile: VideoProfileId;
  /** The grouping task code of the chosen video model and task language. */
  taskCode: string;
  store: GroupDataStore;
  client: () => GroupingTaskClient | Promise<GroupingTaskClient>;
  registry: Pick<WorkspaceTaskRegistry, 'start' | 'getByAction'>;
  status: { success: Line; warning: Line; error: Line };
  notify: { info(text: string): void; success(text: string): void; warning(text: string): void; error(text: string): void };
  /** Marks episodes busy for the run and frees them after. */
  busy: { mark(episodes: readonly number[]): void; release(episodes: readonly number[]): void };
  seeding: SeedingSource;
  /** Records the new episode states in the section. */
  statesChanged?(states: Record<number, EpisodeGroupState>): void;
  /** Announces changed group files (the "video-groups" artifact). */
  announce(paths: readonly string[]): void;
  reload(): void | Promise<void>;
  /** Milliseconds since 1970. */
  now?: () => number;
  /** Starts a repeating timer; answers its stop. */
  every?: (ms: number, tick: () => void) => () => void;
}

export interface AiGroupingResult {
  outcome: 'success' | 'partial' | 'error' | 'refused';
  saved: number[];
  failures: string[];
}

const defaultEvery = (ms: number, tick: () => void) => {
  const id = setInterval(tick, ms);
  return () => clearInterval(id);
};

const pad2 = (n: number) => String(n).padStart(2, '0');
const shotFilePaths = (episode: number) => [
  `assets/script/voice_scenes_out_part${pad2(episode)}.json`,
  `assets/script/voice_scenes_out_part${episode}.json`,
];

interface ReadEpisode {
  episode: number;
  text: string;
  shots: GroupShot[];
}

/**
 * An episode's storyboard: the two-digit file name first, then the plain number. Only a file that
 * is not there (or blank) sends the read on to the other name; one that cannot be read fails the episode.
 */
async function readShotFile(env: AiGroupingEnv, episode: number): Promise<ReadEpisode> {
  let lastError: unknown = null;
  for (const path of shotFilePaths(episode)) {
    const text = await readProjectTextIfThere(env.store, env.projectId, path, (error) => new Error(failureNamingPath(path, error)));
    if (text === null) {
      lastError = projectFileNotThere(path, env.language);
      continue;
    }
    if (!text.trim()) {
      lastError = new Error(clipsText(env.language, 'grouping.run.shotsEmpty'));
      continue;
    }
    // A storyboard that does not parse is not sent to be grouped: the episode fails, naming it.
    parseProjectJsonText(path, text, { empty: () => null, language: env.language });
    const fileName = path.slice(path.lastIndexOf('/') + 1);
    return { episode, text, shots: readGroupShots(fileName, text, {}, env.projectPath) };
  }
  throw lastError instanceof Error ? lastError : new Error(clipsText(env.language, 'grouping.run.shotsEmpty'));
}

/**
 * Whether an episode has groups on disk now. Its group file, and the prompt-override file the
 * seeding replaces, are read here: one that is there and cannot be read or does not parse rejects
 * naming it, so nothing is paid for or written over the user's groups.
 */
async function groupedOnDisk(env: AiGroupingEnv, episode: number): Promise<boolean> {
  await readGroupJsonFile(env.store, env.projectId, groupPromptFilePath(episode));
  return readGroupFile(await readEpisodeGroupFile(env.store, env.projectId, episode)).length > 0;
}

/** Writes an episode's new groups over its group file as it is at write time: one damaged since the run read it stays. */
function writeGroupFile(env: AiGroupingEnv, episode: number, payload: GroupPayload): Promise<void> {
  return writeEpisodeGroups(env.store, env.projectId, episode, payload).then(() => undefined);
}

/** Groups the episodes `episodes` by AI. Never throws: refusals are infos, failures a toast, status and task error. */
export async function runAiGrouping(env: AiGroupingEnv, episodes: readonly number[], skipGrouped: boolean): Promise<AiGroupingResult> {
  const text = (key: string, vars?: Record<string, string | number>) => clipsText(env.language, `grouping.run.${key}`, vars);
  const refused: AiGroupingResult = { outcome: 'refused', saved: [], failures: [] };
  const targets = [...new Set(episodes)].sort((a, b) => a - b);
  if (targets.length === 0) {
    env.notify.info(noEpisodesMessage(skipGrouped, env.language));
    return refused;
  }
  if (isWorkspaceTaskActive(env.registry.getByAction(env.projectId, env.sectionId, AI_GROUPING_ACTION_ID))) {
    env.notify.info(text('stillRunning'));
    return refused;
  }

  // Not while the episodes' groups are being saved from the editor or their clips generated.
  const claim = claimEpisodes(env.projectId, targets, 'grouping', env.language);
  if (!claim.ok) {
    env.notify.warning(claim.message);
    return refused;
  }

  // Which episodes are grouped is read from their group files now, never from the page: a file
  // that cannot be read stops its episode, naming it, before any task is sent.
  const failures: string[] = [];
  const runnable: number[] = [];
  for (const episode of targets) {
    try {
      if (!(await groupedOnDisk(env, episode)) || !skipGrouped) runnable.push(episode);
    } catch (error) {
      failures.push(text('failureLine', { episode: episodeTag(episode), error: thrownText(error) }));
    }
  }
  if (runnable.length === 0 && failures.length === 0) {
    claim.release();
    env.notify.info(noEpisodesMessage(skipGrouped, env.language));
    return refused;
  }

  const now = env.now ?? Date.now;
  const handle = env.registry.start({
    projectId: env.projectId,
    sectionId: env.sectionId,
    actionId: AI_GROUPING_ACTION_ID,
    // The registry keeps its labels in Chinese and translates them where it shows them.
    label: clipsText('zh', 'grouping.run.label'),
    startMessage: text('started'),
  });
  env.busy.mark(targets);
  let stopTicker = () => {};
  try {
    // A damaged confirmation file, or a file the seeded references are built from that cannot be
    // read, fails the run before any cloud task is spent or any file written.
    await readGroupConfirmation(env.store, env.projectId);
    const seeding = await readSeedingSource(env.seeding);
    const readable: ReadEpisode[] = [];
    for (const episode of runnable) {
      try {
        readable.push(await readShotFile(env, episode));
      } catch (error) {
        failures.push(text('readFailed', { episode: episodeTag(episode), error: thrownText(error) }));
      }
    }
    if (readable.length === 0) throw new Error(runFailureText(failures, text('noReadable')));

    const n = readable.length;
    const workers = Math.min(AI_GROUPING_MAX_WORKERS, Math.max(1, n));
    let percent = 1;
    handle.progress(percent, text('concurrency'), text('concurrencyDetail', { workers, count: n }));
    stopTicker = (env.every ?? defaultEvery)(TICK_MS, () => {
      if (percent >= TICKER_CAP) return;
      percent += 1;
      handle.progress(percent, text('inProgress'), text('waiting'));
    });

    const client = await env.client();
    const payloads = new Map<number, GroupPayload>();
    const shotsOf = new Map<number, GroupShot[]>();
    const written: string[] = [];
    let done = 0;
    await runPool(readable, workers, async ({ episode, text: shotText, shots }) => {
      const label = episodeTag(episode);
      try {
        const reply = await client.generate_video_scene_grouping({
          project_code: projectCodeOf(env.projectId),
          content: shotText,
          task_code: env.taskCode,
          check_cancelled_callback: () => handle.isCancelRequested(),
        });
        const payload = cleanGroupingReply(
          reply,
          shots.map((shot) => shot.sceneId),
          env.language,
        );
        await writeGroupFile(env, episode, payload);
        payloads.set(episode, payload);
        shotsOf.set(episode, shots);
        written.push(groupFilePath(episode));
      } catch (error) {
        failures.push(text('failureLine', { episode: label, error: thrownText(error) }));
      }
      done += 1;
      percent = episodePercent(done, n);
      handle.progress(percent, text('episodeDone', { done, n, episode: label }), label);
    });
    stopTicker();

    if (payloads.size === 0) throw new Error(runFailureText(failures, text('failed')));
    const saved = [...payloads.keys()].sort((a, b) => a - b);
    const nowSeconds = Math.floor(now() / 1000);
    const seeded = await seedPromptOverrides(
      env.store,
      env.projectId,
      env.projectType,
      saved.map((episode) => ({
        episode,
        groups: seedGroupsOf(episode, payloads.get(episode) ?? {}, shotsOf.get(episode) ?? []),
        preserve: false,
      })),
      seeding,
      nowSeconds,
    );
    const states = await confirmAiEpisodes(
      env.store,
      env.projectId,
      env.profile,
      new Map(saved.map((episode) => [episode, payloads.get(episode) ?? {}])),
      nowSeconds,
    );
    env.statesChanged?.(states);

    const report = groupingReport(saved, failures, env.language);
    if (report.toast.kind === 'warning') env.notify.warning(report.toast.text);
    else env.notify.success(report.toast.text);
    env.status[report.status.state](report.status.message, report.status.detail);
    env.announce([...written.sort(), ...seeded, GROUP_CONFIRMATION_PATH]);
    await env.reload();
    handle.success(report.status.message, report.status.detail);
    return { outcome: failures.length > 0 ? 'partial' : 'success', saved, failures };
  } catch (error) {
    const message = thrownText(error);
    env.notify.error(text('failedToast', { error: message }));
    env.status.error(text('failedStatus'), message);
    handle.error(text('failedStatus'), error);
    return { outcome: 'error', saved: [], failures };
  } finally {
    stopTicker();
    claim.release();
    env.busy.release(targets);
  }
}
