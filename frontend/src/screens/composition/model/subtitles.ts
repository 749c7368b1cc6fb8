import { taskCodeFor, taskLanguageMode, type LanguageMode } from '../../workspace';
import { MERGED_TMP_FOLDER } from './episodes';
import { sanitizeNamePart } from './names';
import type { SceneLine } from './sceneLines';

// One clip's subtitles: the speech recognition of its audio and a language-model task that writes
// SRT cues from that transcript and the clip's storyboard lines. Here: which language the tasks
// run in, where the results are kept, how the SRT reply is cleaned and what the run records.

export const SUBTITLES_FOLDER = 'output/subtitles';
/** A clip whose length cannot be read counts as this long; none counts as shorter than the floor. */
export const FALLBACK_CLIP_SECONDS = 3;
export const MIN_CLIP_SECONDS = 0.1;

/**
 * The language of a project's subtitle tasks, read from its script language ("英文剧本", "en-US",
 * "Chinese" …); a text that names neither falls back to the edition's task language.
 */
export function subtitleLanguage(scriptLanguage: string | null | undefined, fallback: LanguageMode = taskLanguageMode()): LanguageMode {
  const text = (scriptLanguage ?? '').trim().toLowerCase();
  if (text === 'en' || text.startsWith('en-') || ['english', '英文', '英语'].some((word) => text.includes(word))) return 'en';
  if (text === 'zh' || text === 'cn' || text.startsWith('zh-') || ['chinese', '中文', '中语', '汉语'].some((word) => text.includes(word))) {
    return 'zh';
  }
  return fallback;
}

export interface SubtitleTaskCodes {
  recognition: string;
  drafting: string;
}

export const subtitleTaskCodes = (language: LanguageMode): SubtitleTaskCodes => ({
  recognition: taskCodeFor('subtitleRecognition', language),
  drafting: taskCodeFor('subtitleDrafting', language),
});

/** A clip's length for the SRT request: the probe's, 3 s when it failed, never under 0.1 s. */
export function subtitleClipSeconds(probed: number | null | undefined): number {
  const seconds = typeof probed === 'number' && Number.isFinite(probed) ? probed : FALLBACK_CLIP_SECONDS;
  return Math.max(MIN_CLIP_SECONDS, seconds);
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const urlText = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** Where a finished recognition task left its transcript: its result data's URL first, then its own; "" when none. */
export function recognitionResultUrl(task: unknown): string {
  if (!isObject(task)) return '';
  const data = isObject(task.resultData) ? task.resultData : {};
  for (const value of [data.resultUrl, data.result_url, task.resultUrl, task.result_url]) {
    const url = urlText(value);
    if (url) return url;
  }
  return '';
}

// ---------------------------------------------------------------------------------------------
// Stored files

/** `output/subtitles/asr/<episode>/<clip>.json`: the transcript as downloaded. */
export const transcriptPath = (episode: string, clipFile: string) =>
  `${SUBTITLES_FOLDER}/asr/${sanitizeNamePart(episode)}/${sanitizeNamePart(clipFile)}.json`;

/** `output/subtitles/meta/<episode>/<clip>.json`: the record of the clip's subtitle run. */
export const subtitleMetaPath = (episode: string, clipFile: string) =>
  `${SUBTITLES_FOLDER}/meta/${sanitizeNamePart(episode)}/${sanitizeNamePart(clipFile)}.json`;

/** `output/merged_videos/.tmp/<episode>_<clip>_subtitle_<ms>.srt`. */
export const subtitleSrtPath = (episode: string, clipFile: string, nowMs: number) =>
  `${MERGED_TMP_FOLDER}/${sanitizeNamePart(episode)}_${sanitizeNamePart(clipFile)}_subtitle_${nowMs}.srt`;

/** A transcript's text as an object; anything unreadable counts as an empty one. */
export function parseTranscript(text: string | null | undefined): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(text ?? '');
    return isObject(value) ? value : {};
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: for showing a transcript; the subtitle run reads the result with the failing JSON reader before it pays for drafting
    return {};
  }
}

export interface SrtRequestVideo {
  relativePath: string;
  fileName: string;
  duration: number;
}

/** The message of the SRT task: the clip, its transcript and its storyboard lines, as indented JSON. */
export const srtRequestContent = (video: SrtRequestVideo, transcript: unknown, lines: readonly SceneLine[]) =>
  JSON.stringify(
    {
      video: { relativePath: video.relativePath, fileName: video.fileName, duration: video.duration },
      asr: transcript,
      scenes: lines.map((line) => ({ sceneId: line.sceneId, voiceContent: line.voiceContent, raw: line.raw })),
    },
    null,
    2,
  );

// ---------------------------------------------------------------------------------------------
// The SRT reply

const TIMING_LINE = /^\d{2}:\d{2}:\d{2}[,.]\d{3}\s*-->\s*\d{2}:\d{2}:\d{2}[,.]\d{3}/;
const WHOLE_FENCE = /^```(?:srt|text)?[ \t]*\n?([\s\S]*?)\n?```$/i;

function cleanBlock(block: string): string {
  const lines = block
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
  const timing = lines.findIndex((line) => TIMING_LINE.test(line));
  const kept = lines.slice(0, timing + 1);
  const text = lines
    .slice(timing + 1)
    .map((line) => line.replace(/\p{P}/gu, ' ').replace(/\s+/g, ' ').trim())
    .filter((line) => line !== '');
  return [...kept, ...text].join('\n');
}

/**
 * The SRT of a model's reply: unwrapped from a fence around the whole reply, line ends as "\n",
 * cues separated by one blank line; index and timing lines stay as written while punctuation in
 * the subtitle text becomes spaces (burnt-in cues read cleaner without it).
 */
export function cleanSrtText(reply: string): string {
  let text = reply.trim().replace(/\r\n/g, '\n');
  const fenced = WHOLE_FENCE.exec(text);
  if (fenced && !fenced[1].includes('```')) text = fenced[1];
  return text
    .split(/\n{2,}/)
    .map(cleanBlock)
    .filter((block) => block !== '')
    .join('\n\n')
    .trim();
}

/** A cleaned reply that can be burnt in: not empty and with at least one timing arrow. */
export const isUsableSrt = (srt: string) => srt.trim() !== '' && srt.includes('-->');

// ---------------------------------------------------------------------------------------------
// The record of one clip's run

export interface SubtitleMeta {
  videoPath: string;
  videoUrl: string;
  asrTaskCode: string;
  srtTaskCode: string;
  resultUrl: string;
  sceneIds: string[];
  duration: number;
  language: LanguageMode;
  createdAt: string;
}

export interface SubtitleMetaInput {
  videoPath: string;
  videoUrl: string;
  codes: SubtitleTaskCodes;
  resultUrl: string;
  lines: readonly SceneLine[];
  duration: number;
  language: LanguageMode;
  createdAt: Date;
}

export const subtitleMetaRecord = (input: SubtitleMetaInput): SubtitleMeta => ({
  videoPath: input.videoPath,
  videoUrl: input.videoUrl,
  asrTaskCode: input.codes.recognition,
  srtTaskCode: input.codes.drafting,
  resultUrl: input.resultUrl,
  sceneIds: input.lines.map((line) => line.sceneId),
  duration: input.duration,
  language: input.language,
  createdAt: input.createdAt.toISOString(),
});

/** The record as written: JSON indented by two spaces. */
export const subtitleMetaText = (meta: SubtitleMeta) => JSON.stringify(meta, null, 2);
