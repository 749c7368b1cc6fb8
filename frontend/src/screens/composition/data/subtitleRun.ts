import { errorText } from '../../../lib/errorText';
import { queueFileWrite } from '../../../lib/writeQueue';
import { isSuccessfulStatus, type ReferenceChatOptions, type SubmitTaskOptions, type TaskRecord } from '../../../services/cloud-tasks';
import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { buildAbsoluteProjectPath, parseProjectJsonText, readProjectJsonFile, type ProjectLocation } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import type { LanguageMode } from '../../workspace';
import { compositionText } from '../model/language';
import { SYNTHESIS_LOG } from '../model/logs';
import { clipSceneLines, type ClipIndexMap, type SceneLine, type SceneLineMap } from '../model/sceneLines';
import {
  cleanSrtText,
  isUsableSrt,
  recognitionResultUrl,
  srtRequestContent,
  subtitleClipSeconds,
  subtitleMetaPath,
  subtitleMetaRecord,
  subtitleMetaText,
  subtitleSrtPath,
  subtitleTaskCodes,
  transcriptPath,
} from '../model/subtitles';

// One clip's subtitles: its audio goes up to the cloud's speech recognition, the transcript and
// the clip's storyboard lines go to a language-model task that answers SRT cues, and the cleaned
// cues are kept in the run's intermediate folder with a record of the run beside the transcript.
// Every failure is thrown: the merge run carries on with the clip unsubtitled.

/** The task service calls one clip's subtitles make. */
export interface SubtitleTaskClient {
  upload_file(filePath: string): Promise<string>;
  submit_task_auto(options: SubmitTaskOptions): Promise<TaskRecord>;
  submit_reference_chat_task(options: ReferenceChatOptions): Promise<string>;
}

/** Project files and media lengths, by project-relative path (lengths by absolute path). */
export interface SubtitleFiles {
  readText(relativePath: string): Promise<string>;
  writeText(relativePath: string, content: string): Promise<void>;
  /** Fetches the address into the project file. */
  download(relativePath: string, url: string): Promise<void>;
  /** The clip's length in seconds. */
  duration(absolutePath: string): Promise<number>;
}

export interface SubtitleEnv {
  files: SubtitleFiles;
  /** Writes one line to the native log under the run's target. */
  log(message: string, payload: Record<string, unknown>): void;
  /** Milliseconds since the epoch. */
  now(): number;
}

export interface ClipSubtitleInput {
  projectId: string;
  project: ProjectLocation;
  client: SubtitleTaskClient;
  /** The language the subtitle tasks run in (from the project's script language). */
  language: LanguageMode;
  episode: string;
  fileName: string;
  absolutePath: string;
  relativePath: string;
  sceneLines: SceneLineMap;
  clipIndex: ClipIndexMap;
  isCancelled(): boolean;
}

/** The recognition task waits this long after submitting and between status reads (seconds). */
export const RECOGNITION_WAIT_SECONDS = 2;
/** The SRT task waits this long after submitting (seconds). */
export const DRAFTING_SLEEP_SECONDS = 2;

// The subtitle failures are the task layer's own words, the same in every interface language.
const failure = (key: string, vars?: Record<string, string>) => new Error(compositionText('en', `subtitles.${key}`, vars));

/**
 * Makes the SRT file of one clip and answers its absolute path; answers "" when the clip has no
 * spoken lines (then no task runs).
 */
export async function makeClipSubtitles(env: SubtitleEnv, input: ClipSubtitleInput): Promise<string> {
  const lines = clipSceneLines(input.sceneLines, input.clipIndex, input.relativePath, input.fileName);
  if (lines.length === 0) return '';
  return makeSubtitlesFromLines(env, input, lines);
}

// The clip's length goes into the drafting task: a clip whose length cannot be read gets no
// subtitles (and no task is paid for it), rather than cues timed to a length it does not have.
async function probedSeconds(env: SubtitleEnv, input: ClipSubtitleInput): Promise<number> {
  let seconds: unknown;
  try {
    seconds = await env.files.duration(input.absolutePath);
  } catch (error) {
    throw failure('lengthUnreadable', { file: input.relativePath, error: errorText(error) || String(error) });
  }
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0)
    throw failure('lengthUnreadable', { file: input.relativePath, error: String(seconds) });
  return subtitleClipSeconds(seconds);
}

async function writeQueued(env: SubtitleEnv, projectId: string, relativePath: string, content: string) {
  await queueFileWrite(`${projectId}/${relativePath}`, () => env.files.writeText(relativePath, content));
}

/**
 * Replaces the clip's transcript or run record whole, judged as the file is at write time (the
 * tasks before took minutes): one that cannot be read or does not parse is left as it is, and the
 * clip fails naming it.
 */
async function replaceQueued(env: SubtitleEnv, input: ClipSubtitleInput, relativePath: string, replace: () => Promise<unknown>) {
  await queueFileWrite(`${input.projectId}/${relativePath}`, async () => {
    await readProjectJsonFile<unknown>({ readProjectTextFile: (_id, path) => env.files.readText(path) }, input.projectId, relativePath, {
      empty: () => null,
      language: input.language,
    });
    await replace();
  });
}

/** The steps with the lines known; throws "No subtitle scenes for clip" without any. */
export async function makeSubtitlesFromLines(env: SubtitleEnv, input: ClipSubtitleInput, lines: readonly SceneLine[]): Promise<string> {
  if (lines.length === 0) throw failure('noScenes');
  const checkCancelled = () => {
    if (input.isCancelled()) throw failure('cancelled');
  };
  const codes = subtitleTaskCodes(input.language);
  checkCancelled();
  const duration = await probedSeconds(env, input);

  checkCancelled();
  const videoUrl = await input.client.upload_file(input.absolutePath);

  checkCancelled();
  const task = await input.client.submit_task_auto({
    project_code: projectCodeOf(input.projectId),
    task_code: codes.recognition,
    input_params: { audioUrls: [videoUrl] },
    sleep_after_submit: RECOGNITION_WAIT_SECONDS,
    poll_interval: RECOGNITION_WAIT_SECONDS,
    check_cancelled_callback: () => input.isCancelled(),
  });
  if (!isSuccessfulStatus(task.status)) {
    const message = typeof task.errorMessage === 'string' ? task.errorMessage.trim() : '';
    throw message ? new Error(message) : failure('recognitionFailed');
  }
  const resultUrl = recognitionResultUrl(task);
  if (!resultUrl) throw failure('noResultUrl');

  checkCancelled();
  const asrPath = transcriptPath(input.episode, input.fileName);
  await replaceQueued(env, input, asrPath, () => env.files.download(asrPath, resultUrl));
  // The result just downloaded must read as a JSON object: a drafting task on an empty transcript
  // is paid for nothing.
  const transcript = parseProjectJsonText<JsonObject | undefined>(asrPath, await env.files.readText(asrPath), {
    empty: () => undefined,
    shape: (value) => (isJsonObject(value) ? value : undefined),
    language: 'en',
  });
  if (!transcript) throw failure('emptyTranscript');

  checkCancelled();
  const reply = await input.client.submit_reference_chat_task({
    project_code: projectCodeOf(input.projectId),
    task_type: codes.drafting,
    content: srtRequestContent({ relativePath: input.relativePath, fileName: input.fileName, duration }, transcript, lines),
    prefer_backend_timeout: true,
    sleep_after_submit: DRAFTING_SLEEP_SECONDS,
    check_cancelled_callback: () => input.isCancelled(),
  });
  const srt = cleanSrtText(typeof reply === 'string' ? reply : '');
  if (!isUsableSrt(srt)) throw failure('invalidSrt');

  checkCancelled();
  const startedMs = env.now();
  const srtPath = subtitleSrtPath(input.episode, input.fileName, startedMs);
  await writeQueued(env, input.projectId, srtPath, srt);
  const metaPath = subtitleMetaPath(input.episode, input.fileName);
  const meta = subtitleMetaRecord({
    videoPath: input.relativePath,
    videoUrl,
    codes,
    resultUrl,
    lines,
    duration,
    language: input.language,
    createdAt: new Date(startedMs),
  });
  await replaceQueued(env, input, metaPath, () => env.files.writeText(metaPath, subtitleMetaText(meta)));
  env.log(SYNTHESIS_LOG.subtitleGenerated, {
    projectId: input.projectId,
    episode: input.episode,
    fileName: input.fileName,
    videoPath: input.relativePath,
    srtPath,
    metaPath,
    sceneIds: meta.sceneIds,
  });
  return buildAbsoluteProjectPath(input.project, srtPath);
}
