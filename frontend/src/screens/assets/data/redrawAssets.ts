import { errorText } from '../../../lib/errorText';
import { trimName } from '../../../lib/names';
import { failureNamingPath, parseProjectJsonText, readProjectTextIfThere, type Project } from '../../../services/projects';
import { createProjectCancellationWatcher, projectCodeOf } from '../../../services/workspace-tasks';
import { taskCodeFor, taskLanguageMode, type LanguageMode, type SectionStatusPublisher, type TaskFeature } from '../../workspace';
import type { AssetFileStore } from '../model/files';
import type { AssetPayloads } from '../model/items';
import {
  ASSET_KINDS,
  assetListPath,
  extractAssets,
  listOfPayload,
  redrawTargetInput,
  SOURCE_SHOT_DIR,
  sourceBatchInput,
  sourceShotBatches,
  sourceShotCodeLanguage,
  sourceShotTaskCode,
  type AssetKind,
  type AssetRecord,
} from '../model/records';
import { createIdentificationRegistry, updateAssetsActivity, type IdentificationState } from '../model/registries';
import { announceArtifactUpdated } from './artifactEvents';
import {
  createDesignOperation,
  identifyTaskCode,
  KIND_NOUN,
  mergeIdentified,
  readKindList,
  reportedListCount,
  updateKindList,
  type DesignOperation,
} from './identify';
import { toastNotifier, type Notifier } from './images';
import { reloadFailedText, reloadTelling } from './quietReload';
import { isRedrawProject } from './loadAssets';
import { createKeyedListeners } from '../../../lib/keyedListeners';

// The redraw flow's two asset steps. Source assets (原片资产) are identified from the shots of
// the imported video, ten episodes a batch, the kinds side by side; target assets (目标资产) are
// designed from them in the redraw style and replace the project's lists. Their texts are
// Chinese in both interface languages.

export type RedrawSelection = 'all' | AssetKind;
export type SourceProgressStatus = 'running' | 'success' | 'error' | 'partial-error';
export type SourceKindState = 'pending' | 'running' | 'success' | 'error';

export interface SourceAssetProgress {
  isRunning: boolean;
  progress: {
    status: SourceProgressStatus | null;
    selection: RedrawSelection;
    kinds: Record<AssetKind, { state: SourceKindState; error: string; count: number }>;
  };
  updatedAt: number;
}

export const SOURCE_ASSETS_ACTION = 'redraw-source-assets';
export const TARGET_ASSETS_ACTION = 'redraw-target-assets';
export const SOURCE_ASSETS_TASK_KEY = 'redraw-source-shot-assets';
export const TARGET_ASSETS_TASK_KEY = 'redraw-target-assets';

const kindsOf = (selection: RedrawSelection): AssetKind[] => (selection === 'all' ? [...ASSET_KINDS] : [selection]);
export const sourceLabel = (selection: RedrawSelection) => (selection === 'all' ? '原片资产' : `原片${KIND_NOUN[selection]}`);

// ---- the source-asset progress of each project (the video import section shows it too) -------

let runRegistry = createIdentificationRegistry();
interface ProgressExtras {
  status: SourceProgressStatus | null;
  selection: RedrawSelection;
  counts: Record<AssetKind, number>;
}
const extras = new Map<string, ProgressExtras>();
const snapshots = new Map<string, SourceAssetProgress>();
const progressListeners = createKeyedListeners();

const kindState = (state: IdentificationState): SourceKindState => (state === 'cancelled' ? 'error' : state);

function buildSnapshot(projectId: string): SourceAssetProgress {
  const run = runRegistry.get(projectId);
  const extra = extras.get(projectId) ?? { status: null, selection: 'all', counts: { character: 0, scene: 0, prop: 0 } };
  const kinds = Object.fromEntries(
    ASSET_KINDS.map((kind) => [
      kind,
      { state: kindState(run.progress[kind].state), error: run.progress[kind].error, count: extra.counts[kind] },
    ]),
  ) as SourceAssetProgress['progress']['kinds'];
  return Object.freeze({
    isRunning: run.isRunning,
    progress: { status: extra.status, selection: extra.selection, kinds },
    updatedAt: run.updatedAt,
  });
}

function changed(projectId: string) {
  snapshots.set(projectId, buildSnapshot(projectId));
  progressListeners.notify(projectId);
}

/** The project's source-asset progress; the same object until it changes. */
export function getSourceAssetProgress(projectId: string): SourceAssetProgress {
  let snapshot = snapshots.get(projectId);
  if (!snapshot) {
    snapshot = buildSnapshot(projectId);
    snapshots.set(projectId, snapshot);
  }
  return snapshot;
}

export function subscribeSourceAssetProgress(projectId: string, listener: () => void): () => void {
  return progressListeners.add(projectId, listener);
}

export const isSourceExtractionRunning = (projectId: string) => getSourceAssetProgress(projectId).isRunning;

function setExtras(projectId: string, change: (extra: ProgressExtras) => ProgressExtras) {
  const current = extras.get(projectId) ?? { status: null, selection: 'all', counts: { character: 0, scene: 0, prop: 0 } };
  extras.set(projectId, change({ ...current, counts: { ...current.counts } }));
}

function markKinds(projectId: string, kinds: readonly AssetKind[], state: SourceKindState, error = '', count?: number) {
  runRegistry.update(projectId, kinds, state, error);
  if (count !== undefined)
    setExtras(projectId, (extra) => ({ ...extra, counts: { ...extra.counts, ...Object.fromEntries(kinds.map((k) => [k, count])) } }));
  changed(projectId);
}

// ---- shared ---------------------------------------------------------------------------------

export interface RedrawEnv {
  store: Pick<AssetFileStore, 'listProjectFiles' | 'readProjectTextFile' | 'writeProjectTextFile'>;
  projectId: string;
  sectionId: string;
  project: Pick<Project, 'projectType' | 'scriptLanguage' | 'redrawTarget' | 'redrawStylePrompt'> | null;
  status: Pick<SectionStatusPublisher, 'running' | 'success' | 'warning' | 'error'>;
  operation?: DesignOperation;
  taskLanguage?: LanguageMode;
  notify?: Notifier;
  /** Shows what the files now hold. */
  reload?(): unknown;
}

const TARGET_FEATURE: Readonly<Record<AssetKind, TaskFeature>> = {
  character: 'redrawTargetCharacter',
  scene: 'redrawTargetScene',
  prop: 'redrawTargetProp',
};

export const targetTaskCode = (kind: AssetKind, mode: LanguageMode = taskLanguageMode()) => taskCodeFor(TARGET_FEATURE[kind], mode);

/** The code source shots of a kind are identified with: the script language's identification code, source-shot form. */
export const sourceTaskCode = (kind: AssetKind, scriptLanguage: string | null | undefined) =>
  sourceShotTaskCode(identifyTaskCode(kind, sourceShotCodeLanguage(scriptLanguage)));

const count = (completed: number, total: number) => ({ completed, total });
const taskNoText = (record: { taskNo?: unknown } | null | undefined) =>
  record?.taskNo === undefined || record?.taskNo === null ? '' : String(record.taskNo).trim();

function setBusy(env: RedrawEnv, action: string, busy: boolean) {
  updateAssetsActivity(env.projectId, env.sectionId, (activity) => {
    if (busy) activity.runningActions.add(action);
    else activity.runningActions.delete(action);
  });
}

// ---- source assets --------------------------------------------------------------------------

const SOURCE_SHOT_FILE = /^source_shot_.*\.json$/i;
const naturalCompare = (a: string, b: string) => a.localeCompare(b, undefined, { numeric: true, sensitivity: 'base' });

/**
 * The project's source shot files with their text, in natural name order: the whole set the run
 * sends and then replaces the source lists from. A folder that cannot be listed, or a file that
 * cannot be read, rejects naming it (only a file gone since the listing is left out).
 */
export async function readSourceShots(store: RedrawEnv['store'], projectId: string): Promise<{ path: string; content: string }[]> {
  let listed: unknown;
  try {
    listed = await store.listProjectFiles(projectId, SOURCE_SHOT_DIR);
  } catch (error) {
    throw new Error(`无法读取源镜头目录：${failureNamingPath(SOURCE_SHOT_DIR, error)}`);
  }
  const names = Array.isArray(listed) ? listed.filter((name): name is string => typeof name === 'string') : [];
  const files = names.filter((name) => SOURCE_SHOT_FILE.test(name)).sort(naturalCompare);
  if (files.length === 0) throw new Error('未找到源镜头文件，请先完成视频分析');
  const read = await Promise.all(
    files.map(async (name) => {
      const path = `${SOURCE_SHOT_DIR}/${name}`;
      const content = await readProjectTextIfThere(
        store,
        projectId,
        path,
        (error) => new Error(`无法读取源镜头文件：${failureNamingPath(path, error)}`),
      );
      return { path, content: content ?? '' };
    }),
  );
  const filled = read.filter((file) => file.content.trim());
  if (filled.length === 0) throw new Error('源镜头文件内容为空，请先重新生成源镜头信息');
  // A source-shot file that does not parse is never sent as shots: the run stops, naming it.
  for (const file of filled) parseProjectJsonText(file.path, file.content, { empty: () => null });
  return filled;
}

/**
 * "生成原片资产" for the selected kinds. Resolves with how the project's progress ended, or
 * null when nothing ran (no project yet, or an extraction of the project already runs).
 */
export async function extractSourceAssets(selection: RedrawSelection, env: RedrawEnv): Promise<SourceProgressStatus | null> {
  const notify = env.notify ?? toastNotifier;
  const label = sourceLabel(selection);
  if (!env.project) {
    notify.warning('项目尚未加载完成');
    return null;
  }
  const kinds = kindsOf(selection);
  if (!runRegistry.start(env.projectId, kinds)) return null;
  setExtras(env.projectId, (extra) => ({
    status: 'running',
    selection,
    counts: { ...extra.counts, ...Object.fromEntries(kinds.map((kind) => [kind, 0])) },
  }));
  changed(env.projectId);
  setBusy(env, SOURCE_ASSETS_ACTION, true);
  const running = (detail: string, done: number) =>
    env.status.running(`正在提取${label}`, detail, count(done, kinds.length), SOURCE_ASSETS_TASK_KEY);
  const finish = (status: SourceProgressStatus) => {
    setExtras(env.projectId, (extra) => ({ ...extra, status }));
    changed(env.projectId);
    return status;
  };
  const cancelled = createProjectCancellationWatcher(env.projectId);
  try {
    running('读取源镜头信息', 0);
    let files: { path: string; content: string }[];
    try {
      files = await readSourceShots(env.store, env.projectId);
      // The source lists the results replace are read before anything is paid for: one that does
      // not parse or cannot be read stops the run, naming it. Each is read again when written.
      for (const kind of kinds) await readKindList(env.store, env.projectId, kind, true);
    } catch (error) {
      const text = errorText(error);
      markKinds(env.projectId, kinds, 'error', text);
      env.status.error(`${label}提取失败`, text, undefined, SOURCE_ASSETS_TASK_KEY);
      notify.error(`${label}提取失败：${text}`);
      return finish('error');
    }
    const batches = sourceShotBatches(files.map((file) => file.path));
    const contentOf = new Map(files.map((file) => [file.path, file.content]));
    const operation = env.operation ?? createDesignOperation();
    const projectCode = projectCodeOf(env.projectId);
    let done = 0;
    const results = new Map<AssetKind, AssetRecord[]>();
    const errors = new Map<AssetKind, string>();

    const runKind = async (kind: AssetKind) => {
      const noun = KIND_NOUN[kind];
      const taskCode = sourceTaskCode(kind, env.project?.scriptLanguage);
      let list: AssetRecord[] = [];
      try {
        for (const [index, batch] of batches.entries()) {
          if (cancelled()) throw new Error('任务已被用户取消');
          const step = `识别原片${noun} ${batch.label} ${index + 1}/${batches.length}`;
          running(step, done);
          const batchFiles = batch.episodes
            .flatMap((episode) => episode.files)
            .map((path) => ({ path, content: contentOf.get(path) ?? '' }));
          const reply = await operation({
            kind,
            projectCode,
            content: sourceBatchInput(kind, list, batchFiles),
            taskCode,
            isCancelled: cancelled,
            onProgress: (record) => {
              const taskNo = taskNoText(record);
              running(taskNo ? `${step} TaskNo: ${taskNo}` : step, done);
            },
          });
          list = mergeIdentified(kind, list, extractAssets(kind, reply), true);
        }
        results.set(kind, list);
        done += 1;
        markKinds(env.projectId, [kind], 'success', '', list.length);
        running(`识别原片${noun}完成`, done);
      } catch (error) {
        const text = errorText(error);
        errors.set(kind, text);
        markKinds(env.projectId, [kind], 'error', text);
      }
    };
    await Promise.all(kinds.map(runKind));

    const written: string[] = [];
    for (const kind of kinds) {
      const list = results.get(kind);
      if (!list) continue;
      try {
        await updateKindList(env.store, env.projectId, kind, () => list, true);
        written.push(assetListPath(kind, true));
      } catch (error) {
        const text = errorText(error);
        results.delete(kind);
        errors.set(kind, text);
        markKinds(env.projectId, [kind], 'error', text);
      }
    }
    if (written.length > 0) announceArtifactUpdated({ projectId: env.projectId, artifact: 'source-shot', changedFiles: written });

    const errorList = kinds
      .filter((kind) => errors.has(kind))
      .map((kind) => `${KIND_NOUN[kind]}：${errors.get(kind)}`)
      .join('；');
    const countList = kinds
      .filter((kind) => results.has(kind))
      .map((kind) => `${KIND_NOUN[kind]} ${results.get(kind)?.length ?? 0}`)
      .join(' | ');
    await reloadTelling(env.reload, (reason) => notify.warning(reloadFailedText('zh', reason)));
    if (results.size === 0) {
      env.status.error(`${label}提取失败`, errorList, count(done, kinds.length), SOURCE_ASSETS_TASK_KEY);
      notify.error(`${label}提取失败：${errorList}`);
      return finish('error');
    }
    if (errors.size > 0) {
      env.status.error(`${label}部分提取失败`, `${countList}；${errorList}`, count(done, kinds.length), SOURCE_ASSETS_TASK_KEY);
      notify.warning(`${label}部分提取失败：${errorList}`);
      return finish('partial-error');
    }
    env.status.success(`${label}提取完成`, countList, count(done, kinds.length), SOURCE_ASSETS_TASK_KEY);
    notify.success(`${label}提取完成`);
    return finish('success');
  } catch (error) {
    const text = errorText(error);
    markKinds(
      env.projectId,
      kinds.filter((kind) => getSourceAssetProgress(env.projectId).progress.kinds[kind].state === 'running'),
      'error',
      text,
    );
    env.status.error(`${label}提取失败`, text, undefined, SOURCE_ASSETS_TASK_KEY);
    notify.error(`${label}提取失败：${text}`);
    return finish('error');
  } finally {
    runRegistry.finish(env.projectId);
    changed(env.projectId);
    setBusy(env, SOURCE_ASSETS_ACTION, false);
  }
}

// ---- target assets --------------------------------------------------------------------------

export interface TargetFresh {
  sourcePayloads?: AssetPayloads;
  /** The list files that did not read when `sourcePayloads` were loaded (each one's error). */
  unreadableLists?: readonly string[];
  redrawTarget?: string;
  stylePrompt?: string;
}

export type TargetOutcome = 'success' | 'partial' | 'error' | 'refused';

async function sourceLists(env: RedrawEnv, fresh?: TargetFresh): Promise<Record<AssetKind, AssetRecord[]>> {
  const payloads = fresh?.sourcePayloads;
  // Lists handed in are the page's: one that did not read there is not taken for empty here.
  const unreadable = payloads ? (fresh?.unreadableLists ?? []) : [];
  if (unreadable.length > 0) throw new Error(unreadable.join('；'));
  const lists = await Promise.all(
    ASSET_KINDS.map(async (kind) => {
      if (payloads)
        return listOfPayload(kind === 'character' ? payloads.characters : kind === 'scene' ? payloads.sets : payloads.props, kind);
      // The source lists the targets are designed from (and that decide which kinds run): one that
      // does not read stops the run, naming it, before anything is sent.
      return readKindList(env.store, env.projectId, kind, true);
    }),
  );
  return { character: lists[0], scene: lists[1], prop: lists[2] };
}

/** Why target generation may not start, checked in order; null when it may. */
export function targetRefusal(
  selection: RedrawSelection,
  redrawTarget: string,
  stylePrompt: string,
  sources: Record<AssetKind, readonly AssetRecord[]>,
): string | null {
  if (!trimName(redrawTarget)) return '请先填写转绘目标';
  if (!trimName(stylePrompt)) return '请先生成风格提示词';
  if (ASSET_KINDS.every((kind) => sources[kind].length === 0)) return '请先提取原片资产';
  if (kindsOf(selection).every((kind) => sources[kind].length === 0)) {
    return selection === 'all' ? '请先提取原片资产' : `请先提取原片${KIND_NOUN[selection]}资产`;
  }
  return null;
}

/**
 * "生成目标资产" (or one kind): designs the target lists from the source lists and the redraw
 * style, and puts each kind's result in place of its list.
 */
export async function generateTargetAssets(selection: RedrawSelection, env: RedrawEnv, fresh?: TargetFresh): Promise<TargetOutcome> {
  const notify = env.notify ?? toastNotifier;
  if (!isRedrawProject(env.project)) return 'refused';
  const redrawTarget = fresh?.redrawTarget ?? env.project?.redrawTarget ?? '';
  const stylePrompt = fresh?.stylePrompt ?? env.project?.redrawStylePrompt ?? '';
  setBusy(env, TARGET_ASSETS_ACTION, true);
  try {
    const sources = await sourceLists(env, fresh);
    const refusal = targetRefusal(selection, redrawTarget, stylePrompt, sources);
    if (refusal) {
      notify.warning(refusal);
      return 'refused';
    }
    // Kinds without source assets have nothing to be designed from.
    const kinds = kindsOf(selection).filter((kind) => sources[kind].length > 0);
    // The project's lists the designs replace are read before anything is paid for: one that does
    // not parse or cannot be read stops the run, naming it.
    for (const kind of kinds) await readKindList(env.store, env.projectId, kind);
    const running = (detail: string, done: number) =>
      env.status.running('正在生成目标资产', detail, count(done, kinds.length), TARGET_ASSETS_TASK_KEY);
    running('准备提交任务', 0);
    const operation = env.operation ?? createDesignOperation();
    const projectCode = projectCodeOf(env.projectId);
    const results = new Map<AssetKind, AssetRecord[]>();
    const errors = new Map<AssetKind, string>();
    let done = 0;
    await Promise.all(
      kinds.map(async (kind) => {
        const noun = KIND_NOUN[kind];
        const taskCode = targetTaskCode(kind, env.taskLanguage);
        try {
          running(`生成目标${noun} ${taskCode}`, done);
          const reply = await operation({
            kind,
            projectCode,
            content: redrawTargetInput(kind, stylePrompt, sources[kind]),
            taskCode,
            isCancelled: () => false,
            onProgress: (record) => {
              const taskNo = taskNoText(record);
              if (taskNo) running(`生成目标${noun} TaskNo: ${taskNo}`, done);
            },
          });
          const list = extractAssets(kind, reply);
          if (list.length === 0) throw new Error(`${noun}目标资产生成结果为空`);
          results.set(kind, list);
          done += 1;
          running(`生成目标${noun}完成`, done);
        } catch (error) {
          errors.set(kind, errorText(error));
        }
      }),
    );
    const errorList = kinds
      .filter((kind) => errors.has(kind))
      .map((kind) => errors.get(kind))
      .join('；');
    if (results.size === 0) throw new Error(errorList || '目标资产生成失败');
    // The designed lists take the place of the project's: nothing of the old lists is merged in.
    for (const kind of kinds) {
      const list = results.get(kind);
      if (list) await updateKindList(env.store, env.projectId, kind, () => list);
    }
    await reloadTelling(env.reload, (reason) => notify.warning(reloadFailedText('zh', reason)));
    if (errors.size > 0) {
      const counts = await Promise.all(
        ASSET_KINDS.map(
          async (kind) =>
            results.get(kind)?.length ?? (await reportedListCount(env.store, env.projectId, kind, (error) => notify.warning(error))),
        ),
      );
      env.status.warning(
        '目标资产部分生成完成',
        `角色 ${counts[0]} | 场景 ${counts[1]} | 道具 ${counts[2]} | ${errorList}`,
        count(done, kinds.length),
        TARGET_ASSETS_TASK_KEY,
      );
      notify.warning(`目标资产部分生成完成：${errorList}`);
      return 'partial';
    }
    env.status.success(
      '目标资产生成完成',
      kinds.map((kind) => `${KIND_NOUN[kind]} ${results.get(kind)?.length ?? 0}`).join(' | '),
      count(done, kinds.length),
      TARGET_ASSETS_TASK_KEY,
    );
    notify.success('目标资产生成完成');
    return 'success';
  } catch (error) {
    const text = errorText(error);
    env.status.error('目标资产生成失败', text, undefined, TARGET_ASSETS_TASK_KEY);
    notify.error(`目标资产生成失败：${text}`);
    return 'error';
  } finally {
    setBusy(env, TARGET_ASSETS_ACTION, false);
  }
}

/** For tests: forget every project's source-asset progress. */
export function resetSourceAssetProgress(): void {
  runRegistry = createIdentificationRegistry();
  extras.clear();
  snapshots.clear();
}
