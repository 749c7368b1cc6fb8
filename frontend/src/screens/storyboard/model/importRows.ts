import { fileSafeName, trimName } from '../../../lib/names';
import type { TextLanguage } from '../../assets';
import { storyboardText } from './language';
import { SCRIPT_PART_DIR, scriptPartFilePart, storyboardFileName, storyboardFilePart } from './shots';

// The rows of the two import dialogs (a custom storyboard per episode, an SRT file per
// storyboard), the text each row shows for its state, and where an imported text lands when
// its episode has no script part yet.

export type ImportKind = 'import' | 'srt';

export type ImportRowStatus = 'idle' | 'running' | 'success' | 'error';

/** What a row keeps while the page lives: the chosen file and how far it got. */
export interface ImportRowState {
  selectedFilePath: string;
  status: ImportRowStatus;
  statusText: string;
}

export interface ImportRow extends ImportRowState {
  partNum: number;
  /** The episode's script part file (import) or storyboard file (SRT), "" when it has none. */
  partFileName: string;
}

export const IDLE_ROW: ImportRowState = { selectedFilePath: '', status: 'idle', statusText: '' };

const positiveSorted = (episodes: Iterable<number>) =>
  [...new Set(episodes)].filter((episode) => Number.isInteger(episode) && episode > 0).sort((a, b) => a - b);

/** The script part file of each episode, the first one listed winning. */
function scriptPartsByEpisode(scriptPartFiles: readonly string[]): Map<number, string> {
  const parts = new Map<number, string>();
  for (const file of scriptPartFiles) {
    const episode = scriptPartFilePart(file);
    if (episode > 0 && !parts.has(episode)) parts.set(episode, file);
  }
  return parts;
}

/** The script part file of `episode`, "" when the episode has none. */
export const scriptPartFileOf = (scriptPartFiles: readonly string[], episode: number) =>
  scriptPartsByEpisode(scriptPartFiles).get(episode) ?? '';

export interface ImportRowSources {
  scriptPartFiles: readonly string[];
  storyboardFiles: readonly string[];
  /** Episodes added in the dialog. */
  added: readonly number[];
  states: ReadonlyMap<number, ImportRowState>;
}

/**
 * The import dialog's rows: every episode with a script part, a storyboard or added by hand,
 * in order; episode 1 alone when there is none.
 */
export function importRows(sources: ImportRowSources): ImportRow[] {
  const parts = scriptPartsByEpisode(sources.scriptPartFiles);
  const episodes = positiveSorted([...parts.keys(), ...sources.storyboardFiles.map(storyboardFilePart), ...sources.added]);
  return (episodes.length > 0 ? episodes : [1]).map((partNum) => ({
    partNum,
    partFileName: parts.get(partNum) ?? '',
    ...(sources.states.get(partNum) ?? IDLE_ROW),
  }));
}

/** The episode "添加 EPxx" adds: one above the highest row. */
export const nextImportEpisode = (rows: readonly Pick<ImportRow, 'partNum'>[]) =>
  rows.reduce((highest, row) => Math.max(highest, row.partNum), 0) + 1;

/** The SRT dialog's rows: one per episode with a storyboard file, in order. */
export function srtRows(storyboardFiles: readonly string[], states: ReadonlyMap<number, ImportRowState>): ImportRow[] {
  const episodes = positiveSorted(storyboardFiles.map(storyboardFilePart));
  return episodes.map((partNum) => ({
    partNum,
    partFileName: storyboardFileName(partNum),
    ...(states.get(partNum) ?? IDLE_ROW),
  }));
}

/** Rows a batch import takes: those with a file that are not running. */
export const importableRows = <T extends ImportRowState>(rows: readonly T[]) =>
  rows.filter((row) => row.selectedFilePath.trim() !== '' && row.status !== 'running');

const HAN_EXTENDED = /[\u3400-\u9fff]/;

/** The text a row shows for its state, in the interface's language. */
export function rowStatusText(kind: ImportKind, row: ImportRowState, language: TextLanguage): string {
  const text = (key: string) => storyboardText(language, `import.status.${key}`);
  if (row.status === 'running') return text('running');
  if (row.status === 'success') return text(kind === 'import' ? 'imported' : 'corrected');
  if (row.status === 'error') {
    const error = row.statusText.trim();
    // An English interface never shows a Chinese error text.
    if (error && (language === 'zh' || !HAN_EXTENDED.test(error))) return error;
    return text(kind === 'import' ? 'importFailed' : 'srtFailed');
  }
  if (row.statusText.trim()) return row.statusText;
  return text(row.selectedFilePath.trim() ? 'ready' : 'noFile');
}

/** The stem script part files of a project start with: its name made file-safe ("project" without one). */
export const safeProjectStem = (projectName: unknown) => fileSafeName(trimName(projectName) || 'project');

/** Where an imported text is kept as the script part of an episode that has none. */
export const importedScriptPartPath = (projectName: unknown, episode: number) =>
  `${SCRIPT_PART_DIR}/${safeProjectStem(projectName)}_part${String(episode).padStart(2, '0')}.txt`;

/** The file name of a chosen path (either separator). */
export const pickedFileName = (path: string) => path.replace(/^.*[\\/]/, '');
