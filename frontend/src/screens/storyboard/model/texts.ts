import { clampToRange } from '../../../lib/pool';
import { naturalChineseCompare, trimName } from '../../../lib/names';
import { storyboardUsage, VOICE_OUTPUTS_MARKER, voiceRequiredText, type TextLanguage } from '../../assets';
import { storyboardText } from './language';
import { BATCH_PROGRESS_MAX, BATCH_PROGRESS_MIN, episodeLabel, STORYBOARD_DIR, storyboardFileLabel } from './shots';

// The small texts and names of the storyboard section: durations, the notes about episodes not
// yet storyboarded, the episode picker's label, settings read as booleans or numbers, the files
// of redraw sources and of storyboard optimisation, and the key the selected episode is kept under.

const pad2 = (n: number) => String(n).padStart(2, '0');
const baseName = (path: string) => path.replace(/^.*[\\/]/, '');

// ---- durations ------------------------------------------------------------------------------

/** Seconds with at most six decimals and no trailing zeros ("12.5"); "0" for anything invalid. */
export function formatSeconds(seconds: number): string {
  if (!Number.isFinite(seconds)) return '0';
  const text = seconds.toFixed(6).replace(/\.?0+$/, '');
  return text === '-0' ? '0' : text;
}

// Minutes and the rest, split in whole microseconds so 59.9999999 does not print as "0分60秒".
function minutesAndSeconds(seconds: number): { m: number; s: string } {
  const micros = Number.isFinite(seconds) ? Math.max(0, Math.round(seconds * 1_000_000)) : 0;
  const m = Math.floor(micros / 60_000_000);
  return { m, s: formatSeconds((micros - m * 60_000_000) / 1_000_000) };
}

/** "2分5.5秒" / "2m 5.5s". */
export const minutesSecondsText = (seconds: number, language: TextLanguage) =>
  storyboardText(language, 'texts.minutesSeconds', minutesAndSeconds(seconds));

/** "125.5 秒" / "125.5s". */
export const secondsText = (seconds: number, language: TextLanguage) =>
  storyboardText(language, 'texts.seconds', { s: formatSeconds(seconds) });

/** "125.5 秒（2分5.5秒）" / "125.5s (2m 5.5s)". */
export const secondsWithMinutesText = (seconds: number, language: TextLanguage) =>
  storyboardText(language, 'texts.secondsWithMinutes', { s: formatSeconds(seconds), minutes: minutesSecondsText(seconds, language) });

/** "m:ss" of the rounded seconds; empty for 0 or less. */
export function clockText(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return '';
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${pad2(whole % 60)}`;
}

// ---- episodes -------------------------------------------------------------------------------

/** "3 episodes" ("1 episode"). */
export const episodeCountText = (count: number, language: TextLanguage) =>
  storyboardText(language, count === 1 ? 'texts.episodeCountOne' : 'texts.episodeCount', { n: count });

/** The note about episodes without storyboard: the first of them by number and how many there are; empty for none. */
export function notStoryboardedText(episodes: readonly number[], language: TextLanguage): string {
  if (episodes.length === 0) return '';
  const label = episodeLabel(Math.min(...episodes));
  if (episodes.length === 1) return storyboardText(language, 'texts.notStoryboardedOne', { label });
  const more = episodes.length - 1;
  return storyboardText(language, more === 1 ? 'texts.notStoryboardedMoreOne' : 'texts.notStoryboardedMore', {
    label,
    n: episodes.length,
    more,
  });
}

export interface EpisodeOption {
  value: string;
  label: string;
}

/** The episode picker's label: all, none, the one chosen, or how many are. */
export function episodeSelectionLabel(options: readonly EpisodeOption[], selected: readonly string[], language: TextLanguage): string {
  const chosen = new Set(selected);
  const picked = options.filter((option) => chosen.has(option.value));
  if (picked.length === 0) return storyboardText(language, 'texts.chooseEpisode');
  if (picked.length === options.length) return storyboardText(language, 'texts.allEpisodes');
  if (picked.length === 1) return picked[0].label;
  return storyboardText(language, 'texts.episodesSelected', { n: picked.length });
}

/** Progress shown during batch runs: within 3..96, non-numbers and values ≤ 0 give 3. */
export const batchProgress = (value: unknown) => clampToRange(value, BATCH_PROGRESS_MIN, BATCH_PROGRESS_MAX);

// ---- dialogue locations ---------------------------------------------------------------------

export interface NamedStoryboardFile {
  fileName: string;
  content: string;
}

/**
 * The `是否需要配音` value of each character over the storyboard files: "待分镜" without any file,
 * "是：EP01、EP03" with the labels of the files whose narrator instructions name it, else "否".
 * Files that do not name an episode count under their own name.
 */
export function dialogueLocations(files: readonly NamedStoryboardFile[]): (name: unknown) => string {
  const voices = new Map<string, Set<string>>();
  if (files.length > 0) voices.set(VOICE_OUTPUTS_MARKER, new Set());
  for (const file of files) {
    const label = storyboardFileLabel(file.fileName);
    for (const key of storyboardUsage([{ part: 0, content: file.content }]).voices.keys()) {
      if (key === VOICE_OUTPUTS_MARKER) continue;
      voices.set(key, (voices.get(key) ?? new Set<string>()).add(label));
    }
  }
  return (name) => voiceRequiredText(name, voices);
}

// ---- settings -------------------------------------------------------------------------------

const TRUE_TEXTS = new Set(['true', '1', 'yes', 'y', '是']);
const FALSE_TEXTS = new Set(['false', '0', 'no', 'n', '否']);

/** A setting as a boolean: true/1/yes/y/是 and false/0/no/n/否 (any case); anything else is unknown. */
export function readBoolean(value: unknown): boolean | null {
  if (typeof value === 'boolean') return value;
  const text = trimName(value).toLowerCase();
  if (TRUE_TEXTS.has(text)) return true;
  if (FALSE_TEXTS.has(text)) return false;
  return null;
}

/** A positive number: the number itself, or the first digit run of a text; else null. */
export function positiveNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) && value > 0 ? value : null;
  if (typeof value !== 'string') return null;
  const digits = /\d+/.exec(value);
  const n = digits ? Number(digits[0]) : 0;
  return n > 0 ? n : null;
}

/** Trimmed text, "无" when empty. */
export const textOrNone = (value: unknown) => trimName(value) || '无';

// ---- redraw sources -------------------------------------------------------------------------

const SOURCE_SHOT_FILE = /^source_shot_(.+?)(?:_part\d+)?\.json$/i;

export interface RedrawSource {
  name: string;
  /** The files as given (names or paths), in natural order. */
  files: string[];
}

/** The redraw source a `source_shot_<name>[_partNN].json` file belongs to, else null. */
export function redrawSourceName(file: string): string | null {
  const match = SOURCE_SHOT_FILE.exec(baseName(file));
  return match ? match[1] : null;
}

/** The source-shot files grouped by source, sources and files in natural Chinese order. */
export function groupRedrawSources(files: readonly string[]): RedrawSource[] {
  const byName = new Map<string, string[]>();
  for (const file of files) {
    const name = redrawSourceName(file);
    if (name !== null) byName.set(name, [...(byName.get(name) ?? []), file]);
  }
  return [...byName.entries()]
    .sort(([a], [b]) => naturalChineseCompare(a, b))
    .map(([name, list]) => ({ name, files: [...list].sort((a, b) => naturalChineseCompare(baseName(a), baseName(b))) }));
}

export interface SourceOption {
  value: string;
  label: string;
  files?: readonly string[];
}

/** The episode of a source option: the first positive number in its value, label or file names, else position + 1. */
export function sourceOptionEpisode(option: SourceOption, index: number): number {
  for (const text of [option.value, option.label, ...(option.files ?? []).map(baseName)]) {
    const n = positiveNumber(text);
    if (n !== null) return n;
  }
  return index + 1;
}

// ---- optimisation files ---------------------------------------------------------------------

export const OPT_SUMMARY_KEY = 'opt_summary';

/** "opt_part03.json". */
export const optimisationFileName = (episode: number) => `opt_part${pad2(episode)}.json`;
export const optimisationFilePath = (episode: number) => `${STORYBOARD_DIR}/${optimisationFileName(episode)}`;

/** The backup kept of an applied storyboard: "…_opted.json" in place of ".json". */
export function optimisedBackupName(storyboardFile: string): string {
  return /\.json$/i.test(storyboardFile) ? storyboardFile.replace(/\.json$/i, '_opted.json') : `${storyboardFile}_opted.json`;
}

// ---- memory ---------------------------------------------------------------------------------

/** The key the page keeps a section's selected episode under. */
export const selectedPartMemoryKey = (projectId: string, sectionId: string, flow: string) =>
  `${projectId}:${sectionId}:${flow}:storyboard-selected-part`;
