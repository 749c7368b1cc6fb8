import { errorText } from '../../../lib/errorText';
import { CANCELLED_MESSAGE, createThrottledTaskService, type TaskRecord, type ThrottledTaskService } from '../../../services/cloud-tasks';
import {
  KEEP_FILE,
  objectShape,
  readProjectJsonFile,
  readProjectJsonFileSettled,
  readProjectTextIfReadable,
  updateProjectJsonFile,
  type Project,
  type ProjectJsonFileOptions,
} from '../../../services/projects';
import {
  DEFAULT_PROJECT_CANCEL_MESSAGE,
  isWorkspaceActionBusy,
  projectCodeOf,
  workspaceTaskRegistry,
  type WorkspaceTaskHandle,
  type WorkspaceTaskRegistry,
} from '../../../services/workspace-tasks';
import { taskCodeFor, taskLanguageMode, type LanguageMode, type TaskFeature } from '../../workspace';
import type { AssetFileStore } from '../model/files';
import {
  ASSET_KINDS,
  assetListPath,
  extractAssets,
  formatProjectJson,
  CHINESE_LIST_KEYS,
  LIST_KEYS,
  listOfPayload,
  mergeIdentifiedAssets,
  type AssetKind,
  type AssetRecord,
} from '../model/records';
import { assetText, type TextLanguage } from '../model/texts';
import { scriptParts, SCRIPT_DIR, SCRIPT_PARTS_DIR, storyboardParts } from '../model/wardrobe';
import { toastNotifier, type Notifier } from './images';
import { reloadFailedText, reloadTelling } from './quietReload';
import { isRedrawProject } from './loadAssets';

// Identifying a project's subjects (characters, scenes, props) from its script with the AI
// design tasks, one kind or all three at once, each run a job of the window's task registry.
// Every kind writes only its own list file: read fresh, merge, write, inside the file's write
// queue, so two runs (or another screen editing the list) never undo each other.

export type IdentifyKind = 'all' | AssetKind;

// ---- texts ----------------------------------------------------------------------------------

export const identifyText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}): string =>
  assetText(language, `identify.${key}`, vars);

// Job labels and step texts go to the task registry and the status bar in Chinese; the
// workspace translates them for an English interface.
export const KIND_NOUN: Readonly<Record<AssetKind, string>> = { character: '角色', scene: '场景', prop: '道具' };
export const identifyLabel = (kind: AssetKind) => `识别${KIND_NOUN[kind]}`;
export const identifyActionId = (kind: IdentifyKind) => `identify-${kind}`;
const IDENTIFY_ACTION_IDS = new Set(['all', ...ASSET_KINDS].map((kind) => identifyActionId(kind as IdentifyKind)));
export const isIdentifyActionId = (actionId: string) => IDENTIFY_ACTION_IDS.has(actionId);

export const IDENTIFY_STEP_TEXT = {
  preparing: (kind: AssetKind) => `${identifyLabel(kind)}准备中`,
  running: (kind: AssetKind) => `${identifyLabel(kind)}处理中`,
  organizing: (kind: AssetKind) => `整理${KIND_NOUN[kind]}识别结果`,
  success: (kind: AssetKind) => `${identifyLabel(kind)}完成`,
  error: (kind: AssetKind) => `${identifyLabel(kind)}失败`,
  cancelled: (kind: AssetKind) => `${identifyLabel(kind)}已取消`,
  waiting: '等待中',
};

// ---- the cloud operation --------------------------------------------------------------------

export interface DesignRequest {
  kind: AssetKind;
  projectCode: string;
  content: string;
  taskCode: string;
  isCancelled(): boolean;
  onProgress(record: TaskRecord): void;
}

/** One AI design task of a kind (characters, sets or props); answers the reply text. */
export type DesignOperation = (request: DesignRequest) => Promise<string>;

/**
 * The design tasks on one throttled client, made on first use: every task a run submits
 * shares its request spacing.
 */
export function createDesignOperation(
  makeService: () => Promise<ThrottledTaskService> = () => createThrottledTaskService(),
): DesignOperation {
  let service: Promise<ThrottledTaskService> | null = null;
  return async ({ kind, projectCode, content, taskCode, isCancelled, onProgress }) => {
    service ??= makeService();
    const client = await service;
    const options = {
      project_code: projectCode,
      content,
      task_code: taskCode,
      check_cancelled_callback: () => isCancelled(),
      on_progress: (record: TaskRecord) => onProgress(record),
    };
    switch (kind) {
      case 'character':
        return client.generate_assets_characters(options);
      case 'scene':
        return client.generate_assets_sets(options);
      case 'prop':
        return client.generate_assets_props(options);
    }
  };
}

const IDENTIFY_FEATURE: Readonly<Record<AssetKind, TaskFeature>> = {
  character: 'identifyCharacters',
  scene: 'identifyScenes',
  prop: 'identifyProps',
};

export const identifyTaskCode = (kind: AssetKind, mode: LanguageMode = taskLanguageMode()) => taskCodeFor(IDENTIFY_FEATURE[kind], mode);

/** A task record's progress as a number, or undefined when it carries none. */
export function reportedProgress(record: TaskRecord | null | undefined): number | undefined {
  const raw = record?.progress;
  const value = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() ? Number.parseFloat(raw) : Number.NaN;
  return Number.isFinite(value) ? value : undefined;
}

export const clampProgress = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

const taskNoOf = (record: TaskRecord | null | undefined) =>
  record?.taskNo === undefined || record?.taskNo === null ? '' : String(record.taskNo).trim();

// ---- list files -----------------------------------------------------------------------------

export type ListStore = Pick<AssetFileStore, 'readProjectTextFile' | 'writeProjectTextFile'>;

/**
 * A kind's list as it stands: a missing file reads as no entries; one that cannot be read, is not
 * JSON or holds no list rejects with an error naming the file. Every run that sends, writes or
 * counts from a list reads it through this.
 */
export async function readKindList(
  store: ListStore,
  projectId: string,
  kind: AssetKind,
  source = false,
  language?: string,
): Promise<AssetRecord[]> {
  return listOfPayload(await readProjectJsonFile(store, projectId, assetListPath(kind, source), kindListFileOptions(kind, language)), kind);
}

/**
 * A kind's entry count for a run's report, read when the report is made: a list that does not
 * read counts as "?", and its error (naming the file) is told to `tell`.
 */
export async function reportedListCount(
  store: ListStore,
  projectId: string,
  kind: AssetKind,
  tell: (error: string) => void,
  language?: string,
): Promise<number | '?'> {
  const read = await readProjectJsonFileSettled(store, projectId, assetListPath(kind), kindListFileOptions(kind, language));
  if (read.ok) return listOfPayload(read.value, kind).length;
  tell(errorText(read.error));
  return '?';
}

/** How a list file is read to be changed: an object whose list (when there is one) is an array. */
export function kindListFileOptions(
  kind: AssetKind,
  language?: string,
): ProjectJsonFileOptions<Record<string, unknown>> & {
  format: (value: Record<string, unknown>) => string;
} {
  return {
    empty: () => ({}),
    shape: (parsed) => {
      const payload = objectShape(parsed);
      if (!payload) return undefined;
      const own = payload[LIST_KEYS[kind]];
      const chinese = payload[CHINESE_LIST_KEYS[kind]];
      if (own !== undefined && !Array.isArray(own) && !Array.isArray(chinese)) return undefined;
      return payload;
    },
    language,
    format: formatProjectJson,
  };
}

/**
 * Rewrites one kind's list file in its write queue: the file is read when the step runs, the
 * change is applied to what stands there, and the other keys of the file stay. `change`
 * answers null to leave the file alone. Answers the list written (null when nothing was).
 * A list file that exists but does not parse rejects with an error naming it, and stays as it is.
 */
export async function updateKindList(
  store: ListStore,
  projectId: string,
  kind: AssetKind,
  change: (current: AssetRecord[]) => AssetRecord[] | null,
  source = false,
  language?: string,
): Promise<AssetRecord[] | null> {
  let written: AssetRecord[] | null = null;
  await updateProjectJsonFile(store, projectId, assetListPath(kind, source), kindListFileOptions(kind, language), (payload) => {
    const next = change(listOfPayload(payload, kind));
    if (next === null) return KEEP_FILE;
    const base: Record<string, unknown> = { ...payload };
    // A list read from the Chinese key is written back under the English one, once.
    if (!Array.isArray(base[LIST_KEYS[kind]])) delete base[CHINESE_LIST_KEYS[kind]];
    written = next;
    return { ...base, [LIST_KEYS[kind]]: next };
  });
  return written;
}

/** Fields an identified entry brings into an entry of the same name when keeping: scenes move their anchor. */
export const KEEP_MERGE_FIELDS: Readonly<Record<AssetKind, readonly string[]>> = { character: [], scene: ['anchor'], prop: [] };

export function mergeIdentified(kind: AssetKind, current: AssetRecord[], identified: AssetRecord[], keep: boolean): AssetRecord[] {
  return mergeIdentifiedAssets(current, identified, keep, KEEP_MERGE_FIELDS[kind]);
}

// ---- the script text ------------------------------------------------------------------------

export type ScriptStore = Pick<AssetFileStore, 'listProjectFiles' | 'readProjectTextFile'>;

// A folder that is not there lists as empty; one that cannot be listed rejects naming it.
const listed = async (store: ScriptStore, projectId: string, dir: string, extension: string) => {
  const names = await store.listProjectFiles(projectId, dir, extension);
  return Array.isArray(names) ? names : [];
};

/** Raised when a listed script file is there but cannot be read: nothing is identified from part of the script. */
export class UnreadableScriptError extends Error {
  constructor(readonly relativePath: string) {
    super(relativePath);
    this.name = 'UnreadableScriptError';
  }
}

// A listed file that went missing meanwhile reads as empty; one that cannot be read stops the run.
const readListed = async (store: ScriptStore, projectId: string, path: string) => {
  const text = await readProjectTextIfReadable(store, projectId, path);
  if (text === null) throw new UnreadableScriptError(path);
  return text;
};

const byPart = (parts: Map<number, string>) => [...parts].sort(([a], [b]) => a - b).map(([, name]) => name);

async function joinedFiles(store: ScriptStore, projectId: string, dir: string, names: string[]): Promise<string> {
  const texts = await Promise.all(names.map((name) => readListed(store, projectId, `${dir}/${name}`)));
  return texts.filter((text) => text.trim()).join('\n\n');
}

/**
 * The whole script to identify from: the imported original, else the script parts in order,
 * else the storyboards in order; empty when none has text. A listed file that cannot be read
 * rejects with an UnreadableScriptError naming it, and a folder that cannot be listed with the
 * store's error: what is sent to the cloud is never part of the script.
 */
export async function readScriptText(store: ScriptStore, projectId: string): Promise<string> {
  const scriptNames = await listed(store, projectId, SCRIPT_PARTS_DIR, 'txt');
  const origin = scriptNames.find((name) => name.toLowerCase().endsWith('origin.txt'));
  if (origin) {
    const text = await readListed(store, projectId, `${SCRIPT_PARTS_DIR}/${origin}`);
    if (text.trim()) return text;
  }
  const parts = await joinedFiles(store, projectId, SCRIPT_PARTS_DIR, byPart(scriptParts(scriptNames)));
  if (parts.trim()) return parts;
  const storyboards = await joinedFiles(
    store,
    projectId,
    SCRIPT_DIR,
    byPart(storyboardParts(await listed(store, projectId, SCRIPT_DIR, 'json'))),
  );
  return storyboards.trim() ? storyboards : '';
}

/** The script text, or an error whose message names an unreadable part in the interface language. */
export async function readScriptTextFor(store: ScriptStore, projectId: string, language: TextLanguage): Promise<string> {
  try {
    return await readScriptText(store, projectId);
  } catch (error) {
    if (error instanceof UnreadableScriptError)
      throw new Error(identifyText(language, 'toast.scriptUnreadable', { path: error.relativePath }));
    throw error;
  }
}

// ---- runs -----------------------------------------------------------------------------------

export interface IdentifyEnv {
  store: ScriptStore & ListStore;
  projectId: string;
  sectionId: string;
  project: Pick<Project, 'projectType'> | null;
  /** "保留已识别": keep what the lists hold and only add new names. */
  keep: boolean;
  language: TextLanguage;
  registry?: WorkspaceTaskRegistry;
  operation?: DesignOperation;
  taskLanguage?: LanguageMode;
  notify?: Notifier;
  /** Shows what the files now hold; called after each write and at the end. */
  reload?(): unknown;
}

export type IdentifyOutcome = 'success' | 'partial' | 'error' | 'cancelled' | 'refused';

// Which sections run "识别全部" now: its three jobs run under the kinds' action ids, so a kind
// that finished early must still wait for the whole run.
const allRuns = new Set<string>();
const allRunListeners = new Set<() => void>();
const allRunKey = (projectId: string, sectionId: string) => `${projectId}:${sectionId}`;

function setAllRun(projectId: string, sectionId: string, running: boolean) {
  const key = allRunKey(projectId, sectionId);
  if (running === allRuns.has(key)) return;
  if (running) allRuns.add(key);
  else allRuns.delete(key);
  for (const listener of [...allRunListeners]) listener();
}

export const isIdentifyAllRunning = (projectId: string, sectionId: string) => allRuns.has(allRunKey(projectId, sectionId));

export function subscribeIdentifyAllRuns(listener: () => void): () => void {
  allRunListeners.add(listener);
  return () => void allRunListeners.delete(listener);
}

/** The section's identification jobs that run or are being stopped. */
export function activeIdentifyTasks(registry: Pick<WorkspaceTaskRegistry, 'getAll'>, projectId: string, sectionId: string) {
  return registry
    .getAll()
    .filter(
      (task) =>
        task.projectId === projectId &&
        task.sectionId === sectionId &&
        isIdentifyActionId(task.actionId) &&
        (task.status === 'running' || task.status === 'cancelling'),
    );
}

/** Whether an identification may not start now because a conflicting one runs. */
export function identifyConflict(
  kind: IdentifyKind,
  registry: Pick<WorkspaceTaskRegistry, 'getAll'>,
  projectId: string,
  sectionId: string,
): boolean {
  if (isIdentifyAllRunning(projectId, sectionId)) return true;
  return isWorkspaceActionBusy(identifyActionId(kind), activeIdentifyTasks(registry, projectId, sectionId));
}

/** Asks every identification of the section to stop. */
export function stopIdentification(projectId: string, sectionId: string, registry: WorkspaceTaskRegistry = workspaceTaskRegistry): void {
  for (const task of activeIdentifyTasks(registry, projectId, sectionId)) registry.cancel(task.key);
}

const isCancelError = (error: unknown) => errorText(error).includes(CANCELLED_MESSAGE);

function startKindTask(registry: WorkspaceTaskRegistry, env: IdentifyEnv, kind: AssetKind): WorkspaceTaskHandle {
  return registry.start({
    projectId: env.projectId,
    sectionId: env.sectionId,
    actionId: identifyActionId(kind),
    label: identifyLabel(kind),
    startMessage: `${identifyLabel(kind)}开始`,
    backendTaskNoCreatedMessage: '后端任务已创建',
    backendTaskNoUpdatedMessage: '后端任务编号已更新',
  });
}

async function countsText(env: IdentifyEnv, known: Partial<Record<AssetKind, number>> = {}): Promise<{ zh: string; local: string }> {
  const counts = await Promise.all(
    ASSET_KINDS.map(
      async (kind) =>
        known[kind] ??
        (await reportedListCount(env.store, env.projectId, kind, (error) => (env.notify ?? toastNotifier).warning(error), env.language)),
    ),
  );
  const [characters, scenes, props] = counts;
  return {
    zh: `角色 ${characters}｜场景 ${scenes}｜道具 ${props}`,
    local: identifyText(env.language, 'toast.counts', { characters, scenes, props }),
  };
}

async function requireScript(env: IdentifyEnv): Promise<string> {
  const text = await readScriptTextFor(env.store, env.projectId, env.language);
  if (!text) throw new Error(identifyText(env.language, 'toast.noScript'));
  return text;
}

// The lists the run will merge into, read before anything is paid for: a list that is there and
// does not parse, or cannot be read, stops the run naming it. The merge reads each again when it
// writes.
async function requireWritableLists(env: IdentifyEnv, kinds: readonly AssetKind[]): Promise<void> {
  for (const kind of kinds) await readKindList(env.store, env.projectId, kind, false, env.language);
}

/**
 * "识别全部" (`all`) or one kind. Resolves when the run ended; never throws (failures are
 * toasts and job states).
 */
export async function identifyAssets(kind: IdentifyKind, env: IdentifyEnv): Promise<IdentifyOutcome> {
  const notify = env.notify ?? toastNotifier;
  const registry = env.registry ?? workspaceTaskRegistry;
  if (isRedrawProject(env.project)) {
    notify.info(identifyText(env.language, 'toast.redrawHint'));
    return 'refused';
  }
  if (identifyConflict(kind, registry, env.projectId, env.sectionId)) return 'refused';
  return kind === 'all' ? identifyAll(env, registry, notify) : identifyOne(kind, env, registry, notify);
}

async function identifyOne(kind: AssetKind, env: IdentifyEnv, registry: WorkspaceTaskRegistry, notify: Notifier): Promise<IdentifyOutcome> {
  const handle = startKindTask(registry, env, kind);
  const operation = env.operation ?? createDesignOperation();
  const cancelled = () => {
    handle.cancelled(DEFAULT_PROJECT_CANCEL_MESSAGE);
    return 'cancelled' as const;
  };
  try {
    const script = await requireScript(env);
    await requireWritableLists(env, [kind]);
    if (handle.isCancelRequested()) return cancelled();
    handle.progress(5, IDENTIFY_STEP_TEXT.preparing(kind));
    const reply = await operation({
      kind,
      projectCode: projectCodeOf(env.projectId),
      content: script,
      taskCode: identifyTaskCode(kind, env.taskLanguage),
      isCancelled: () => handle.isCancelRequested(),
      onProgress: (record) => {
        const taskNo = taskNoOf(record);
        handle.setBackendTaskNo(taskNo);
        const reported = reportedProgress(record);
        handle.progress(
          reported === undefined ? 10 : clampProgress(reported, 1, 99),
          IDENTIFY_STEP_TEXT.running(kind),
          taskNo ? `TaskNo: ${taskNo}` : undefined,
        );
      },
    });
    if (handle.isCancelRequested()) return cancelled();
    const identified = extractAssets(kind, reply);
    const written = await updateKindList(env.store, env.projectId, kind, (current) =>
      handle.isCancelRequested() ? null : mergeIdentified(kind, current, identified, env.keep),
    );
    if (written === null) return cancelled();
    const counts = await countsText(env, { [kind]: written.length });
    notify.success(identifyText(env.language, 'toast.done'));
    handle.success(IDENTIFY_STEP_TEXT.success(kind), counts.zh);
    await reloadTelling(env.reload, (reason) => notify.warning(reloadFailedText(env.language, reason)));
    return 'success';
  } catch (error) {
    if (handle.isCancelRequested() || isCancelError(error)) {
      notify.info(identifyText(env.language, 'toast.stopped'));
      return cancelled();
    }
    notify.error(identifyText(env.language, 'toast.failed', { error: errorText(error) }));
    handle.error(IDENTIFY_STEP_TEXT.error(kind), error);
    return 'error';
  }
}

export type IdentifyAllState = 'waiting' | 'running' | 'organizing' | 'success' | 'error' | 'cancelled';

export const IDENTIFY_ALL_TICK_MS = 800;
export const IDENTIFY_ALL_CEILING = 88;

interface KindRun {
  kind: AssetKind;
  handle: WorkspaceTaskHandle;
  state: IdentifyAllState;
  progress: number;
  count: number;
  error: string;
}

const finished = (run: KindRun) => run.state === 'success' || run.state === 'error' || run.state === 'cancelled';

async function identifyAll(env: IdentifyEnv, registry: WorkspaceTaskRegistry, notify: Notifier): Promise<IdentifyOutcome> {
  setAllRun(env.projectId, env.sectionId, true);
  const runs: KindRun[] = ASSET_KINDS.map((kind) => ({
    kind,
    handle: startKindTask(registry, env, kind),
    state: 'waiting',
    progress: 1,
    count: 0,
    error: '',
  }));
  // Stopping any one of the three stops the run.
  const cancelRequested = () => runs.some((run) => run.handle.isCancelRequested());
  const show = (run: KindRun, message: string, detail?: string) => run.handle.progress(run.progress, message, detail);
  const stateText = (run: KindRun) =>
    run.state === 'waiting'
      ? IDENTIFY_STEP_TEXT.waiting
      : run.state === 'organizing'
        ? IDENTIFY_STEP_TEXT.organizing(run.kind)
        : IDENTIFY_STEP_TEXT.running(run.kind);
  for (const run of runs) show(run, IDENTIFY_STEP_TEXT.waiting);

  // The bars keep moving while the cloud thinks, but never past what a finished task shows.
  const ticker = setInterval(() => {
    if (cancelRequested()) return;
    for (const run of runs) {
      if ((run.state === 'waiting' || run.state === 'running') && run.progress < IDENTIFY_ALL_CEILING) {
        run.progress = Math.min(IDENTIFY_ALL_CEILING, run.progress + 1);
        show(run, stateText(run));
      }
    }
  }, IDENTIFY_ALL_TICK_MS);

  const operation = env.operation ?? createDesignOperation();
  // Merges run one after another, each on the file as it stands when its turn comes.
  let merges: Promise<unknown> = Promise.resolve();
  const mergeInTurn = (step: () => Promise<void>) => {
    const next = merges.then(step);
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: the chain only orders the merges; each kind's run sees its own failure through `next`
    merges = next.catch(() => undefined);
    return next;
  };

  const runKind = async (run: KindRun, script: string) => {
    const { kind } = run;
    try {
      run.state = 'running';
      run.progress = 5;
      show(run, IDENTIFY_STEP_TEXT.preparing(kind));
      const reply = await operation({
        kind,
        projectCode: projectCodeOf(env.projectId),
        content: script,
        taskCode: identifyTaskCode(kind, env.taskLanguage),
        isCancelled: cancelRequested,
        onProgress: (record) => {
          if (finished(run) || run.state === 'organizing') return;
          const taskNo = taskNoOf(record);
          run.handle.setBackendTaskNo(taskNo);
          const reported = reportedProgress(record);
          run.progress = Math.max(10, clampProgress(reported ?? 10, 1, IDENTIFY_ALL_CEILING));
          show(run, IDENTIFY_STEP_TEXT.running(kind), taskNo ? `TaskNo: ${taskNo}` : undefined);
        },
      });
      if (cancelRequested()) return;
      run.state = 'organizing';
      run.progress = 70;
      show(run, IDENTIFY_STEP_TEXT.organizing(kind));
      const identified = extractAssets(kind, reply);
      let merged = false;
      await mergeInTurn(async () => {
        if (cancelRequested()) return;
        const written = await updateKindList(env.store, env.projectId, kind, (current) =>
          cancelRequested() ? null : mergeIdentified(kind, current, identified, env.keep),
        );
        if (written === null) return;
        run.count = written.length;
        run.state = 'success';
        run.progress = 100;
        merged = true;
        await reloadTelling(env.reload, (reason) => notify.warning(reloadFailedText(env.language, reason)));
      });
      if (!merged) return;
      const counts = await countsText(env, Object.fromEntries(runs.filter((r) => r.state === 'success').map((r) => [r.kind, r.count])));
      run.handle.success(IDENTIFY_STEP_TEXT.success(kind), counts.zh);
    } catch (error) {
      if (cancelRequested() || isCancelError(error)) return;
      run.state = 'error';
      run.error = errorText(error);
      run.handle.error(IDENTIFY_STEP_TEXT.error(kind), error);
    }
  };

  try {
    let script: string;
    try {
      script = await requireScript(env);
      await requireWritableLists(env, ASSET_KINDS);
    } catch (error) {
      if (cancelRequested()) throw error;
      notify.error(identifyText(env.language, 'toast.failed', { error: errorText(error) }));
      for (const run of runs) {
        run.state = 'error';
        run.error = errorText(error);
        run.handle.error(IDENTIFY_STEP_TEXT.error(run.kind), error);
      }
      return 'error';
    }
    if (!cancelRequested()) await Promise.all(runs.map((run) => runKind(run, script)));
    await merges;
    clearInterval(ticker);

    if (cancelRequested()) {
      for (const run of runs) {
        if (finished(run)) continue;
        run.state = 'cancelled';
        run.handle.cancelled(DEFAULT_PROJECT_CANCEL_MESSAGE, IDENTIFY_STEP_TEXT.cancelled(run.kind));
      }
      return 'cancelled';
    }
    // Each kind wrote its own file when it merged; writing the lists again here could only put
    // back what another writer has since changed.
    const succeeded = runs.filter((run) => run.state === 'success');
    const failed = runs.filter((run) => run.state !== 'success');
    if (failed.length > 0) {
      const counts = await countsText(env, Object.fromEntries(succeeded.map((r) => [r.kind, r.count])));
      notify.warning(
        identifyText(env.language, 'toast.summary', {
          succeeded: succeeded.length,
          failed: failed.length,
          counts: counts.local,
          labels: failed
            .map((run) => identifyText(env.language, `kind.${run.kind}`))
            .join(identifyText(env.language, 'toast.labelSeparator')),
          error: failed.find((run) => run.error)?.error ?? '',
        }),
      );
    } else {
      notify.success(identifyText(env.language, 'toast.done'));
    }
    await reloadTelling(env.reload, (reason) => notify.warning(reloadFailedText(env.language, reason)));
    return failed.length === 0 ? 'success' : succeeded.length === 0 ? 'error' : 'partial';
  } catch (error) {
    if (cancelRequested()) {
      for (const run of runs.filter((r) => !finished(r))) run.handle.cancelled(DEFAULT_PROJECT_CANCEL_MESSAGE);
      return 'cancelled';
    }
    notify.error(identifyText(env.language, 'toast.failed', { error: errorText(error) }));
    for (const run of runs.filter((r) => !finished(r))) run.handle.error(IDENTIFY_STEP_TEXT.error(run.kind), error);
    return 'error';
  } finally {
    clearInterval(ticker);
    setAllRun(env.projectId, env.sectionId, false);
  }
}
