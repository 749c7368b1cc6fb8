import { errorText } from '../../../lib/errorText';
import { runPool } from '../../../lib/pool';
import { createTaskService, type ChatOptions, type SubmitTaskOptions, type TaskRecord } from '../../../services/cloud-tasks';
import { mediaApi } from '../../../services/native';
import {
  buildAbsoluteProjectPath,
  failureNamingPath,
  parseProjectJsonText,
  projectStore,
  readProjectJsonFile,
  readProjectTextIfThere,
} from '../../../services/projects';
import { onProjectCancellation, projectCodeOf } from '../../../services/workspace-tasks';
import {
  ANALYSIS_POLL_SECONDS,
  REMOTE_TASK_LIMIT,
  analysisErrorKey,
  analysisFileText,
  analysisPaths,
  analysisTaskCodes,
  asrErrorKey,
  asrStageEpisodes,
  asrTaskInput,
  asrTaskOutcome,
  containsNoWordsMarker,
  emptyRecognition,
  readAnalysisValue,
  recognitionForAnalysis,
  sourceShotFromAnswer,
  sourceShotRequestText,
  videoAnalysisTaskInput,
  videoAnalysisTaskOutcome,
  videoStageEpisodes,
  workflowEpisodes,
  workflowProgress,
  workflowSummary,
  type EpisodeAnalysisFiles,
} from '../model/analysis';
import { redrawText } from '../model/language';
import { ANALYSIS_FOLDER, ASR_FOLDER, SOURCE_SHOT_FOLDER, fileStem, type Episode } from '../model/videoImport';
import type { RedrawRunContext } from './context';
import {
  beginEpisodeAnalysis,
  beginRedrawJob,
  getRedrawRuntime,
  isEpisodeAnalysing,
  redrawLimiters,
  setAnalysisRunning,
  setAsrRunning,
  setTaskError,
  type RedrawJobHandle,
} from './runtime';

// The three analysis stages of the episodes: dialogue analysis (speech recognition of the audio),
// video understanding, and the source storyboard made from both; for one episode or as the
// workflow over all of them.

export interface AnalysisRequest extends RedrawRunContext {
  /** The project's script language (chooses the task codes). */
  scriptLanguage: string | null | undefined;
  /** Called when a stage has written an episode's file (the list shows it at once). */
  onFilesPresent(fileName: string, present: Partial<EpisodeAnalysisFiles>): void;
  /** The media commands, project files and cloud; the studio's own when absent. */
  deps?: AnalysisDeps;
}

/** `cancelled`: the project was closed while the run went on; the episodes not finished were left as they were. */
export type AnalysisOutcome =
  | { kind: 'done'; failed: number; cancelled?: boolean }
  | { kind: 'busy' }
  | { kind: 'nothing' }
  /** A folder the workflow decides from could not be listed: nothing was sent or written. */
  | { kind: 'unlisted'; message: string };

/** The media command the stages use. */
export interface AnalysisMedia {
  extractAudioTrackToWav(videoFile: string, outputAudio: string): Promise<unknown>;
}

/** The project files the stages read and write, by project-relative path. */
export interface AnalysisStore {
  /** The file names of a project folder; a folder that is not there lists as empty, any other failure rejects. */
  listProjectFiles(projectId: string, relativeDir: string, extension?: string): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
  /** Fetches the address into the project file. */
  downloadFile(projectId: string, relativePath: string, url: string): Promise<unknown>;
}

/** The cloud task calls of the stages. */
export interface AnalysisTaskClient {
  upload_file(filePath: string): Promise<string>;
  submit_task_auto(options: SubmitTaskOptions): Promise<TaskRecord>;
  submit_assets_desc(options: ChatOptions): Promise<string>;
}

export interface AnalysisDeps {
  media: AnalysisMedia;
  store: AnalysisStore;
  /** The cloud task service; asked for once per run. */
  taskService(): Promise<AnalysisTaskClient>;
  /** Runs the handler when the project is cancelled (its window closed); answers the unsubscribe. */
  onProjectCancellation(projectId: string, handler: () => void): () => void;
}

/** The studio's own media commands, project store and cloud. */
export const defaultAnalysisDeps = (): AnalysisDeps => ({
  media: mediaApi,
  store: projectStore,
  taskService: () => createTaskService(),
  onProjectCancellation: (projectId, handler) => onProjectCancellation(projectId, () => handler()),
});

/** The status entry of one episode's stage (each file has its own). */
export const analysisStatusKey = (stage: 'asr' | 'analysis', fileName: string) => `redraw-${stage}:${fileName}`;
/** The status entry of the workflow. */
export const ANALYSIS_WORKFLOW_STATUS_KEY = 'redraw-analysis-workflow';

class RunCancelled extends Error {}

/** What one run shares between its episodes. */
interface RunScope {
  request: AnalysisRequest;
  deps: AnalysisDeps;
  client(): Promise<AnalysisTaskClient>;
  cancelled(): boolean;
  text(key: string, vars?: Record<string, string | number>): string;
}

function openScope(request: AnalysisRequest): { scope: RunScope; close(): void } {
  const deps = request.deps ?? defaultAnalysisDeps();
  let cancelled = false;
  let service: Promise<AnalysisTaskClient> | null = null;
  const unsubscribe = deps.onProjectCancellation(request.projectId, () => {
    cancelled = true;
  });
  const scope: RunScope = {
    request,
    deps,
    client: () => {
      service ??= deps.taskService();
      return service;
    },
    cancelled: () => cancelled,
    text: (key, vars) => redrawText(request.language, `analysis.${key}`, vars),
  };
  return { scope, close: unsubscribe };
}

const checkCancelled = (scope: RunScope) => {
  if (scope.cancelled()) throw new RunCancelled();
};

/** Runs a cloud task under the project's remote limit, stopping its wait when the run is cancelled. */
async function submitStageTask(scope: RunScope, taskCode: string, inputParams: Record<string, unknown>): Promise<TaskRecord> {
  const client = await scope.client();
  checkCancelled(scope);
  // A task still waiting for a slot when the project closes is never sent.
  const record = await redrawLimiters(scope.request.projectId).remote.run(() => {
    checkCancelled(scope);
    return client.submit_task_auto({
      project_code: projectCodeOf(scope.request.projectId),
      task_code: taskCode,
      input_params: inputParams,
      sleep_after_submit: ANALYSIS_POLL_SECONDS,
      poll_interval: ANALYSIS_POLL_SECONDS,
      check_cancelled_callback: () => scope.cancelled(),
    });
  });
  checkCancelled(scope);
  return record;
}

class StageFailure extends Error {
  constructor(
    message: string,
    /** The status title the failure is reported under, when not the stage's own. */
    readonly title?: string,
    /** What the status entry says under that title (the message without the title). */
    readonly detail?: string,
  ) {
    super(message);
  }
}

/** The result of a finished task in a project file: downloaded from its address or written as its payload. */
async function storeResult(scope: RunScope, relativePath: string, url: string, payload: unknown, downloadTitle?: string) {
  const { store } = scope.deps;
  const { projectId } = scope.request;
  await checkReplaceable(scope, [relativePath]);
  if (!url) {
    await store.writeProjectTextFile(projectId, relativePath, analysisFileText(payload));
    return;
  }
  try {
    await store.downloadFile(projectId, relativePath, url);
  } catch (error) {
    if (!downloadTitle) throw error;
    // Recorded with its title, so the episode's error box says what failed; the status entry has
    // the title already and names only the cause.
    const cause = errorText(error);
    throw new StageFailure(`${downloadTitle}：${cause}`, downloadTitle, cause);
  }
}

/**
 * A stage writes its result files whole: one that is there but cannot be read or does not parse
 * stops the stage naming it before any task is sent, and is left as it is. The tasks take
 * minutes: each file is judged again just before it is written.
 */
async function checkReplaceable(scope: RunScope, relativePaths: readonly string[]): Promise<void> {
  for (const path of relativePaths) {
    try {
      await readProjectJsonFile(scope.deps.store, scope.request.projectId, path, { empty: () => null, language: scope.request.language });
    } catch (error) {
      throw new StageFailure(errorText(error) || String(error));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Dialogue analysis

async function recognise(scope: RunScope, episode: Episode): Promise<void> {
  const { request, deps } = scope;
  const paths = analysisPaths(fileStem(episode.fileName));
  const writeEmpty = async () => {
    await checkReplaceable(scope, [paths.asr]);
    await deps.store.writeProjectTextFile(request.projectId, paths.asr, analysisFileText(emptyRecognition()));
  };
  await checkReplaceable(scope, [paths.asr]);
  try {
    const audioUrl = await redrawLimiters(request.projectId).local.run(async () => {
      checkCancelled(scope);
      const audioFile = buildAbsoluteProjectPath({ projectPath: request.projectPath }, paths.audio);
      if (!audioFile) throw new StageFailure(scope.text('errors.asrAudioOutputMissing'));
      await deps.media.extractAudioTrackToWav(episode.absolutePath, audioFile);
      checkCancelled(scope);
      return (await scope.client()).upload_file(audioFile);
    });
    const record = await submitStageTask(scope, analysisTaskCodes(request.scriptLanguage).asr, asrTaskInput(audioUrl));
    const outcome = asrTaskOutcome(request.language, record);
    if (outcome.kind === 'failed') throw new StageFailure(outcome.message);
    if (outcome.kind === 'emptyRecognition') await writeEmpty();
    else await storeResult(scope, paths.asr, outcome.url, outcome.payload, scope.text('status.asrResultDownloadFailed'));
  } catch (error) {
    // A failure that still carries the no-words text is a silent episode.
    if (error instanceof RunCancelled || !containsNoWordsMarker(errorText(error))) throw error;
    await writeEmpty();
  }
}

async function dialogueAnalysis(scope: RunScope, episode: Episode): Promise<boolean> {
  const { request } = scope;
  const { fileName } = episode;
  const taskKey = analysisStatusKey('asr', fileName);
  setAsrRunning(request.projectId, fileName, true);
  setTaskError(request.projectId, asrErrorKey(fileName), null);
  request.status.running(scope.text('status.asrRunning'), fileName, null, taskKey);
  try {
    await recognise(scope, episode);
    request.onFilesPresent(fileName, { asr: true });
    request.status.success(scope.text('status.asrComplete'), fileName, null, taskKey);
    return true;
  } catch (error) {
    if (error instanceof RunCancelled) {
      request.status.idle(scope.text('status.asrRunning'), fileName, null, taskKey);
      throw error;
    }
    const message = errorText(error);
    const failure = error instanceof StageFailure ? error : null;
    const title = failure?.title || scope.text('status.asrFailed');
    setTaskError(request.projectId, asrErrorKey(fileName), message);
    request.status.error(title, scope.text('messages.fileError', { fileName, message: failure?.detail ?? message }), null, taskKey);
    return false;
  } finally {
    setAsrRunning(request.projectId, fileName, false);
  }
}

// ---------------------------------------------------------------------------------------------
// Video understanding and the source storyboard

async function understand(scope: RunScope, episode: Episode): Promise<void> {
  const { request, deps } = scope;
  const { projectId } = request;
  const paths = analysisPaths(fileStem(episode.fileName));
  const codes = analysisTaskCodes(request.scriptLanguage);

  // A recognition that is not there, or cannot be read, fails the stage naming the file before any task is sent.
  const asrText = await readProjectTextIfThere(deps.store, projectId, paths.asr, (error) => new StageFailure(errorText(error)));
  const recognition = recognitionForAnalysis(request.language, paths.asr, asrText);
  if (!recognition.ok) throw new StageFailure(recognition.message);
  // A recognition that does not parse would go to the storyboard task as it is.
  try {
    parseProjectJsonText(paths.asr, recognition.text, { empty: () => null, language: request.language });
  } catch (error) {
    throw new StageFailure(errorText(error) || String(error));
  }
  await checkReplaceable(scope, [paths.analysis, paths.sourceShot]);

  const videoUrl = await redrawLimiters(projectId).local.run(async () => {
    checkCancelled(scope);
    return (await scope.client()).upload_file(episode.absolutePath);
  });
  const record = await submitStageTask(scope, codes.videoAnalysis, videoAnalysisTaskInput(videoUrl, episode.fileName));
  const outcome = videoAnalysisTaskOutcome(request.language, record);
  if (outcome.kind !== 'result')
    throw new StageFailure(outcome.kind === 'failed' ? outcome.message : scope.text('errors.videoAnalysisService'));

  let analysis = outcome.payload;
  await storeResult(scope, paths.analysis, outcome.url, outcome.payload);
  if (outcome.url) analysis = readAnalysisValue(await deps.store.readProjectTextFile(projectId, paths.analysis));
  checkCancelled(scope);

  let sourceShot: unknown = analysis;
  if (!recognition.empty) {
    const client = await scope.client();
    const answer = await redrawLimiters(projectId).remote.run(() => {
      checkCancelled(scope);
      return client.submit_assets_desc({
        project_code: projectCodeOf(projectId),
        content: sourceShotRequestText(paths.asr, recognition.text, paths.analysis, analysis),
        task_code: codes.sourceShot,
        check_cancelled_callback: () => scope.cancelled(),
      });
    });
    checkCancelled(scope);
    const parsed = sourceShotFromAnswer(typeof answer === 'string' ? answer : '');
    if (!parsed) throw new StageFailure(scope.text('errors.sourceShotGenerationEmpty'));
    sourceShot = parsed.value;
  }
  await checkReplaceable(scope, [paths.sourceShot]);
  await deps.store.writeProjectTextFile(projectId, paths.sourceShot, analysisFileText(sourceShot));
}

async function videoUnderstanding(scope: RunScope, episode: Episode): Promise<boolean> {
  const { request } = scope;
  const { fileName } = episode;
  const taskKey = analysisStatusKey('analysis', fileName);
  setAnalysisRunning(request.projectId, fileName, true);
  setTaskError(request.projectId, analysisErrorKey(fileName), null);
  request.status.running(scope.text('status.videoAnalyzing'), fileName, null, taskKey);
  try {
    await understand(scope, episode);
    request.onFilesPresent(fileName, { analysis: true, sourceShot: true });
    request.status.success(scope.text('toasts.videoAnalysisCompleteForFile', { fileName }), fileName, null, taskKey);
    return true;
  } catch (error) {
    if (error instanceof RunCancelled) {
      request.status.idle(scope.text('status.videoAnalyzing'), fileName, null, taskKey);
      throw error;
    }
    const message = errorText(error);
    setTaskError(request.projectId, analysisErrorKey(fileName), message);
    request.status.error(scope.text('status.videoAnalysisFailed'), scope.text('messages.fileError', { fileName, message }), null, taskKey);
    return false;
  } finally {
    setAnalysisRunning(request.projectId, fileName, false);
  }
}

// ---------------------------------------------------------------------------------------------
// Runs

/** Runs `body` holding the project's lock; busy while another job holds it. */
async function withLock(request: AnalysisRequest, body: (scope: RunScope) => Promise<AnalysisOutcome>): Promise<AnalysisOutcome> {
  return underHandle(beginRedrawJob(request.projectId, 'analysis'), request, body);
}

/**
 * Runs one episode's stage under the lock it shares with other episodes' stages; busy while
 * another job holds the lock or this episode is in a stage already.
 */
async function withEpisodeLock(
  request: AnalysisRequest & { episode: Episode },
  body: (scope: RunScope) => Promise<AnalysisOutcome>,
): Promise<AnalysisOutcome> {
  if (isEpisodeAnalysing(getRedrawRuntime(request.projectId), request.episode.fileName)) return { kind: 'busy' };
  return underHandle(beginEpisodeAnalysis(request.projectId), request, body);
}

async function underHandle(
  handle: RedrawJobHandle | null,
  request: AnalysisRequest,
  body: (scope: RunScope) => Promise<AnalysisOutcome>,
): Promise<AnalysisOutcome> {
  if (!handle) return { kind: 'busy' };
  const { scope, close } = openScope(request);
  try {
    return await body(scope);
  } catch (error) {
    if (error instanceof RunCancelled) return { kind: 'done', failed: 0, cancelled: true };
    throw error;
  } finally {
    close();
    handle.finish();
  }
}

/** "台词分析" of one episode. */
export async function runDialogueAnalysis(request: AnalysisRequest & { episode: Episode }): Promise<AnalysisOutcome> {
  return withEpisodeLock(request, async (scope) => ({ kind: 'done', failed: (await dialogueAnalysis(scope, request.episode)) ? 0 : 1 }));
}

/** "视频理解" of one episode (with its source storyboard). */
export async function runVideoUnderstanding(request: AnalysisRequest & { episode: Episode }): Promise<AnalysisOutcome> {
  return withEpisodeLock(request, async (scope) => {
    const done = await videoUnderstanding(scope, request.episode);
    const { fileName } = request.episode;
    if (done) request.notices.success(scope.text('toasts.videoAnalysisCompleteForFile', { fileName }));
    else request.notices.error(scope.text('toasts.videoAnalysisFailed'));
    return { kind: 'done', failed: done ? 0 : 1 };
  });
}

/**
 * Which analysis files each episode has, from the analysis folders as they are now: a folder that
 * cannot be listed rejects naming it, so no step is skipped or redone on a guess.
 */
async function analysisFilesNow(
  store: AnalysisStore,
  projectId: string,
  episodes: readonly Episode[],
): Promise<Map<string, EpisodeAnalysisFiles>> {
  const stems = async (folder: string, name: (stem: string) => string) => {
    let names: string[];
    try {
      names = await store.listProjectFiles(projectId, folder, 'json');
    } catch (error) {
      throw new Error(failureNamingPath(folder, error));
    }
    const listed = new Set(names.map((entry) => entry.toLowerCase()));
    return (stem: string) => listed.has(name(stem).toLowerCase());
  };
  const [asr, analysis, sourceShot] = await Promise.all([
    stems(ASR_FOLDER, (stem) => `${stem}.json`),
    stems(ANALYSIS_FOLDER, (stem) => `${stem}.json`),
    stems(SOURCE_SHOT_FOLDER, (stem) => `source_shot_${stem}.json`),
  ]);
  return new Map(
    episodes.map((episode) => {
      const stem = fileStem(episode.fileName);
      return [episode.fileName, { asr: asr(stem), analysis: analysis(stem), sourceShot: sourceShot(stem) }];
    }),
  );
}

/**
 * "开始视频分析": both stages over the episodes the workflow takes. Which steps are done is read
 * from the analysis folders when the run starts, never from what the list showed.
 */
export async function runAnalysisWorkflow(
  request: AnalysisRequest & {
    episodes: readonly Episode[];
    skipCompleted: boolean;
  },
): Promise<AnalysisOutcome> {
  const text = (key: string, vars?: Record<string, string | number>) => redrawText(request.language, `analysis.${key}`, vars);
  if (request.episodes.length === 0) {
    request.notices.warning(text('warnings.importVideosFirst'));
    return { kind: 'nothing' };
  }
  return withLock(request, async (scope) => {
    let files: Map<string, EpisodeAnalysisFiles>;
    try {
      files = await analysisFilesNow(scope.deps.store, request.projectId, request.episodes);
    } catch (error) {
      const message = errorText(error) || String(error);
      request.status.error(text('status.videoAnalysisFailed'), message, null, ANALYSIS_WORKFLOW_STATUS_KEY);
      request.notices.error(text('toasts.videoAnalysisFailedWith', { error: message }));
      return { kind: 'unlisted', message };
    }
    const none: EpisodeAnalysisFiles = { asr: false, analysis: false, sourceShot: false };
    const all = request.episodes.map((episode) => ({
      episode,
      fileName: episode.fileName,
      files: files.get(episode.fileName) ?? none,
    }));
    const chosen = workflowEpisodes(all, request.skipCompleted);
    const title = text('analysisWorkflow.running');
    const taskKey = ANALYSIS_WORKFLOW_STATUS_KEY;

    const asrList = asrStageEpisodes(chosen, request.skipCompleted);
    const asrSucceeded = new Set<string>();
    const asrFailed = new Set<string>();
    if (asrList.length > 0) {
      request.status.running(
        title,
        text('analysisWorkflow.asrStage', { count: asrList.length }),
        progressOf('asr', chosen.length),
        taskKey,
      );
      await runPool(asrList, REMOTE_TASK_LIMIT, (item) =>
        untilCancelled(async () => {
          ((await dialogueAnalysis(scope, item.episode)) ? asrSucceeded : asrFailed).add(item.fileName);
        }),
      );
      checkCancelled(scope);
    }

    const videoList = videoStageEpisodes(chosen, request.skipCompleted, asrSucceeded, asrFailed);
    const videoFailed = new Set<string>();
    if (videoList.length > 0) {
      request.status.running(
        title,
        text('analysisWorkflow.videoStage', { count: videoList.length }),
        progressOf('analysis', chosen.length),
        taskKey,
      );
      await runPool(videoList, REMOTE_TASK_LIMIT, (item) =>
        untilCancelled(async () => {
          if (!(await videoUnderstanding(scope, item.episode))) videoFailed.add(item.fileName);
        }),
      );
      checkCancelled(scope);
    }

    const failed = new Set([...asrFailed, ...videoFailed]);
    const summary = workflowSummary(request.language, {
      skipCompleted: request.skipCompleted,
      asrCount: asrList.length,
      videoCount: videoList.length,
      episodeCount: chosen.length,
      failed,
    });
    if (summary.kind === 'failed') {
      request.status.error(text('status.videoAnalysisPartialFailed'), summary.text, null, taskKey);
      request.notices.error(text('toasts.videoAnalysisFailedCount', { count: summary.count }));
    } else if (summary.kind === 'skipped') {
      request.status.success(title, summary.text, null, taskKey);
      request.notices.success(summary.text);
    } else {
      request.status.success(title, summary.text, { completed: chosen.length * 2, total: chosen.length * 2 }, taskKey);
      request.notices.success(text('toasts.videoAnalysisComplete'));
    }
    return { kind: 'done', failed: failed.size };
  });
}

// Every lane of a pool finishes its episode (a cancelled one ends at its next check) before the
// run gives the lock back.
async function untilCancelled(work: () => Promise<void>): Promise<void> {
  try {
    await work();
  } catch (error) {
    if (!(error instanceof RunCancelled)) throw error;
  }
}

const progressOf = (stage: 'asr' | 'analysis', count: number) => {
  const { current, total } = workflowProgress(stage, count);
  return { completed: current, total };
};
