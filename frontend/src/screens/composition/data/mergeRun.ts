import { errorText } from '../../../lib/errorText';
import { runPool } from '../../../lib/pool';
import { createTaskService } from '../../../services/cloud-tasks';
import {
  frontendLog,
  mediaApi,
  type ConcatPreprocessOptions,
  type VideoDimensions,
  type VideoLabelOptions,
} from '../../../services/native';
import {
  buildAbsoluteProjectPath,
  failureNamingPath,
  parseProjectJsonText,
  projectStore,
  readProjectJsonFile,
  readProjectTextIfThere,
  type Project,
} from '../../../services/projects';
import { withoutPathNotice } from '../../../services/windows';
import { onProjectCancellation } from '../../../services/workspace-tasks';
import { CLIP_INDEX_FILE, CLIP_INDEX_PATH } from '../../clips';
import type { TextLanguage } from '../../assets';
import {
  CLIP_FOLDER,
  clipRelativePath,
  MERGED_FOLDER,
  mergedFileOf,
  type CompositionSourceMode,
  type EpisodeEntry,
} from '../model/episodes';
import { compositionText } from '../model/language';
import { SYNTHESIS_LOG, SYNTHESIS_LOG_TARGET } from '../model/logs';
import { intermediatePath, labelSourceTag, mergedOutputPath, preprocessedClipTag } from '../model/names';
import { runLabelText, SUBTITLE_MAX_WIDTH_RATIO, type MergeOptions, type VideoSize } from '../model/options';
import { episodeProgressRange, startEpisodeProgress } from '../model/progress';
import {
  buildClipIndexMap,
  buildSceneLineMap,
  clipSceneLines,
  voiceSceneFiles,
  type ClipIndexMap,
  type SceneLineMap,
} from '../model/sceneLines';
import { chosenEpisodes, episodesToMerge, type ChosenEpisode, type MergeSelection } from '../model/selection';
import { shortfallList, type ClipShortfall } from '../model/shortfalls';
import { episodeTargetSize, probeFailedText, type ClipSizeProbe } from '../model/sizes';
import { subtitleLanguage, subtitleMetaPath, transcriptPath } from '../model/subtitles';
import type { ClipListStore, SectionStatus } from './listLoad';
import { makeClipSubtitles, type SubtitleEnv, type SubtitleTaskClient } from './subtitleRun';

// The merge run: every chosen episode becomes one video in the merged folder. Its clips are
// re-encoded to the episode's one size (with their subtitles burnt in when asked), joined, and
// labelled when asked. Sizes are checked for every episode before anything is written. A stop
// takes effect at the run's next check; a media command already running finishes first.
// Everything outside (media commands, project files, the cloud, the status line, toasts, the
// file browser, the clock) comes in through the environment, so tests run it on fakes.

/** The media commands a run uses. */
export interface MergeMedia {
  getVideoDimensions(videoFile: string): Promise<VideoDimensions>;
  preprocessVideoForConcat(inputVideo: string, outputVideo: string, options: ConcatPreprocessOptions): Promise<string>;
  concatVideos(videoFiles: string[], outputFile: string): Promise<boolean>;
  applyVideoLabel(inputVideo: string, outputVideo: string, options: VideoLabelOptions): Promise<string>;
  getDuration(path: string): Promise<{ duration: number }>;
}

/** The project files a run reads and writes. */
export interface MergeStore extends ClipListStore {
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
  downloadFile(projectId: string, relativePath: string, url: string): Promise<unknown>;
}

/** Toasts. */
export interface MergeNotices {
  success(text: string): void;
  info(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

export interface MergeLog {
  info(message: string, payload?: unknown): void;
  warn(message: string, payload?: unknown): void;
  error(message: string, payload?: unknown): void;
}

export interface MergeEnv {
  media: MergeMedia;
  store: MergeStore;
  /** The cloud task service; asked for once per run, and only with subtitles on. */
  taskService(): Promise<SubtitleTaskClient>;
  status: SectionStatus;
  notices: MergeNotices;
  /** Opens a folder in the system file browser. */
  openPath(path: string): Promise<unknown>;
  log: MergeLog;
  /** Milliseconds since the epoch. */
  now(): number;
  /** Runs the handler when the project is cancelled (its window closed); answers the unsubscribe. */
  onProjectCancellation(projectId: string, handler: () => void): () => void;
}

/** The environment of the running studio: the native media commands and project store, the cloud, the native log. */
export function createMergeEnv(status: SectionStatus, notices: MergeNotices): MergeEnv {
  return {
    media: mediaApi,
    store: projectStore,
    taskService: () => createTaskService(),
    status,
    notices,
    openPath: (path) => projectStore.openLocalPath(path),
    log: {
      info: (message, payload) => void frontendLog.info(message, payload, SYNTHESIS_LOG_TARGET),
      warn: (message, payload) => void frontendLog.warn(message, payload, SYNTHESIS_LOG_TARGET),
      error: (message, payload) => void frontendLog.error(message, payload, SYNTHESIS_LOG_TARGET),
    },
    now: () => Date.now(),
    onProjectCancellation: (projectId, handler) => onProjectCancellation(projectId, () => handler()),
  };
}

export interface MergeRunInput {
  projectId: string;
  mode: CompositionSourceMode;
  /** The interface language of the texts. */
  language: TextLanguage;
  entries: readonly EpisodeEntry[];
  selection: MergeSelection;
  options: MergeOptions;
  /** A stop was asked for (the button or the project's cancellation): the section leaves its merging state now. */
  onStopRequested?(): void;
  /** Reloads the section's list after a completed run. */
  reload(): Promise<unknown> | void;
}

/** "completed-with-warnings": every episode was merged, but some clips went in other than asked (see `shortfalls`). */
export type MergeOutcome = 'not-started' | 'skipped' | 'stopped' | 'completed' | 'completed-with-warnings' | 'failed';

export interface MergeRunResult {
  outcome: MergeOutcome;
  /** Episodes merged by this run. */
  done: number;
  /** Episodes the run set out to merge. */
  total: number;
  /** The failure's text for "failed". */
  error?: string;
  /** The clips merged without their subtitles or at their own size, for "completed-with-warnings". */
  shortfalls?: ClipShortfall[];
}

export interface MergeRun {
  /** Settles when the run has ended (never rejects). */
  result: Promise<MergeRunResult>;
  /** Asks the run to stop at its next check. */
  stop(): void;
  isStopped(): boolean;
}

const PROBE_EPISODES_AT_ONCE = 3;
const PROBE_CLIPS_AT_ONCE = 6;
const SUBTITLED_CLIPS_AT_ONCE = 2;
const PLAIN_CLIPS_AT_ONCE = 6;
const PERCENT = (percent: number) => ({ completed: percent, total: 100 });

/** The absolute merged folder of a project ("" without a project folder). */
export const mergedFolderPath = (project: Pick<Project, 'projectPath'> | null | undefined) =>
  project?.projectPath?.trim() ? buildAbsoluteProjectPath(project, MERGED_FOLDER) : '';

/** Opens the merged folder in the file browser; a missing project folder or a failure is told as a toast. */
export async function openMergedFolder(
  env: Pick<MergeEnv, 'openPath' | 'notices' | 'log'>,
  project: Pick<Project, 'projectPath'> | null | undefined,
  language: TextLanguage,
): Promise<boolean> {
  const folder = mergedFolderPath(project);
  if (!folder) {
    env.notices.error(compositionText(language, 'merge.folder.noProject'));
    return false;
  }
  try {
    await env.openPath(folder);
    return true;
  } catch (error) {
    const reason = errorText(error);
    env.notices.error(compositionText(language, 'merge.folder.openFailed', { error: reason }));
    env.log.error(SYNTHESIS_LOG.openFailed, { folder, error: reason });
    return false;
  }
}

interface SubtitleMaps {
  sceneLines: SceneLineMap;
  clipIndex: ClipIndexMap;
}

const SCRIPT_FOLDER = 'assets/script';

/**
 * The storyboard lines by shot and the clip index, read once for the run. They decide which clips
 * get subtitles (and paid subtitle tasks): a folder that cannot be listed, or a storyboard or the
 * index that is there but cannot be read or does not parse, stops the run naming it instead of
 * leaving lines out.
 */
async function readSubtitleMaps(store: MergeStore, projectId: string, project: Project, language: TextLanguage): Promise<SubtitleMaps> {
  const readIfThere = async (path: string) =>
    (await readProjectTextIfThere(
      store,
      projectId,
      path,
      (error) => new RunFailure(compositionText(language, 'merge.run.fileUnreadable', { file: path, error: errorText(error) })),
    )) ?? '';
  const scriptNames = await store.listProjectFiles(projectId, SCRIPT_FOLDER);
  const voiceFiles = await Promise.all(
    voiceSceneFiles(scriptNames).map(async (name) => {
      const path = `${SCRIPT_FOLDER}/${name}`;
      const text = await readIfThere(path);
      parseProjectJsonText<unknown>(path, text, { empty: () => undefined, language });
      return { name, text };
    }),
  );
  const clipJson = await store.listProjectFiles(projectId, CLIP_FOLDER);
  const indexText = clipJson.includes(CLIP_INDEX_FILE) ? await readIfThere(CLIP_INDEX_PATH) : '';
  const index = parseProjectJsonText<unknown>(CLIP_INDEX_PATH, indexText, { empty: () => undefined, language });
  return { sceneLines: buildSceneLineMap(voiceFiles), clipIndex: buildClipIndexMap(project, index) };
}

class RunFailure extends Error {}

/**
 * A clip's subtitles write its transcript and its run record whole: one of those that is there
 * but cannot be read or does not parse stops the run naming it before any task is sent, and is
 * left as it is.
 */
async function checkSubtitleRecords(
  store: MergeStore,
  projectId: string,
  language: TextLanguage,
  episodes: readonly ChosenEpisode[],
  maps: SubtitleMaps,
): Promise<void> {
  for (const item of episodes) {
    for (const file of item.files) {
      if (clipSceneLines(maps.sceneLines, maps.clipIndex, clipRelativePath(item.entry, file), file).length === 0) continue;
      for (const path of [transcriptPath(item.entry.episode, file), subtitleMetaPath(item.entry.episode, file)]) {
        try {
          await readProjectJsonFile<unknown>(store, projectId, path, { empty: () => null, language });
        } catch (error) {
          throw new RunFailure(errorText(error));
        }
      }
    }
  }
}

// The episodes whose merged file a run is writing, page-wide, by project and episode. A stopped
// run leaves its merging state at once while its media command under way still writes the
// episode's file: a later run of that episode waits for it before its own commands start.
const episodeWriters = new Map<string, Promise<void>>();
const episodeWriterKey = (projectId: string, episode: string) => `${projectId}\u0000${episode}`;

/** Whether a run is still writing the episode's merged file. */
export const isEpisodeBeingWritten = (projectId: string, episode: string) => episodeWriters.has(episodeWriterKey(projectId, episode));

// Waits for the run writing the episode (if any), then holds the episode until `release`.
async function holdEpisode(projectId: string, episode: string, onWait: () => void): Promise<() => void> {
  const key = episodeWriterKey(projectId, episode);
  let release!: () => void;
  const mine = new Promise<void>((resolve) => (release = resolve));
  const previous = episodeWriters.get(key);
  // Taken before waiting, so a third run waits for this one and not beside it.
  const chained = previous ? previous.then(() => mine) : mine;
  episodeWriters.set(key, chained);
  if (previous) {
    onWait();
    await previous;
  }
  return () => {
    release();
    if (episodeWriters.get(key) === chained) episodeWriters.delete(key);
  };
}

/** Starts a merge run; the section shows its merging state until `result` settles or a stop is asked for. */
export function startMergeRun(env: MergeEnv, input: MergeRunInput): MergeRun {
  let stopped = false;
  // Called on stop: the progress of the episode under way stops with it.
  const onStop = new Set<() => void>();
  const text = (key: string, vars?: Record<string, string | number>) => compositionText(input.language, key, vars);
  const stop = () => {
    if (stopped) return;
    stopped = true;
    for (const halt of [...onStop]) halt();
    env.status.idle(text('merge.run.stopRequested'));
    env.notices.info(text('merge.run.stopRequested'));
    input.onStopRequested?.();
  };
  const unsubscribe = env.onProjectCancellation(input.projectId, stop);
  const result = runMerge(env, input, () => stopped, onStop).finally(unsubscribe);
  return { result, stop, isStopped: () => stopped };
}

async function runMerge(env: MergeEnv, input: MergeRunInput, isStopped: () => boolean, onStop: Set<() => void>): Promise<MergeRunResult> {
  const { language, options, projectId } = input;
  const text = (key: string, vars?: Record<string, string | number>) => compositionText(language, key, vars);

  const chosen = chosenEpisodes(input.entries, input.selection);
  if (chosen.length === 0) {
    env.notices.warning(text('merge.run.noSelection'));
    env.status.error(text('merge.run.notStarted'));
    return { outcome: 'not-started', done: 0, total: 0 };
  }
  // "Skip merged" also skips an episode merged since the page listed the folder: it is listed again
  // now, and a folder that cannot be listed stops the run naming it.
  let mergedNow: string[] = [];
  if (options.skipMerged) {
    try {
      mergedNow = await env.store.listProjectFiles(projectId, MERGED_FOLDER);
    } catch (error) {
      const reason = failureNamingPath(MERGED_FOLDER, error);
      env.notices.error(text('merge.run.failedToast', { error: reason }));
      env.status.error(text('merge.run.failed'), reason);
      return { outcome: 'failed', done: 0, total: 0, error: reason };
    }
  }
  const current = chosen.map((item) =>
    item.entry.merged || mergedFileOf(item.entry.episode, mergedNow) === null ? item : { ...item, entry: { ...item.entry, merged: true } },
  );
  const episodes = episodesToMerge(current, options.skipMerged);
  if (episodes.length === 0) {
    env.notices.info(text('merge.run.allSkipped'));
    env.status.idle(text('merge.run.nothingToMerge'));
    return { outcome: 'skipped', done: 0, total: 0 };
  }

  const total = episodes.length;
  let done = 0;
  // Clips merged other than asked, in episode and clip order; the run says so at its end.
  const shortfalls: ClipShortfall[] = [];
  try {
    const project = await env.store.get(projectId);
    if (!project || !project.projectPath?.trim()) {
      env.notices.error(text('merge.run.noProjectPath'));
      env.status.error(text('merge.run.failed'), text('merge.run.noProjectPathDetail'));
      return { outcome: 'failed', done: 0, total, error: text('merge.run.noProjectPath') };
    }
    env.log.info(SYNTHESIS_LOG.started, {
      projectId,
      mode: input.mode,
      episodes: episodes.map((item) => ({ episode: item.entry.episode, files: item.files })),
      options,
    });
    const clipPath = (item: ChosenEpisode, file: string) => buildAbsoluteProjectPath(project, clipRelativePath(item.entry, file));

    const sizes = await probeEpisodeSizes(env, language, episodes, clipPath);

    let subtitles: { client: SubtitleTaskClient; maps: SubtitleMaps } | null = null;
    if (options.addSubtitles) {
      const client = await env.taskService();
      const maps = await readSubtitleMaps(env.store, projectId, project, language);
      await checkSubtitleRecords(env.store, projectId, language, episodes, maps);
      subtitles = { client, maps };
    }
    const subtitleEnv: SubtitleEnv = {
      files: {
        readText: (path) => env.store.readProjectTextFile(projectId, path),
        writeText: async (path, content) => void (await env.store.writeProjectTextFile(projectId, path, content)),
        download: async (path, url) => void (await env.store.downloadFile(projectId, path, url)),
        duration: async (path) => (await env.media.getDuration(path)).duration,
      },
      log: (message, payload) => env.log.info(message, payload),
      now: env.now,
    };
    const subtitleTaskLanguage = subtitleLanguage(project.scriptLanguage);
    const labelText = runLabelText(options);

    for (const [index, item] of episodes.entries()) {
      if (isStopped()) break;
      const { episode } = item.entry;
      const size = sizes[index];
      const finalPath = buildAbsoluteProjectPath(project, mergedOutputPath(episode));
      const concatPath = labelText
        ? buildAbsoluteProjectPath(project, intermediatePath(episode, labelSourceTag(options.addSubtitles), env.now()))
        : finalPath;
      const detail = text('merge.run.mergingDetail', { index: index + 1, total, count: item.files.length });
      const release = await holdEpisode(projectId, episode, () => {
        const waiting = text('merge.run.waitingForPrevious', { episode });
        env.notices.info(waiting);
        env.status.running(waiting, detail, PERCENT(episodeProgressRange(index, total).start));
      });
      if (isStopped()) {
        release();
        break;
      }
      // Nothing is shown once a stop was asked for: the section is idle from then on.
      const progress = startEpisodeProgress(index, total, (percent) => {
        if (!isStopped()) env.status.running(text('merge.run.merging', { episode }), detail, PERCENT(percent));
      });
      onStop.add(progress.stop);
      try {
        let applied = 0;
        const episodeShortfalls = new Map<string, ClipShortfall>();
        const fellShort = (file: string, change: Partial<Pick<ClipShortfall, 'withoutSubtitles' | 'sourceSize'>>) => {
          const current = episodeShortfalls.get(file) ?? { episode, file, withoutSubtitles: false, sourceSize: false };
          episodeShortfalls.set(file, { ...current, ...change });
        };
        const clips = await runPool(item.files, subtitles ? SUBTITLED_CLIPS_AT_ONCE : PLAIN_CLIPS_AT_ONCE, async (file) => {
          if (isStopped()) return '';
          const source = clipPath(item, file);
          // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a clip whose subtitles cannot be made is merged without them, logged and named among the run's shortfalls; nothing of the project is written over
          let srtFile = '';
          if (subtitles) {
            try {
              srtFile = await makeClipSubtitles(subtitleEnv, {
                projectId,
                project,
                client: subtitles.client,
                language: subtitleTaskLanguage,
                episode,
                fileName: file,
                absolutePath: source,
                relativePath: clipRelativePath(item.entry, file),
                sceneLines: subtitles.maps.sceneLines,
                clipIndex: subtitles.maps.clipIndex,
                isCancelled: isStopped,
              });
            } catch (error) {
              env.log.warn(SYNTHESIS_LOG.subtitleFailed, { episode, file, error: errorText(error) });
              if (!isStopped()) fellShort(file, { withoutSubtitles: true });
            }
            if (isStopped()) return '';
          }
          const output = buildAbsoluteProjectPath(project, intermediatePath(episode, preprocessedClipTag(file, !!subtitles), env.now()));
          try {
            const written = await env.media.preprocessVideoForConcat(
              source,
              output,
              srtFile
                ? {
                    srtFile,
                    fontSize: options.subtitleFontSize,
                    subtitleMaxWidthRatio: SUBTITLE_MAX_WIDTH_RATIO,
                    targetWidth: size.width,
                    targetHeight: size.height,
                  }
                : { targetWidth: size.width, targetHeight: size.height },
            );
            if (srtFile) applied += 1;
            return typeof written === 'string' && written.trim() ? written : output;
          } catch (error) {
            env.log.warn(SYNTHESIS_LOG.preprocessFailed, { episode, file, error: errorText(error) });
            // The source clip goes in as it is: at its own size, and without the subtitles made for it.
            fellShort(file, srtFile ? { sourceSize: true, withoutSubtitles: true } : { sourceSize: true });
            return source;
          }
        });
        if (isStopped()) break;
        const usable = clips.filter((path) => path !== '');
        if (usable.length === 0) break;

        if (applied > 0) env.log.info(SYNTHESIS_LOG.subtitlesApplied, { episode, count: applied });
        else if (subtitles) env.log.info(SYNTHESIS_LOG.subtitlesEmpty, { episode });

        const joined = await env.media.concatVideos(usable, concatPath);
        if (joined !== true) throw new RunFailure(text('merge.run.episodeFailed', { episode }));
        if (labelText) await env.media.applyVideoLabel(concatPath, finalPath, { text: labelText, fontSize: options.labelFontSize });
        done += 1;
        for (const file of item.files) {
          const shortfall = episodeShortfalls.get(file);
          if (shortfall) shortfalls.push(shortfall);
        }
        progress.finish();
      } finally {
        progress.stop();
        onStop.delete(progress.stop);
        release();
      }
    }

    if (isStopped()) {
      env.notices.info(text('merge.run.stopped'));
      env.status.idle(text('merge.run.stopped'));
      return { outcome: 'stopped', done, total };
    }
    if (shortfalls.length > 0) {
      // Merged, but not as asked: a warning that names the clips, never a plain success.
      const clips = shortfallList(language, shortfalls);
      env.notices.warning(text('merge.run.completeWithShortfalls', { done, total, clips }));
      env.status.warning(
        text('merge.run.completeWithShortfallsStatus'),
        text('merge.run.completeWithShortfallsDetail', { done, total, clips }),
        PERCENT(100),
      );
    } else {
      env.notices.success(text('merge.run.complete', { done, total }));
      env.status.success(text('merge.run.completeStatus'), text('merge.run.completeDetail', { done, total }), PERCENT(100));
    }
    env.log.info(SYNTHESIS_LOG.completed, { projectId, done, total, shortfalls });
    await input.reload();
    // Opened by itself, not asked for: a browser, which cannot show it, shows nothing more.
    await withoutPathNotice(() => openMergedFolder(env, project, language));
    return shortfalls.length > 0 ? { outcome: 'completed-with-warnings', done, total, shortfalls } : { outcome: 'completed', done, total };
  } catch (error) {
    const reason = errorText(error);
    env.notices.error(text('merge.run.failedToast', { error: reason }));
    env.status.error(text('merge.run.failed'), reason);
    env.log.error(SYNTHESIS_LOG.failed, { projectId, done, total, error: reason });
    return { outcome: 'failed', done, total, error: reason };
  }
}

/** Every chosen clip's size, then each episode's one size; a failed probe or a mixed episode throws its text. */
async function probeEpisodeSizes(
  env: MergeEnv,
  language: TextLanguage,
  episodes: readonly ChosenEpisode[],
  clipPath: (item: ChosenEpisode, file: string) => string,
): Promise<VideoSize[]> {
  const probes = await runPool(episodes, PROBE_EPISODES_AT_ONCE, (item) =>
    runPool(item.files, PROBE_CLIPS_AT_ONCE, async (file): Promise<ClipSizeProbe> => {
      try {
        const { width, height } = await env.media.getVideoDimensions(clipPath(item, file));
        return { file, width: Number(width), height: Number(height) };
      } catch (error) {
        throw new RunFailure(probeFailedText(language, item.entry.episode, file, errorText(error)));
      }
    }),
  );
  return episodes.map((item, index) => {
    const check = episodeTargetSize(language, item.entry.episode, probes[index]);
    if (!check.ok) throw new RunFailure(check.message);
    return check.size;
  });
}
