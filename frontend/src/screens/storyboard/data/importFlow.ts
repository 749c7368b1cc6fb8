import { errorText } from '../../../lib/errorText';
import { runPool } from '../../../lib/pool';
import { episodeTag } from '../../../lib/shotIds';
import { queueFileWrite } from '../../../lib/writeQueue';
import { objectShape, readProjectJsonFile, updateProjectJsonFile, type Project } from '../../../services/projects';
import { formatProjectJson, projectFileQueueKey, readKindList } from '../../assets';
import { normaliseEpisodePayload } from '../model/edits';
import { applyTaskChange, type TaskBase } from '../model/taskChange';
import { importableRows, importedScriptPartPath, pickedFileName, scriptPartFileOf } from '../model/importRows';
import { storyboardText } from '../model/language';
import { parseStoryboardReply } from '../model/replies';
import {
  assetNames,
  importLength,
  roleProfile,
  storyboardImportPrompt,
  storyboardImportTaskCode,
  type RoleProfile,
} from '../model/prompts';
import { EPISODE_CONCURRENCY, IMPORT_CONFIRM_LENGTH } from '../model/shots';
import { listScriptPartsNow, storyboardPathNow } from './flowReads';
import { runStoryboardChatTask, type ImportFlowEnv } from './importEnv';
import { startJob } from './pageSession';

// Importing a user's own storyboards, one file per episode: the files are read (and a long one
// confirmed), then each goes through a language-model task that rewrites it in the studio's
// storyboard format, up to fifty at once; the result becomes the episode's storyboard file. An
// episode without a script part keeps the imported text as its script part too.

const text = (env: ImportFlowEnv, key: string, vars?: Record<string, string | number>) =>
  storyboardText(env.language, `import.${key}`, vars);

/** One file to import, read. */
export interface ImportItem {
  episode: number;
  filePath: string;
  fileName: string;
  text: string;
}

export interface ImportSummary {
  imported: number;
  failed: number;
  /** Storyboard file names written. */
  written: string[];
}

const importBusy = (env: ImportFlowEnv) => env.isGenerating() || env.state.get().importing;

/** Opens the picker for an episode's file; the chosen path is kept on the row. Null when cancelled or failed. */
export async function chooseImportFile(env: ImportFlowEnv, episode: number): Promise<string | null> {
  try {
    const path = await env.sourceFiles.select(text(env, 'picker.title', { episode: episodeTag(episode) }), text(env, 'picker.filter'));
    if (!path?.trim()) return null;
    env.state.choose('import', episode, path);
    return path;
  } catch (error) {
    env.notify.error(text(env, 'picker.failed', { error: errorText(error) }));
    return null;
  }
}

/** Reads one chosen file; a refused or empty file fails, and the row shows why. */
async function readItem(env: ImportFlowEnv, episode: number, filePath: string): Promise<ImportItem> {
  const fileName = pickedFileName(filePath);
  try {
    const content = await env.sourceFiles.read(filePath);
    if (!content.trim()) throw new Error(text(env, 'messages.emptyFile', { name: fileName }));
    return { episode, filePath, fileName, text: content };
  } catch (error) {
    env.state.setRow('import', episode, { status: 'error', statusText: errorText(error) });
    throw error;
  }
}

/** Asks once about all files over the length limit; true when there are none or the user goes on. */
async function confirmLongFiles(env: ImportFlowEnv, items: readonly ImportItem[]): Promise<boolean> {
  const long = items.filter((item) => importLength(item.text) > IMPORT_CONFIRM_LENGTH);
  if (long.length === 0) return true;
  const names = long.map((item) => item.fileName).join(text(env, 'messages.nameSeparator'));
  return env.confirm(text(env, 'messages.tooLong', { names, limit: IMPORT_CONFIRM_LENGTH }));
}

/** Imports one episode's file (picking one when the row has none). */
export async function importEpisode(env: ImportFlowEnv, episode: number): Promise<void> {
  if (importBusy(env)) {
    env.notify.info(text(env, 'messages.busy'));
    return;
  }
  let path = env.state.row('import', episode).selectedFilePath.trim();
  if (!path) {
    path = (await chooseImportFile(env, episode))?.trim() ?? '';
    if (!path) return;
  }
  env.state.setImporting(true);
  try {
    const item = await readItem(env, episode, path);
    if (!(await confirmLongFiles(env, [item]))) return;
    await importList(env, [item]);
  } catch (error) {
    const message = errorText(error);
    env.state.setRow('import', episode, { status: 'error', statusText: message });
    env.notify.error(text(env, 'messages.failed', { error: message }));
  } finally {
    env.state.setImporting(false);
  }
}

/** Imports every row that has a file and is not running. */
export async function importAllEpisodes(env: ImportFlowEnv): Promise<void> {
  if (importBusy(env)) {
    env.notify.info(text(env, 'messages.busy'));
    return;
  }
  // The rows with a chosen file: a file can only have been chosen on a row the dialog showed.
  const rows = importableRows([...env.state.get().importRows].map(([partNum, row]) => ({ ...row, partNum })));
  if (rows.length === 0) {
    env.notify.info(text(env, 'messages.chooseFirst'));
    return;
  }
  env.state.setImporting(true);
  try {
    const items = await Promise.all(rows.map((row) => readItem(env, row.partNum, row.selectedFilePath.trim())));
    if (!(await confirmLongFiles(env, items))) return;
    await importList(env, items);
  } catch (error) {
    const message = errorText(error);
    env.notify.error(text(env, 'messages.batchFailed', { error: message }));
    env.status.error(text(env, 'progress.batchFailedTitle'), message);
  } finally {
    env.state.setImporting(false);
  }
}

interface ImportLists {
  roles: RoleProfile[];
  sceneNames: string[];
  propNames: string[];
}

async function readImportLists(env: ImportFlowEnv): Promise<ImportLists> {
  const [characters, scenes, props] = await Promise.all(
    (['character', 'scene', 'prop'] as const).map((kind) => readKindList(env.store, env.projectId, kind, false, env.language)),
  );
  return {
    roles: characters.map(roleProfile).filter((role) => role.name !== ''),
    sceneNames: assetNames(scenes),
    propNames: assetNames(props),
  };
}

/**
 * Keeps the imported text as the episode's script part when it has none. The folder is listed
 * now, and again in the target's write queue, so a part written meanwhile is never overwritten;
 * a listing that fails stops the import of the episode, naming the folder (its part may be there).
 */
async function keepScriptPart(env: ImportFlowEnv, item: ImportItem, project: () => Promise<Project | null>): Promise<void> {
  const hasPart = async () => scriptPartFileOf(await listScriptPartsNow(env), item.episode) !== '';
  if (await hasPart()) return;
  const path = importedScriptPartPath((await project())?.projectName, item.episode);
  await queueFileWrite(projectFileQueueKey(env.projectId, path), async () => {
    if (await hasPart()) return;
    await env.store.writeProjectTextFile(env.projectId, path, item.text);
  });
}

const storyboardName = (path: string) => path.replace(/^.*\//, '');

const storyboardFileOptions = (env: Pick<ImportFlowEnv, 'language'>) => ({
  empty: () => undefined as unknown,
  shape: (parsed: unknown) => objectShape(parsed) as unknown,
  language: env.language,
});

/**
 * The storyboard a task starts from: its JSON, undefined when there is none. A file that exists
 * but does not parse stops the task before it is submitted (its result could never be written).
 */
export function readTaskBase(env: ImportFlowEnv, path: string): Promise<TaskBase> {
  return readProjectJsonFile(env.store, env.projectId, path, storyboardFileOptions(env));
}

/**
 * Writes a task's result into an episode's storyboard, in the file's write queue: the file is
 * read as it is now and only what the task changed against `base` (the storyboard it started
 * from) is applied, so an edit made while the task ran stays. A result that collides with such
 * an edit writes nothing and fails with a message naming the file. Answers what was written.
 */
export function writeEpisodeStoryboard(env: ImportFlowEnv, path: string, payload: unknown, base: TaskBase): Promise<unknown> {
  return updateProjectJsonFile(env.store, env.projectId, path, { ...storyboardFileOptions(env), format: formatProjectJson }, (current) => {
    const merged = applyTaskChange(base, current, payload);
    if (!merged.ok) throw new Error(text(env, 'messages.changedMeanwhile', { name: storyboardName(path) }));
    return merged.value;
  });
}

/** Imports one item; answers the storyboard file written (the episode's own, listed when the item starts). */
async function importItem(
  env: ImportFlowEnv,
  item: ImportItem,
  lists: ImportLists,
  project: () => Promise<Project | null>,
): Promise<string> {
  const label = episodeTag(item.episode);
  const path = await storyboardPathNow(env, item.episode);
  const base = await readTaskBase(env, path);
  await keepScriptPart(env, item, project);
  const prompt = storyboardImportPrompt({
    episode: item.episode,
    fileName: item.fileName,
    text: item.text,
    roles: lists.roles,
    sceneNames: lists.sceneNames,
    propNames: lists.propNames,
  });
  const reply = await runStoryboardChatTask(env, {
    prompt,
    taskCode: storyboardImportTaskCode(env.flowVariant),
    failedText: text(env, 'messages.taskFailed'),
    emptyText: text(env, 'messages.noContent'),
    unreadText: (error) => text(env, 'messages.replyUnread', { error }),
    onProgress: (percent, taskNo) =>
      env.status.running(text(env, 'progress.importing', { episode: label }), taskNo ? `TaskNo: ${taskNo}` : item.fileName, {
        completed: percent,
        total: 100,
      }),
  });
  await writeEpisodeStoryboard(env, path, normaliseEpisodePayload(parseStoryboardReply(reply, env.language), item.episode), base);
  return storyboardName(path);
}

/**
 * Imports a list of read files, at most fifty at once; the caller holds the page's importing
 * mark from before the files were read, so two runs never overlap. One failed episode never
 * stops the others; each row shows its own outcome, and the run ends with a summary.
 */
async function importList(env: ImportFlowEnv, items: readonly ImportItem[]): Promise<ImportSummary> {
  const job = startJob(env);
  try {
    return await importListAsJob(job.env, items);
  } finally {
    job.end();
  }
}

async function importListAsJob(env: ImportFlowEnv, items: readonly ImportItem[]): Promise<ImportSummary> {
  const summary: ImportSummary = { imported: 0, failed: 0, written: [] };
  try {
    const lists = await readImportLists(env);
    const total = items.length;
    env.status.running(text(env, 'progress.start'), text(env, 'progress.parts', { count: total }), { completed: 0, total });
    let project: Promise<Project | null> | null = null;
    const projectOnce = () => (project ??= env.getProject(env.projectId));
    let finished = 0;
    await runPool(items, EPISODE_CONCURRENCY, async (item) => {
      env.state.setRow('import', item.episode, { status: 'running', statusText: text(env, 'status.running') });
      try {
        const written = await importItem(env, item, lists, projectOnce);
        summary.imported += 1;
        summary.written.push(written);
        env.state.setRow('import', item.episode, { status: 'success', statusText: text(env, 'status.imported') });
      } catch (error) {
        summary.failed += 1;
        env.state.setRow('import', item.episode, { status: 'error', statusText: errorText(error) });
      }
      finished += 1;
      env.status.running(text(env, 'progress.step'), `${finished}/${total}`, { completed: finished, total });
    });
    if (summary.written.length > 0) await env.syncDialogueLocations();
    await env.reload();
    if (summary.written.length > 0) env.announce('storyboard');
    if (summary.failed > 0) {
      const counts = { done: summary.imported, failed: summary.failed };
      env.notify.warning(text(env, 'messages.partial', counts));
      env.status.error(text(env, 'progress.partialTitle'), text(env, 'progress.partialDetail', counts));
    } else {
      env.notify.success(text(env, 'messages.completed', { count: summary.imported }));
      env.status.success(text(env, 'progress.doneTitle'), text(env, 'progress.parts', { count: summary.imported }));
    }
  } catch (error) {
    const message = errorText(error);
    env.notify.error(text(env, 'messages.failed', { error: message }));
    env.status.error(text(env, 'progress.failedTitle'), message);
  }
  return summary;
}
