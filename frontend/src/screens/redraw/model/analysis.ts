import { isSuccessfulStatus, type TaskRecord } from '../../../services/cloud-tasks';
import type { TextLanguage } from '../../assets';
import { redrawText } from './language';

// The analysis of one redraw episode runs in three stages: dialogue analysis (speech recognition of
// its audio), video understanding (a cloud video-analysis task) and the source storyboard (a
// language-model task merging both). Everything here is pure: file names, stage states, what a
// finished task means, what the workflow runs and what the result pane shows.

export type AnalysisStage = 'asr' | 'analysis' | 'sourceShot';
export type StageState = 'pending' | 'running' | 'success' | 'error';

export const ANALYSIS_STAGES: readonly AnalysisStage[] = ['asr', 'analysis', 'sourceShot'];

/** Episodes in a stage at once. */
export const REMOTE_TASK_LIMIT = 50;
/** Audio extractions and uploads at once, shared by every stage of the section. */
export const LOCAL_PREPARATION_LIMIT = 10;
/** Seconds before the first poll and between polls. */
export const ANALYSIS_POLL_SECONDS = 2;

export const ASR_TASK_CODE = 'asr_bailian_transcription_v2_cn';
export const NO_WORDS_MARKER = 'ASR_RESPONSE_HAVE_NO_WORDS';
export const NO_WORDS_SEARCH_DEPTH = 6;

// ---------------------------------------------------------------------------------------------
// Files

/** Where an episode's analysis files live, relative to the project folder. */
export interface AnalysisPaths {
  audio: string;
  asr: string;
  analysis: string;
  sourceShot: string;
}

export function analysisPaths(stem: string): AnalysisPaths {
  return {
    audio: `redraw/asr_audio/${stem}.wav`,
    asr: `redraw/asr/${stem}.json`,
    analysis: `redraw/analysis/${stem}.json`,
    sourceShot: `redraw/source_shot/source_shot_${stem}.json`,
  };
}

/** A file's text: pretty JSON plus a line break; a text is written as a JSON string too. */
export const analysisFileText = (value: unknown): string => `${JSON.stringify(value, null, 2)}\n`;

export interface EmptyRecognition {
  text: string;
  transcripts: unknown[];
  sentences: unknown[];
  words: unknown[];
}

export const emptyRecognition = (): EmptyRecognition => ({ text: '', transcripts: [], sentences: [], words: [] });

const RECOGNITION_KEYS = ['text', 'transcripts', 'sentences', 'words'] as const;

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

const parseJson = (text: string): { ok: true; value: unknown } | { ok: false } => {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
};

/**
 * Whether a recognition file's text holds no words: blank, or JSON whose text, transcripts,
 * sentences and words are all present and empty.
 */
export function isEmptyRecognition(fileText: string): boolean {
  if (!fileText.trim()) return true;
  const parsed = parseJson(fileText);
  if (!parsed.ok || !isRecord(parsed.value)) return false;
  const fields = parsed.value;
  return RECOGNITION_KEYS.every((key) => {
    if (!(key in fields)) return false;
    const value = fields[key];
    return key === 'text' ? typeof value === 'string' && !value.trim() : Array.isArray(value) && value.length === 0;
  });
}

/** A file's content as JSON when it parses, else its text. */
export function readAnalysisValue(fileText: string): unknown {
  const parsed = parseJson(fileText);
  return parsed.ok ? parsed.value : fileText;
}

/**
 * The recognition that video understanding starts from: a missing file fails naming the path it
 * expected; a blank file is the empty recognition.
 */
export function recognitionForAnalysis(
  language: TextLanguage,
  asrPath: string,
  fileText: string | null,
): { ok: true; text: string; empty: boolean } | { ok: false; message: string } {
  if (fileText === null) return { ok: false, message: redrawText(language, 'analysis.errors.asrResultMissing', { path: asrPath }) };
  const empty = isEmptyRecognition(fileText);
  return { ok: true, text: fileText.trim() ? fileText : analysisFileText(emptyRecognition()).trimEnd(), empty };
}

// ---------------------------------------------------------------------------------------------
// Stage states

export const asrErrorKey = (fileName: string) => `asr:${fileName}`;
export const analysisErrorKey = (fileName: string) => `analysis:${fileName}`;

/** Which of an episode's analysis files exist. */
export interface EpisodeAnalysisFiles {
  asr: boolean;
  analysis: boolean;
  sourceShot: boolean;
}

/** The section's runtime view of the analysis: episodes in each stage and recorded errors. */
export interface AnalysisRuntime {
  asrRunning: ReadonlySet<string>;
  analysisRunning: ReadonlySet<string>;
  errors: Readonly<Record<string, string>>;
}

export type EpisodeStageStates = Record<AnalysisStage, StageState>;

export function episodeStageStates(fileName: string, files: EpisodeAnalysisFiles, runtime: AnalysisRuntime): EpisodeStageStates {
  const remoteStage = (running: boolean, error: string | undefined, present: boolean): StageState => {
    if (running) return 'running';
    if (error) return 'error';
    return present ? 'success' : 'pending';
  };
  const analysisError = runtime.errors[analysisErrorKey(fileName)];
  return {
    asr: remoteStage(runtime.asrRunning.has(fileName), runtime.errors[asrErrorKey(fileName)], files.asr),
    analysis: remoteStage(runtime.analysisRunning.has(fileName), analysisError, files.analysis),
    sourceShot: files.sourceShot ? 'success' : analysisError ? 'error' : 'pending',
  };
}

/** Analysed: both the analysis and the source shot exist. */
export const isEpisodeAnalysed = (files: EpisodeAnalysisFiles) => files.analysis && files.sourceShot;

const isEpisodeComplete = (files: EpisodeAnalysisFiles) => files.asr && files.analysis && files.sourceShot;

export const stageName = (language: TextLanguage, stage: AnalysisStage) => redrawText(language, `analysis.stages.${stage}`);

/** An episode card's line for one stage. */
export const stageStatusText = (language: TextLanguage, stage: AnalysisStage, state: StageState) =>
  redrawText(language, `analysis.videoList.stageStatus.${state}`, { stage: stageName(language, stage) });

// ---------------------------------------------------------------------------------------------
// Task codes and inputs

/** English when the script language mentions English ("英文", "英语", "english") or is "en". */
export function analysisTaskLanguage(scriptLanguage: string | null | undefined): 'en' | 'cn' {
  const text = (scriptLanguage ?? '').trim().toLowerCase();
  return text === 'en' || /英文|英语|english/.test(text) ? 'en' : 'cn';
}

export interface AnalysisTaskCodes {
  asr: string;
  videoAnalysis: string;
  sourceShot: string;
  redrawPrompt: string;
}

/** The cloud task codes for a project's script language; speech recognition is the same for every language. */
export function analysisTaskCodes(scriptLanguage: string | null | undefined): AnalysisTaskCodes {
  const suffix = analysisTaskLanguage(scriptLanguage);
  return {
    asr: ASR_TASK_CODE,
    videoAnalysis: `video_analyze_${suffix}`,
    sourceShot: `source_shot_part_${suffix}`,
    redrawPrompt: `redraw_prompt_${suffix}`,
  };
}

export const asrTaskInput = (audioUrl: string) => ({ audioUrls: [audioUrl] });

/**
 * The video-analysis task's input. The prompt names the episode by its place in the project
 * (`videos/<file>`): local folder names never travel to the cloud.
 */
export const videoAnalysisTaskInput = (videoUrl: string, videoFileName: string) => ({
  videoUrls: [videoUrl],
  prompt: `本地地址：videos/${videoFileName}`,
});

/** The source-shot request: the recognition text and the analysis, each under its file's path. */
export function sourceShotRequestText(asrPath: string, asrText: string, analysisPath: string, analysis: unknown): string {
  return [`ASR结果（${asrPath}）：`, asrText, '', `视频分析结果（${analysisPath}）：`, JSON.stringify(analysis, null, 2)].join('\n');
}

const FENCED_BLOCK = /```[^\n`]*\n?([\s\S]*?)```/;

/** The source shot of a language-model answer: its first fenced block (else all of it) as JSON, else as text; null when empty. */
export function sourceShotFromAnswer(answer: string): { value: unknown } | null {
  if (!answer.trim()) return null;
  const fenced = FENCED_BLOCK.exec(answer);
  const body = (fenced ? fenced[1] : answer).trim();
  const parsed = parseJson(body);
  return { value: parsed.ok ? parsed.value : body };
}

// ---------------------------------------------------------------------------------------------
// Task results

const nonBlank = (value: unknown): string => (typeof value === 'string' && value.trim() ? value.trim() : '');

const parsedWhenText = (value: unknown): unknown => {
  if (typeof value !== 'string') return value;
  const parsed = parseJson(value);
  return parsed.ok ? parsed.value : value;
};

/** A result's address: `resultUrl`, `result_url` or `url` of its result data, else its own `resultUrl` or `result_url`. */
export function analysisResultUrl(record: TaskRecord): string {
  const data = parsedWhenText(record.resultData);
  const fromData = isRecord(data) ? nonBlank(data.resultUrl) || nonBlank(data.result_url) || nonBlank(data.url) : '';
  return fromData || nonBlank(record.resultUrl) || nonBlank(record.result_url);
}

const PAYLOAD_KEYS = ['data', 'result', 'output', 'content', 'payload'] as const;

/**
 * What a result without an address stores: the result data when it is a list; else the first of
 * its data, result, output, content and payload that is a list or an object; else the result data
 * when it has keys; else the whole task record.
 */
export function analysisResultPayload(record: TaskRecord): unknown {
  const data = parsedWhenText(record.resultData);
  if (Array.isArray(data)) return data;
  if (isRecord(data)) {
    for (const key of PAYLOAD_KEYS) {
      const value = parsedWhenText(data[key]);
      if (typeof value === 'object' && value !== null) return value;
    }
    if (Object.keys(data).length > 0) return data;
  }
  return record;
}

/** Whether the no-words text occurs in a value, looking at most `maxDepth` levels below it. */
export function containsNoWordsMarker(value: unknown, maxDepth = NO_WORDS_SEARCH_DEPTH): boolean {
  const search = (node: unknown, depth: number): boolean => {
    if (typeof node === 'string') return node.includes(NO_WORDS_MARKER);
    if (depth >= maxDepth || typeof node !== 'object' || node === null) return false;
    return Object.values(node).some((child) => search(child, depth + 1));
  };
  return search(value, 0);
}

/** How a finished stage task continues: store its result (from an address or its payload), store the empty recognition, or fail. */
export type StageTaskOutcome =
  { kind: 'result'; url: string; payload: unknown } | { kind: 'emptyRecognition' } | { kind: 'failed'; message: string };

const resultOutcome = (record: TaskRecord): StageTaskOutcome => {
  const url = analysisResultUrl(record);
  return { kind: 'result', url, payload: url ? null : analysisResultPayload(record) };
};

const failureMessage = (record: TaskRecord, fallback: string) => nonBlank(record.errorMessage) || fallback;

export function asrTaskOutcome(language: TextLanguage, record: TaskRecord): StageTaskOutcome {
  if (isSuccessfulStatus(record.status)) return resultOutcome(record);
  if (containsNoWordsMarker(record)) return { kind: 'emptyRecognition' };
  return { kind: 'failed', message: failureMessage(record, redrawText(language, 'analysis.errors.asrService')) };
}

export function videoAnalysisTaskOutcome(language: TextLanguage, record: TaskRecord): StageTaskOutcome {
  if (isSuccessfulStatus(record.status)) return resultOutcome(record);
  return { kind: 'failed', message: failureMessage(record, redrawText(language, 'analysis.errors.videoAnalysisService')) };
}

// ---------------------------------------------------------------------------------------------
// The workflow

export interface WorkflowEpisode {
  fileName: string;
  files: EpisodeAnalysisFiles;
}

/** The episodes the workflow would analyse: those with any stage not done, or all when not skipping. */
export function workflowEpisodes<T extends WorkflowEpisode>(episodes: readonly T[], skipCompleted: boolean): T[] {
  return skipCompleted ? episodes.filter((episode) => !isEpisodeComplete(episode.files)) : [...episodes];
}

/** The workflow button's text; the button is off when `count` is 0. */
export function workflowButtonText(language: TextLanguage, episodes: readonly WorkflowEpisode[], skipCompleted: boolean) {
  const count = workflowEpisodes(episodes, skipCompleted).length;
  const key = skipCompleted ? 'analysis.analysisWorkflow.analyzePending' : 'analysis.analysisWorkflow.reanalyzeAll';
  return { count, text: redrawText(language, key, { count }) };
}

/** Stage 1: the episodes without a recognition file, or all when not skipping. */
export function asrStageEpisodes<T extends WorkflowEpisode>(episodes: readonly T[], skipCompleted: boolean): T[] {
  return skipCompleted ? episodes.filter((episode) => !episode.files.asr) : [...episodes];
}

/**
 * Stage 2: the episodes with a recognition file, existing or made by stage 1, and not yet
 * analysed when skipping. An episode whose stage 1 failed is left out even if an older file exists.
 */
export function videoStageEpisodes<T extends WorkflowEpisode>(
  episodes: readonly T[],
  skipCompleted: boolean,
  asrSucceeded: ReadonlySet<string>,
  asrFailed: ReadonlySet<string>,
): T[] {
  return episodes.filter((episode) => {
    if (asrFailed.has(episode.fileName)) return false;
    if (!episode.files.asr && !asrSucceeded.has(episode.fileName)) return false;
    return !skipCompleted || !isEpisodeAnalysed(episode.files);
  });
}

/** The workflow's progress at the start of a stage: stage 1 at 0, stage 2 at `count`, of twice `count`. */
export const workflowProgress = (stage: 'asr' | 'analysis', count: number) => ({
  current: stage === 'asr' ? 0 : count,
  total: count * 2,
});

export type WorkflowSummary =
  { kind: 'failed'; count: number; text: string } | { kind: 'skipped'; text: string } | { kind: 'complete'; count: number; text: string };

/**
 * How a workflow run ends: failures first (each failed episode once), then nothing-to-do while
 * skipping, else the count of episodes it analysed.
 */
export function workflowSummary(
  language: TextLanguage,
  run: { skipCompleted: boolean; asrCount: number; videoCount: number; episodeCount: number; failed: ReadonlySet<string> },
): WorkflowSummary {
  if (run.failed.size > 0) {
    const count = run.failed.size;
    return { kind: 'failed', count, text: redrawText(language, 'analysis.analysisWorkflow.failedSummary', { count }) };
  }
  if (run.skipCompleted && run.asrCount === 0 && run.videoCount === 0)
    return { kind: 'skipped', text: redrawText(language, 'analysis.analysisWorkflow.allCompleted') };
  const count = run.episodeCount;
  return { kind: 'complete', count, text: redrawText(language, 'analysis.analysisWorkflow.completeSummary', { count }) };
}

// ---------------------------------------------------------------------------------------------
// The result pane

const TITLE_SEPARATORS = ['：', ':', '，', ','];

/** A recorded error without a leading copy of the status title and the separator after it. */
export function stripStatusTitle(message: string, title: string): string {
  const text = message.trim();
  const head = title.trim();
  if (!head || !text.startsWith(head)) return text;
  let rest = text.slice(head.length).trimStart();
  const separator = TITLE_SEPARATORS.find((mark) => rest.startsWith(mark));
  if (separator) rest = rest.slice(separator.length);
  return rest.trim() || text;
}

export type ResultPaneWait =
  | 'videoResult.preparingImport'
  | 'videoResult.importLoading'
  | 'videoResult.dialogueAnalysisLoading'
  | 'videoResult.videoAnalysisLoading'
  | 'sourceShot.loading';

export interface ResultPaneInput {
  importPreparing: boolean;
  importRunning: boolean;
  asrRunning: boolean;
  analysisRunning: boolean;
  sourceShotLoading: boolean;
  asrError?: string | null;
  analysisError?: string | null;
  sourceShotReadError?: string | null;
  /** The source shot as read (JSON value or text); null or undefined when there is none. */
  sourceShot?: unknown;
}

export type ResultPaneBody =
  { kind: 'waiting'; textKey: ResultPaneWait } | { kind: 'error'; message: string } | { kind: 'content'; text: string } | { kind: 'empty' };

/** The first body that applies: a waiting text, an error, the source shot, else the empty text. */
export function resultPaneBody(language: TextLanguage, input: ResultPaneInput): ResultPaneBody {
  const waits: [boolean, ResultPaneWait][] = [
    [input.importPreparing, 'videoResult.preparingImport'],
    [input.importRunning, 'videoResult.importLoading'],
    [input.asrRunning, 'videoResult.dialogueAnalysisLoading'],
    [input.analysisRunning, 'videoResult.videoAnalysisLoading'],
    [input.sourceShotLoading, 'sourceShot.loading'],
  ];
  const wait = waits.find(([applies]) => applies);
  if (wait) return { kind: 'waiting', textKey: wait[1] };
  if (input.asrError)
    return { kind: 'error', message: stripStatusTitle(input.asrError, redrawText(language, 'analysis.status.asrFailed')) };
  if (input.analysisError)
    return { kind: 'error', message: stripStatusTitle(input.analysisError, redrawText(language, 'analysis.status.videoAnalysisFailed')) };
  if (input.sourceShotReadError) return { kind: 'error', message: input.sourceShotReadError };
  const shot = input.sourceShot;
  if (shot === null || shot === undefined) return { kind: 'empty' };
  const text = typeof shot === 'string' ? shot : JSON.stringify(shot, null, 2);
  return text.trim() ? { kind: 'content', text } : { kind: 'empty' };
}
