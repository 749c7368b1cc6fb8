import { errorText } from '../../../lib/errorText';
import { projectFileQueueKey, queueFileWrite } from '../../../lib/writeQueue';
import type { ChatOptions } from '../../../services/cloud-tasks';
import {
  listFolderNamingIt,
  readProjectJsonFile,
  readProjectTextIfReadable,
  type ListedPartFile,
  type Project,
} from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import { createPercentProgress, type LanguageMode, type SectionStatusPublisher } from '../../workspace';
import { referenceFlowText } from '../model/language';
import {
  BreakdownReplyError,
  breakdownTaskCode,
  chosenScriptParts,
  isStoryboardFile,
  parseBreakdownReply,
  runPercent,
  SCRIPT_PARTS_DIR,
  scriptPartFiles,
  scriptPartNumber,
  STORYBOARD_DIR,
  STORYBOARD_GLOB,
  taskPercent,
} from '../model/scripts';
import {
  applyStoryboardEdit,
  comparePartFiles,
  listedPartFiles,
  listedPartPath,
  PART_FILE_PREFIXES,
  partFileWarnings,
  readStoryboard,
  renumberStoryboard,
  storyboardFileText,
  type Storyboard,
  type StoryboardEditForm,
} from '../model/scriptRecords';

// The storyboard scripts of a project on disk and in the cloud: loading the parts and the
// storyboards, breaking parts down into storyboards one remote task at a time, and saving one
// edited shot back into its storyboard.

/** The project commands the section uses. */
export interface ScriptsStore {
  get(projectId: string): Promise<Project | null>;
  listProjectTextFiles(projectId: string, relativeDir: string): Promise<string[]>;
  listProjectFiles(projectId: string, relativeDir: string, extension?: string): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<boolean>;
}

/** The cloud call a breakdown makes: a chat text task answering the model's reply. */
export interface BreakdownClient {
  submit_chat_text_result(options: ChatOptions): Promise<string>;
}

/** Where the section tells the user what happened, besides the status line. */
export interface ScriptsNotices {
  success(text: string): void;
  info(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

export interface ScriptsEnv {
  projectId: string;
  store: ScriptsStore;
  status: SectionStatusPublisher;
  notices: ScriptsNotices;
  language: LanguageMode;
}

const say = (env: Pick<ScriptsEnv, 'language'>, key: string, vars?: Record<string, string | number>) =>
  referenceFlowText(env.language, `scripts.${key}`, vars);

export interface LoadedScripts {
  /** Script part file names, in part order. */
  parts: string[];
  storyboards: Storyboard[];
}

/** Reads the part list and every storyboard; a failure reports itself and answers empty lists. */
export async function loadScripts(env: ScriptsEnv): Promise<LoadedScripts> {
  const { projectId, store } = env;
  env.status.running(say(env, 'status.loading'), STORYBOARD_GLOB);
  try {
    await store.get(projectId);
    const parts = scriptPartFiles(await store.listProjectTextFiles(projectId, SCRIPT_PARTS_DIR));
    const names = (await store.listProjectFiles(projectId, STORYBOARD_DIR, 'json')).filter(isStoryboardFile);
    const paths = names.map((name) => `${STORYBOARD_DIR}/${name}`).sort(comparePartFiles(PART_FILE_PREFIXES.voiceScenes));
    const storyboards = await Promise.all(
      paths.map(async (path) => {
        // A blank file is a storyboard without shots; anything else must be JSON.
        const content = await store.readProjectTextFile(projectId, path);
        return readStoryboard(content.trim() ? (JSON.parse(content) as unknown) : null, path);
      }),
    );
    env.status.success(say(env, 'status.loaded'), say(env, 'status.loadedDetail', { n: parts.length, m: storyboards.length }));
    return { parts, storyboards };
  } catch (error) {
    env.status.error(say(env, 'status.loadFailed'), errorText(error));
    env.notices.error(say(env, 'toast.loadFailed', { error: errorText(error) }));
    return { parts: [], storyboards: [] };
  }
}

/** What one run is asked to do. */
export interface BreakdownRunInput {
  /** The parts chosen: every part (`ALL_PARTS`) or one part's label; the parts are listed when the run starts. */
  choice: string;
  overwrite: boolean;
  client: () => Promise<BreakdownClient>;
  /** True once the user stopped the run or the workspace closed. */
  isStopped(): boolean;
}

export interface BreakdownRunResult {
  generated: number;
  /** Parts whose storyboard was there and left as it is (the unreadable ones too). */
  skipped: number;
  /** Storyboard file names left as they are because they exist but cannot be read. */
  unreadable: string[];
  /** "file: error" per failed part. */
  failures: string[];
  /** A warning per part whose storyboard the folder holds under two names, naming the one used. */
  partFileWarnings: string[];
  stopped: boolean;
}

// An unreadable outcome carries the storyboard's path.
type PartOutcome = 'written' | 'skipped' | 'cancelled' | { unreadable: string };

/**
 * What is at a storyboard's path: nothing (missing or blank), content, or a file that cannot be
 * read or does not parse.
 */
async function existingStoryboard(env: ScriptsEnv, path: string): Promise<'none' | 'content' | 'unreadable'> {
  const text = await readProjectTextIfReadable(env.store, env.projectId, path);
  if (text === null) return 'unreadable';
  if (text.trim() === '') return 'none';
  try {
    JSON.parse(text);
  } catch {
    // Kept as it is: named as unreadable, nothing generated over it.
    return 'unreadable';
  }
  return 'content';
}

interface PartContext {
  env: ScriptsEnv;
  input: BreakdownRunInput;
  /** The storyboard file of each part, as the folder listed when the run started ("…_part1.json" as well as "…_part01.json"). */
  storyboards: readonly ListedPartFile[];
  project: () => Promise<Project>;
  client: () => Promise<BreakdownClient>;
}

async function breakdownPart({ env, input, storyboards, project, client: taskClient }: PartContext, file: string): Promise<PartOutcome> {
  const part = scriptPartNumber(file);
  if (part === null) throw new Error(say(env, 'errors.noPartNumber', { file }));
  const target = listedPartPath(storyboards, PART_FILE_PREFIXES.voiceScenes, part);
  // A storyboard that is there but cannot be read or does not parse is not generated over, with or
  // without overwriting: its bytes would be lost.
  const existing = await existingStoryboard(env, target);
  if (existing === 'unreadable') return { unreadable: target };
  if (existing === 'content' && !input.overwrite) return 'skipped';
  const text = (await env.store.readProjectTextFile(env.projectId, `${SCRIPT_PARTS_DIR}/${file}`)).trim();
  if (!text) throw new Error(say(env, 'errors.emptyPart', { file }));
  const record = await project();
  const client = await taskClient();

  let taskNo = '';
  const report = (progress: unknown) =>
    env.status.running(
      say(env, 'status.remote'),
      taskNo ? `TaskNo: ${taskNo}` : file,
      createPercentProgress({ percent: taskPercent(progress) }),
    );
  let reply: string;
  try {
    reply = await client.submit_chat_text_result({
      project_code: projectCodeOf(record.id || env.projectId),
      content: text,
      task_code: breakdownTaskCode(record.scriptLanguage, record.projectMode),
      on_submitted: (submitted) => {
        taskNo = String(submitted.taskNo ?? '').trim();
        report(submitted.progress);
      },
      on_progress: (running) => {
        taskNo = String(running.taskNo ?? taskNo).trim();
        report(running.progress);
      },
      check_cancelled_callback: () => input.isStopped(),
    });
  } catch (error) {
    if (input.isStopped()) return 'cancelled';
    throw error;
  }
  if (input.isStopped()) return 'cancelled';

  let storyboard: Record<string, unknown>;
  try {
    storyboard = parseBreakdownReply(reply);
  } catch (error) {
    if (error instanceof BreakdownReplyError) throw new Error(say(env, `errors.reply.${error.fault}`));
    throw error;
  }
  const content = storyboardFileText(renumberStoryboard(storyboard, part));
  // The task took minutes: the storyboard is judged again as it is at write time (damaged
  // meanwhile, or made meanwhile when not overwriting, it is left as it is).
  return queueFileWrite(projectFileQueueKey(env.projectId, target), async (): Promise<PartOutcome> => {
    const now = await existingStoryboard(env, target);
    if (now === 'unreadable') return { unreadable: target };
    if (now === 'content' && !input.overwrite) return 'skipped';
    await env.store.writeProjectTextFile(env.projectId, target, content);
    return 'written';
  });
}

/** A folder's names as `list` answers them now; a listing that fails rejects naming the folder. */
const listFolder = (env: ScriptsEnv, folder: string, list: () => Promise<string[]>): Promise<string[]> =>
  listFolderNamingIt(folder, list, (error) => say(env, 'errors.listFailed', { folder, error: errorText(error) }));

/** The storyboard file listed for each part (`listedPartFiles`), as the folder is now; a listing that fails rejects naming the folder. */
async function listedStoryboards(env: ScriptsEnv): Promise<ListedPartFile[]> {
  const names = await listFolder(env, STORYBOARD_DIR, () => env.store.listProjectFiles(env.projectId, STORYBOARD_DIR, 'json'));
  return listedPartFiles(names.filter(isStoryboardFile), PART_FILE_PREFIXES.voiceScenes);
}

/**
 * Breaks the chosen parts down in order, the parts and their storyboards as the folders list when
 * the run starts; a folder that does not list, or no part to break down, rejects before any task
 * (the caller says why). A failing part is
 * listed and the run goes on; a stop ends the run after the part in hand. The caller reloads and
 * reports the outcome (`reportRunOutcome`).
 */
export async function runBreakdown(env: ScriptsEnv, input: BreakdownRunInput): Promise<BreakdownRunResult> {
  const result: BreakdownRunResult = { generated: 0, skipped: 0, unreadable: [], failures: [], partFileWarnings: [], stopped: false };
  const listing = await listFolder(env, SCRIPT_PARTS_DIR, () => env.store.listProjectTextFiles(env.projectId, SCRIPT_PARTS_DIR));
  const parts = chosenScriptParts(scriptPartFiles(listing), input.choice);
  const storyboards = await listedStoryboards(env);
  if (parts.length === 0) throw new Error(say(env, 'toast.noParts'));
  result.partFileWarnings = partFileWarnings(
    storyboards,
    env.language,
    new Set(parts.map(scriptPartNumber).filter((part) => part !== null)),
  );
  const count = parts.length;
  let record: Project | null = null;
  let client: Promise<BreakdownClient> | null = null;
  const context: PartContext = {
    env,
    input,
    storyboards,
    project: async () => {
      record ??= await env.store.get(env.projectId);
      if (!record) throw new Error(say(env, 'errors.noProject'));
      return record;
    },
    // One task client serves the whole run.
    client: () => (client ??= input.client()),
  };
  env.status.running(say(env, 'status.started'), say(env, 'status.startedDetail', { n: count }), createPercentProgress({ percent: 1 }));
  for (const [index, file] of parts.entries()) {
    if (input.isStopped()) break;
    env.status.running(
      say(env, 'status.generating'),
      `${index + 1}/${count} ${file}`,
      createPercentProgress({ percent: runPercent(index + 1, count) }),
    );
    try {
      const outcome = await breakdownPart(context, file);
      if (outcome === 'written') result.generated += 1;
      else if (outcome === 'skipped') result.skipped += 1;
      else if (typeof outcome === 'object') {
        result.skipped += 1;
        result.unreadable.push(outcome.unreadable.replace(/^.*\//, ''));
      }
    } catch (error) {
      result.failures.push(`${file}: ${errorText(error)}`);
    }
  }
  result.stopped = input.isStopped();
  return result;
}

/** Tells the user how a run ended (after the reload). */
export function reportRunOutcome(env: ScriptsEnv, result: BreakdownRunResult): void {
  // A part whose storyboard has two names is named with the file the run used, however it ended.
  const warnings = result.partFileWarnings;
  if (result.stopped) {
    const text = say(env, 'status.stopped');
    env.status.idle(text, warnings.length > 0 ? warnings.join('\n') : undefined, null);
    env.notices.info(text);
    for (const warning of warnings) env.notices.warning(warning);
    return;
  }
  // Storyboards left alone because they cannot be read are named in the report.
  const unreadable =
    result.unreadable.length > 0 ? say(env, 'status.unreadable', { files: result.unreadable.join(say(env, 'status.fileSeparator')) }) : '';
  if (result.failures.length > 0) {
    env.status.error(say(env, 'status.failed'), [...result.failures, unreadable, ...warnings].filter(Boolean).join('\n'), null);
    env.notices.error(say(env, 'toast.failed', { n: result.failures.length }));
    for (const warning of warnings) env.notices.warning(warning);
    return;
  }
  const detail = [
    result.generated > 0 ? say(env, 'status.generated', { n: result.generated }) : '',
    result.skipped > 0 ? say(env, 'status.skipped', { n: result.skipped }) : '',
    unreadable,
    ...warnings,
  ]
    .filter(Boolean)
    .join('｜');
  if (unreadable || warnings.length > 0) {
    env.status.warning(say(env, 'status.done'), detail, null);
    env.notices.warning(detail);
    return;
  }
  env.status.success(say(env, 'status.done'), detail, createPercentProgress({ percent: 100 }));
  env.notices.success(detail || say(env, 'status.done'));
}

/** Reports a stop asked for while a remote task may still be running. */
export function reportStopRequested(env: ScriptsEnv): void {
  env.status.running(say(env, 'status.stopping'), say(env, 'status.stoppingDetail'));
  env.notices.info(say(env, 'toast.stopRequested'));
}

/** Saves one edited shot into its storyboard, read fresh inside the file's write queue; a missing storyboard has no shot to find. */
export async function saveShot(env: ScriptsEnv, sourceFile: string, sceneId: string, form: StoryboardEditForm): Promise<boolean> {
  try {
    await queueFileWrite(projectFileQueueKey(env.projectId, sourceFile), async () => {
      // A storyboard that cannot be read or does not parse fails naming it and stays as it is.
      const current = await readProjectJsonFile<unknown>(env.store, env.projectId, sourceFile, {
        empty: () => null,
        language: env.language,
      });
      const { text } = applyStoryboardEdit(current, sourceFile, sceneId, form, env.language);
      await env.store.writeProjectTextFile(env.projectId, sourceFile, text);
    });
    env.status.success(say(env, 'status.saved'), `${sceneId} -> ${sourceFile}`);
    env.notices.success(say(env, 'toast.saved', { id: sceneId }));
    return true;
  } catch (thrown) {
    const error = errorText(thrown);
    env.status.error(say(env, 'status.saveFailed'), error);
    env.notices.error(say(env, 'toast.saveFailed', { error }));
    return false;
  }
}
