import { isJsonObject } from '../../../lib/aiJson';
import { errorText } from '../../../lib/errorText';
import { trimName } from '../../../lib/names';
import { clampToRange } from '../../../lib/pool';
import { queueFileWrite } from '../../../lib/writeQueue';
import {
  buildAbsoluteProjectPath,
  errorNamingPath,
  parseProjectJsonText,
  projectStore,
  readProjectFileSettled,
  readProjectTextIfThere,
  readProjectTextNamingIt,
} from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import { formatProjectJson, projectFileQueueKey, readKindList } from '../../assets';
import { createPercentProgress, taskCodeFor } from '../../workspace';
import { renumberFromEpisode } from '../model/edits';
import { checkAndFixPrompt, storyboardSceneProfiles } from '../model/prompts';
import { parseStoryboardReply } from '../model/replies';
import {
  episodeLabel,
  REDRAW_SOURCE_LIST_PATHS,
  SCENE_LIST_PATH,
  SCRIPT_PART_DIR,
  STORYBOARD_DIR,
  scriptPartFilePart,
  storyboardFilePart,
  episodeStoryboardPath,
} from '../model/shots';
import { OPT_SUMMARY_KEY, optimisationFileName, optimisationFilePath, optimisedBackupName } from '../model/texts';
import {
  generationText,
  isFlowCancelled,
  isRedrawStoryboardProject,
  syncDialogueLocations,
  taskRecordNumber,
  taskRecordPercent,
  type StoryboardTaskEnv,
} from './generation';
import { listScriptPartsNow, listStoryboardsNow, readProjectNow, storyboardPathNow, storyboardsByEpisode } from './flowReads';
import { startJob } from './pageSession';
import { OPTIMISE_OPERATION } from './runState';

// "优化分镜": a language model checks each chosen storyboard (against its script part, in redraw
// projects on its own) and fixes what it finds. Results are kept beside the storyboards as
// `opt_partNN.json` with their summary (`opt_summary`); adopting one first copies the storyboard
// into `assets/script/history/` and then writes the result over it. The dialog's rows, task
// states and results live in an `OptimiseState` the page reads with `useSyncExternalStore`.

export const OPTIMISATION_HISTORY_DIR = `${STORYBOARD_DIR}/history`;

/** Where a storyboard is kept before a result replaces it: named after the file itself ("…part1.json" too). */
export const optimisationBackupPath = (storyboardPath: string) =>
  `${OPTIMISATION_HISTORY_DIR}/${optimisedBackupName(storyboardPath.replace(/^.*\//, ''))}`;

const text = (env: Pick<StoryboardTaskEnv, 'language'>, key: string, vars?: Record<string, string | number>) =>
  generationText(env.language, `optimise.${key}`, vars);

// ---- rows, task states and results ------------------------------------------------------------

export type OptimiseTaskStatus = 'queued' | 'running' | 'success' | 'error' | 'skipped';

export interface OptimiseTaskState {
  status: OptimiseTaskStatus;
  progress: number;
  taskNo: string;
  message: string;
}

export interface OptimiseResult {
  fileName: string;
  content: string;
  summary: string;
  isApplied: boolean;
  isValid: boolean;
  /** Set while the result is being adopted. */
  adopting?: boolean;
  /** The result could not be read (nor its folder listed): whether the episode was optimised is not known. */
  unreadable?: boolean;
  /** The episode's storyboard could not be read: whether the result is adopted is not known (adopting reads it again). */
  storyboardUnreadable?: { path: string; error: string };
  /** The result is there and does not parse: the message naming it. */
  damaged?: string;
}

export interface OptimiseSnapshot {
  tasks: Readonly<Record<number, OptimiseTaskState>>;
  results: Readonly<Record<number, OptimiseResult>>;
  /** True while the results are read. */
  loading: boolean;
}

export interface OptimiseState {
  getSnapshot(): OptimiseSnapshot;
  subscribe(listener: () => void): () => void;
  setTask(episode: number, task: Partial<OptimiseTaskState> & { status: OptimiseTaskStatus }): void;
  setResult(episode: number, result: OptimiseResult | null): void;
  setLoading(loading: boolean): void;
}

export function createOptimiseState(): OptimiseState {
  let snapshot: OptimiseSnapshot = { tasks: {}, results: {}, loading: false };
  const listeners = new Set<() => void>();
  const set = (next: OptimiseSnapshot) => {
    snapshot = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    setTask(episode, task) {
      const previous = snapshot.tasks[episode] ?? { status: task.status, progress: 0, taskNo: '', message: '' };
      set({ ...snapshot, tasks: { ...snapshot.tasks, [episode]: { ...previous, ...task } } });
    },
    setResult(episode, result) {
      const results = { ...snapshot.results };
      if (result) results[episode] = result;
      else delete results[episode];
      set({ ...snapshot, results });
    },
    setLoading: (loading) => set({ ...snapshot, loading }),
  };
}

/** One episode of the dialog: every episode with a storyboard file. */
export interface OptimiseRow {
  episode: number;
  label: string;
  storyboardFile: string;
  /** The script part's file name under assets/pre_clipped, empty when it has none. */
  scriptPartFile: string;
}

export function optimiseRows(storyboardFiles: readonly string[], scriptPartFiles: readonly string[]): OptimiseRow[] {
  const scripts = new Map<number, string>();
  for (const file of scriptPartFiles) {
    const n = scriptPartFilePart(file);
    if (n > 0 && !scripts.has(n)) scripts.set(n, file);
  }
  const rows = new Map<number, OptimiseRow>();
  for (const file of storyboardFiles) {
    const episode = storyboardFilePart(file);
    if (episode > 0 && !rows.has(episode)) {
      rows.set(episode, { episode, label: episodeLabel(episode), storyboardFile: file, scriptPartFile: scripts.get(episode) ?? '' });
    }
  }
  return [...rows.values()].sort((a, b) => a.episode - b.episode);
}

/** The dialog's first selection: the rows with a script part; in redraw projects every row. */
export const initialOptimiseSelection = (rows: readonly OptimiseRow[], redraw: boolean) =>
  rows.filter((row) => redraw || row.scriptPartFile).map((row) => row.episode);

const isActive = (task: OptimiseTaskState | undefined) => task?.status === 'queued' || task?.status === 'running';

export interface OptimiseEnv extends StoryboardTaskEnv {
  optimise: OptimiseState;
  /** Opens a folder of this computer (the project store's `openLocalPath` unless a test gives its own). */
  openLocalPath?(path: string): Promise<unknown>;
}

/** "优化分镜": false (and a toast) when the page shows no storyboard files; else the dialog may open and its results load. */
export function canOpenOptimisation(env: Pick<OptimiseEnv, 'notify' | 'language'>, shownRows: readonly OptimiseRow[]): boolean {
  if (shownRows.length > 0) return true;
  env.notify.info(text(env, 'noStoryboards'));
  return false;
}

/** A stored result read against the storyboard it belongs to. */
export function readOptimisationResult(
  fileName: string,
  content: string,
  storyboard: string,
  language: OptimiseEnv['language'],
): OptimiseResult {
  let value: unknown;
  let damaged: string | undefined;
  try {
    value = parseProjectJsonText<unknown>(`${STORYBOARD_DIR}/${fileName}`, content, { empty: () => undefined, language });
  } catch (error) {
    // Told: a result that is not JSON is shown as such (“优化结果不是有效 JSON”), cannot be adopted,
    // and a run names it and leaves it as it is.
    damaged = errorText(error);
  }
  return { ...optimisationResultOf(fileName, value, content, storyboard, language), ...(damaged === undefined ? {} : { damaged }) };
}

/** A result from its parsed value and its text (the file's, or the one just written from the value). */
function optimisationResultOf(
  fileName: string,
  value: unknown,
  content: string,
  storyboard: string,
  language: OptimiseEnv['language'],
): OptimiseResult {
  const object = isJsonObject(value) && Array.isArray(value.chapters) ? value : null;
  const isValid = object !== null;
  return {
    fileName,
    content,
    summary: object ? trimName(object[OPT_SUMMARY_KEY]) : generationText(language, 'optimise.invalidJson'),
    isApplied: isValid && content.trim() === storyboard.trim(),
    isValid,
  };
}

/** Resolves once the dialog's results are no longer being read. */
export function resultsLoaded(state: OptimiseState): Promise<void> {
  if (!state.getSnapshot().loading) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = state.subscribe(() => {
      if (state.getSnapshot().loading) return;
      stop();
      resolve();
    });
  });
}

/**
 * Reads the stored result of every row the dialog shows that is not being optimised now, against
 * the episode's storyboard as the folder lists it now.
 */
export async function loadOptimisationResults(env: OptimiseEnv, rows: readonly Pick<OptimiseRow, 'episode'>[]): Promise<void> {
  env.optimise.setLoading(true);
  try {
    // A folder that cannot be listed is not one without results: each row says the read failed.
    // eslint-disable-next-line quorvel/no-failure-as-value -- named, not hidden: a listing failure is kept in listFailure and every row shows it as its read failure
    let names = new Set<string>();
    let listFailure = '';
    try {
      names = new Set(await env.store.listProjectFiles(env.projectId, STORYBOARD_DIR, 'json'));
    } catch (error) {
      listFailure = errorText(error) || String(error);
    }
    // One storyboard per episode of the same listing (`storyboardsByEpisode`).
    const storyboards = storyboardsByEpisode([...names]).map((file) => file.name);
    const unreadable = (fileName: string, error: string): OptimiseResult => ({
      fileName,
      content: '',
      summary: text(env, 'readFailed', { error }),
      isApplied: false,
      isValid: false,
      unreadable: true,
    });
    await Promise.all(
      rows.map(async (row) => {
        if (isActive(env.optimise.getSnapshot().tasks[row.episode])) return;
        const fileName = optimisationFileName(row.episode);
        if (listFailure) {
          env.optimise.setResult(row.episode, unreadable(fileName, listFailure));
          return;
        }
        if (!names.has(fileName)) {
          env.optimise.setResult(row.episode, null);
          return;
        }
        try {
          const storyboardPath = episodeStoryboardPath(storyboards, row.episode);
          const [content, storyboard] = await Promise.all([
            env.store.readProjectTextFile(env.projectId, optimisationFilePath(row.episode)),
            // A storyboard gone since the listing holds nothing the result could equal.
            readProjectFileSettled(async () => (await readProjectTextIfThere(env.store, env.projectId, storyboardPath)) ?? ''),
          ]);
          if (!storyboard.ok) {
            // Whether the result is adopted is not known: the row says the storyboard could not be
            // read, and adopting reads it again.
            const result = readOptimisationResult(fileName, content, '', env.language);
            const error = errorText(storyboard.error) || String(storyboard.error);
            env.optimise.setResult(row.episode, { ...result, isApplied: false, storyboardUnreadable: { path: storyboardPath, error } });
            return;
          }
          env.optimise.setResult(row.episode, readOptimisationResult(fileName, content, storyboard.value, env.language));
        } catch (error) {
          env.optimise.setResult(row.episode, unreadable(fileName, errorText(error)));
        }
      }),
    );
  } finally {
    env.optimise.setLoading(false);
  }
}

// ---- adopting ---------------------------------------------------------------------------------

/**
 * Copies the episode's storyboard into the history folder and writes the result over it, both
 * in the storyboard's write queue (read fresh there; one that cannot be read or is not JSON stops
 * this, named, before either write); shows the new storyboard on the page.
 */
async function writeAdopted(env: OptimiseEnv, episode: number, storyboardPath: string, result: OptimiseResult): Promise<string> {
  const adopted = formatProjectJson(JSON.parse(result.content.replace(/^\uFEFF/, '')));
  await queueFileWrite(projectFileQueueKey(env.projectId, storyboardPath), async () => {
    const current = await readProjectTextNamingIt(env.store, env.projectId, storyboardPath);
    parseProjectJsonText(storyboardPath, current, { empty: () => null, language: env.language });
    await env.store.writeProjectTextFile(env.projectId, optimisationBackupPath(storyboardPath), current);
    await env.store.writeProjectTextFile(env.projectId, storyboardPath, adopted);
  });
  env.replaceEpisode(storyboardPath.replace(/^.*\//, ''), adopted);
  env.optimise.setResult(episode, { ...result, isApplied: true, adopting: false });
  return adopted;
}

/**
 * The episode's stored result as it is on disk now: null when it is not there or not a result;
 * one that cannot be read rejects naming it.
 */
async function readResultNow(env: OptimiseEnv, episode: number): Promise<OptimiseResult | null> {
  const path = optimisationFilePath(episode);
  const content = await readProjectTextIfThere(env.store, env.projectId, path, errorNamingPath(path));
  if (content === null) return null;
  const result = readOptimisationResult(optimisationFileName(episode), content, '', env.language);
  return result.isValid ? result : null;
}

/**
 * "采用" from the dialog: adopts the episode's result as it is stored now, then synchronises the
 * dialogue locations and reloads. Never throws; answers whether it adopted.
 */
export async function adoptOptimisation(env: OptimiseEnv, episode: number): Promise<boolean> {
  const shown = env.optimise.getSnapshot().results[episode];
  if (!shown?.isValid) {
    env.notify.error(text(env, 'resultMissing'));
    return false;
  }
  env.optimise.setResult(episode, { ...shown, adopting: true });
  try {
    const result = await readResultNow(env, episode);
    if (!result) {
      env.optimise.setResult(episode, { ...shown, adopting: false });
      env.notify.error(text(env, 'resultMissingFile', { file: optimisationFilePath(episode) }));
      return false;
    }
    await writeAdopted(env, episode, await storyboardPathNow(env, episode), result);
    await syncDialogueLocations(env);
    // Display only: the page's load reports its own failure; the adopted file stands.
    await env.reload().catch(() => undefined);
    env.announce('storyboard');
    env.notify.success(text(env, 'adoptedToast', { label: episodeLabel(episode) }));
    return true;
  } catch (error) {
    env.optimise.setResult(episode, { ...shown, adopting: false });
    env.notify.error(text(env, 'adoptFailed', { error: errorText(error) }));
    return false;
  }
}

/** "在文件夹中打开": the project's assets/script folder. */
export async function openOptimisationFolder(env: OptimiseEnv, episode: number): Promise<void> {
  if (!env.optimise.getSnapshot().results[episode]) {
    env.notify.error(text(env, 'folderNotReady'));
    return;
  }
  try {
    const folder = buildAbsoluteProjectPath(await readProjectNow(env), STORYBOARD_DIR);
    if (!folder) {
      env.notify.error(text(env, 'folderNotReady'));
      return;
    }
    await (env.openLocalPath ?? projectStore.openLocalPath)(folder);
  } catch (error) {
    env.notify.error(text(env, 'folderFailed', { error: errorText(error) }));
  }
}

// ---- running ----------------------------------------------------------------------------------

export interface OptimiseChoice {
  episodes: readonly number[];
  skipExisting: boolean;
  autoApply: boolean;
}

export interface OptimiseRunResult {
  outcome: 'success' | 'partial' | 'error' | 'refused' | 'skipped';
  succeeded: number[];
  failed: number[];
}

/**
 * The scene list the profiles are taken from: the file as it stands, the project's own scene list
 * (read now) when that file is not there or blank; one that cannot be read or is not JSON stops
 * the run, naming it, before any task is sent.
 */
async function sceneList(env: OptimiseEnv, redraw: boolean): Promise<unknown> {
  const path = redraw ? REDRAW_SOURCE_LIST_PATHS.scene : SCENE_LIST_PATH;
  const projectScenes = () => readKindList(env.store, env.projectId, 'scene', false, env.language);
  const text = await readProjectTextIfThere(env.store, env.projectId, path, errorNamingPath(path));
  if (text === null || !text.trim()) return projectScenes();
  return parseProjectJsonText<unknown>(path, text, { empty: () => null, language: env.language });
}

/** The episode's stored result when it is there and does not parse: [episode, the message naming it]. */
const damagedResult = (episode: number, result: OptimiseResult | undefined): [number, string][] =>
  result?.damaged === undefined ? [] : [[episode, result.damaged]];

/**
 * Submits the chosen episodes, all at once. Rows become queued → running → success | error, or
 * skipped (with `skipExisting`, when a result exists). With `autoApply` every result is adopted
 * as it arrives. Never throws.
 */
export async function runOptimisation(env: OptimiseEnv, choice: OptimiseChoice): Promise<OptimiseRunResult> {
  const job = startJob(env);
  try {
    return await runOptimisationAsJob(job.env, choice);
  } finally {
    job.end();
  }
}

async function runOptimisationAsJob(env: OptimiseEnv, choice: OptimiseChoice): Promise<OptimiseRunResult> {
  const none = (outcome: OptimiseRunResult['outcome']): OptimiseRunResult => ({ outcome, succeeded: [], failed: [] });
  // Which episodes have a result is known only once the results are read: a submit waits for
  // them, so "跳过已经优化的" never spends a task on an episode whose result was still loading.
  await resultsLoaded(env.optimise);
  const run = env.run.getSnapshot();
  if (run.operation === OPTIMISE_OPERATION) {
    env.notify.info(text(env, 'busy'));
    return none('refused');
  }
  if (run.generating || run.operation !== null || env.pageBusy?.()) {
    env.notify.info(generationText(env.language, 'run.pageBusy'));
    return none('refused');
  }
  // The project and the folders as they are now say which episodes can run and which files they read.
  let redraw: boolean;
  let listedRows: OptimiseRow[];
  try {
    redraw = isRedrawStoryboardProject(await readProjectNow(env));
    listedRows = optimiseRows(await listStoryboardsNow(env), redraw ? [] : await listScriptPartsNow(env));
  } catch (error) {
    const message = text(env, 'failedWith', { error: errorText(error) });
    env.notify.error(message);
    env.status.error(text(env, 'statusPartial'), message);
    return none('error');
  }
  const wanted = new Set(choice.episodes);
  const rows = listedRows.filter((row) => wanted.has(row.episode) && (redraw || row.scriptPartFile));
  if (rows.length === 0) {
    env.notify.info(text(env, 'selectEpisodes'));
    return none('refused');
  }
  // The stored results are read again now: what the dialog loaded may be stale.
  await loadOptimisationResults(env, rows);
  const results = env.optimise.getSnapshot().results;
  // Only a usable result is skipped, and one that is not a result is optimised again. Whether an
  // episode whose result cannot be read was optimised is not known: no task is spent on it, its row
  // says why. A result file that does not parse is never written over: its row names it.
  const damaged = new Map(rows.flatMap((row) => damagedResult(row.episode, results[row.episode])));
  const skipped = choice.skipExisting ? rows.filter((row) => results[row.episode]?.isValid === true) : [];
  const unknown = rows.filter((row) => damaged.has(row.episode) || (choice.skipExisting && results[row.episode]?.unreadable === true));
  for (const row of skipped) env.optimise.setTask(row.episode, { status: 'skipped', progress: 0, taskNo: '', message: '' });
  for (const row of unknown) {
    const message = damaged.get(row.episode) ?? results[row.episode]?.summary ?? '';
    env.optimise.setTask(row.episode, { status: 'error', progress: 0, taskNo: '', message });
  }
  const queue = rows.filter((row) => !skipped.includes(row) && !unknown.includes(row));
  if (queue.length === 0 && unknown.length > 0) {
    const summary = text(env, 'partialFailed', { s: 0, f: unknown.length });
    env.notify.warning(summary);
    env.status.warning(text(env, 'statusPartial'), summary);
    return { outcome: 'error', succeeded: [], failed: unknown.map((row) => row.episode) };
  }
  if (queue.length === 0) {
    env.notify.info(text(env, 'allSkipped'));
    return none('skipped');
  }
  for (const row of queue) env.optimise.setTask(row.episode, { status: 'queued', progress: 0, taskNo: '', message: '' });
  env.run.beginOperation(OPTIMISE_OPERATION);

  const percents = new Map(queue.map((row) => [row.episode, 1]));
  let done = 0;
  const report = (label: string) => {
    const average = [...percents.values()].reduce((sum, value) => sum + value, 0) / queue.length;
    env.status.running(
      text(env, 'statusRunning'),
      `${done}/${queue.length}｜${label}`,
      createPercentProgress({ percent: clampToRange(Math.round(average), 1, 99) }),
    );
  };
  report(text(env, 'submitting'));
  const succeeded: number[] = [];
  const failed: number[] = unknown.map((row) => row.episode);
  const taskCode = taskCodeFor(redraw ? 'redrawStoryboardOptimisation' : 'storyboardOptimisation');
  try {
    const scenes = await sceneList(env, redraw);
    const client = await env.client();
    await Promise.all(
      queue.map(async (row) => {
        const { episode, label } = row;
        const setPercent = (value: number, taskNo?: string) => {
          percents.set(episode, value);
          env.optimise.setTask(episode, { status: 'running', progress: value, ...(taskNo ? { taskNo } : {}) });
          report(label);
        };
        try {
          setPercent(1);
          const scriptText = redraw ? null : await env.store.readProjectTextFile(env.projectId, `${SCRIPT_PART_DIR}/${row.scriptPartFile}`);
          if (scriptText !== null && !scriptText.trim()) throw new Error(text(env, 'emptyScript', { file: row.scriptPartFile }));
          const storyboardPath = `${STORYBOARD_DIR}/${row.storyboardFile}`;
          const storyboardText = await env.store.readProjectTextFile(env.projectId, storyboardPath);
          if (!storyboardText.trim()) throw new Error(text(env, 'emptyStoryboard', { file: row.storyboardFile }));
          // A storyboard that does not parse is not sent to be fixed: it is named and left as it is.
          parseProjectJsonText(storyboardPath, storyboardText, { empty: () => null, language: env.language });
          const prompt = checkAndFixPrompt({ scriptText, storyboardText, sceneProfiles: storyboardSceneProfiles(storyboardText, scenes) });
          const reply = await client.generate_assets_characters({
            project_code: projectCodeOf(env.projectId),
            content: prompt,
            task_code: taskCode,
            check_cancelled_callback: () => isFlowCancelled(env),
            on_progress: (record) => setPercent(clampToRange(taskRecordPercent(record) ?? 1, 1, 99), taskRecordNumber(record)),
          });
          if (isFlowCancelled(env)) throw new Error(text(env, 'stopped'));
          const value = parseStoryboardReply(reply, env.language);
          if (!isJsonObject(value) || !Array.isArray(value.chapters)) throw new Error(text(env, 'noChapters'));
          // The result replaces the stored one whole, judged as it is at write time: one damaged
          // while the task ran is never written over, and the row names it.
          const renumbered = renumberFromEpisode(value, episode);
          const resultPath = optimisationFilePath(episode);
          const content = await queueFileWrite(projectFileQueueKey(env.projectId, resultPath), async () => {
            const stored = (await readProjectTextIfThere(env.store, env.projectId, resultPath)) ?? '';
            if (stored.trim()) parseProjectJsonText(resultPath, stored, { empty: () => null, language: env.language });
            const written = formatProjectJson(renumbered);
            await env.store.writeProjectTextFile(env.projectId, resultPath, written);
            return written;
          });
          const result = optimisationResultOf(optimisationFileName(episode), renumbered, content, storyboardText, env.language);
          env.optimise.setResult(episode, result);
          if (choice.autoApply) {
            try {
              await writeAdopted(env, episode, `${STORYBOARD_DIR}/${row.storyboardFile}`, result);
            } catch (error) {
              throw new Error(text(env, 'autoApplyFailed', { error: errorText(error) }), { cause: error });
            }
          }
          percents.set(episode, 100);
          env.optimise.setTask(episode, { status: 'success', progress: 100, message: '' });
          succeeded.push(episode);
        } catch (error) {
          const message = isFlowCancelled(env) ? text(env, 'stopped') : errorText(error);
          percents.set(episode, 100);
          env.optimise.setTask(episode, { status: 'error', message });
          failed.push(episode);
        } finally {
          done += 1;
          report(label);
        }
      }),
    );

    if (choice.autoApply && succeeded.length > 0) {
      await syncDialogueLocations(env);
      // Display only: the page's load reports its own failure; the adopted files stand.
      await env.reload().catch(() => undefined);
      env.announce('storyboard');
    }
    if (failed.length > 0) {
      env.notify.warning(text(env, 'partialFailed', { s: succeeded.length, f: failed.length }));
      env.status.warning(text(env, 'statusPartial'), text(env, 'partialFailed', { s: succeeded.length, f: failed.length }));
      return { outcome: succeeded.length > 0 ? 'partial' : 'error', succeeded, failed };
    }
    const detail = text(env, choice.autoApply ? 'doneApplied' : 'doneOnly', { s: succeeded.length });
    env.notify.success(`${text(env, 'done')}${generationText(env.language, 'run.separator')}${detail}`);
    env.status.success(text(env, 'done'), detail, createPercentProgress({ percent: 100 }));
    return { outcome: 'success', succeeded, failed };
  } catch (error) {
    const message = text(env, 'failedWith', { error: errorText(error) });
    for (const row of queue) {
      if (!succeeded.includes(row.episode)) env.optimise.setTask(row.episode, { status: 'error', message });
    }
    env.notify.error(message);
    env.status.error(text(env, 'statusPartial'), message);
    const notDone = queue.map((row) => row.episode).filter((episode) => !succeeded.includes(episode));
    return { outcome: 'error', succeeded, failed: [...unknown.map((row) => row.episode), ...notDone] };
  } finally {
    env.run.endOperation(OPTIMISE_OPERATION);
  }
}
