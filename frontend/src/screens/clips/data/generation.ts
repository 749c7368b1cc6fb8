import { errorText } from '../../../lib/errorText';
import { absoluteInProject, isWebUrl, recordPath } from '../../../lib/recordPaths';
import { episodeTag } from '../../../lib/shotIds';
import type { SmartEraseOptions, TaskRecord, TaskService, VideoTaskResult } from '../../../services/cloud-tasks';
import { frontendLog, mediaApi } from '../../../services/native';
import { isProjectFileNotThere, projectStore } from '../../../services/projects';
import { s2v_generate_reference_video_with_result, type ReferenceVideoOptions } from '../../../services/reference-media';
import {
  isWorkspaceTaskActive,
  PROJECT_CANCELLATION_EVENT,
  projectCodeOf,
  workspaceTaskKey,
  workspaceTaskRegistry,
  type ProjectCancellationDetail,
  type WorkspaceTaskHandle,
} from '../../../services/workspace-tasks';
import type { TextLanguage } from '../../assets';
import {
  archiveGroupClip,
  assembleGroupSubmission,
  claimEpisodes,
  clipOf,
  restoreArchivedClips,
  type ArchivedClip,
  groupDuration,
  groupLabel,
  shortDuration,
  videoFailureText,
  type ArchiveGroup,
  type GroupPromptProject,
  type GroupReferenceContext,
  type StoryboardGroupView,
  type SubmissionModel,
  type SubmissionOptions,
} from '../../groups';
import { dispatchArtifactUpdated, type ArtifactUpdatedDetail } from '../../workspace';
import {
  earlyChecks,
  endingOf,
  episodeBuckets,
  MAX_VIDEO_TASKS,
  needsPreparation,
  runnableGroups,
  runningVideoTasks,
  runtimeChecks,
  SMART_ERASE_TASK_TYPE,
  VIDEO_TASK_TYPE,
  workerCount,
  type CheckGroup,
  type GroupOutcomeNote,
  type RunNotice,
  type RunStatus,
} from '../model/generationChecks';
import { CLIP_DIR, CLIP_FAILURE_INDEX_PATH, type LastFrameIndexMap } from '../model/indexes';
import { clipsText } from '../model/language';
import type { PreparationPlan } from '../model/preparation';
import {
  activeTasksOf,
  clearSnapshot,
  getSnapshot,
  markStopRequested,
  mergeActiveTasks,
  runtimeKey,
  updateSnapshot,
  type ClipGroupTask,
} from '../runtime/snapshots';
import {
  loadClipIndex,
  loadFailureIndex,
  loadLastFrameIndex,
  updateClipIndex,
  updateFailureIndex,
  updateLastFrameIndex,
  type IndexStore,
} from './indexes';

// The clip generation run of the video clips section: the checks before it, local preparation
// handed to the dialog, the workers (one per group, or one per episode when each clip continues
// from the last frame of the one before), the steps of one group, the closing message and the
// stop. A new clip is downloaded beside the clips first and moved in only after the old one was
// archived, so a failed download never costs the clip the group had; a failed move puts the
// archived clip back. A run and a subtitle removal are jobs of the workspace task registry: the
// section's stop and the project's cancellation reach them wherever the user is.

const LOG_TARGET = 'frontend.video-clip';
/** Downloads land here first: outside every episode folder, matching no clip or archive name. */
export const CLIP_DOWNLOAD_DIR = `${CLIP_DIR}/.tmp`;
const LAST_FRAME_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'webp']);

/** A group as the run takes it. */
export interface RunGroup extends CheckGroup {
  sceneIds: readonly string[];
  scenes: readonly { sceneId: string; videoPath: string; duration?: unknown }[];
}

/** What a group sends: its prompt and the files of each kind. */
export interface ClipSubmission {
  prompt: string;
  imagePaths: string[];
  videoPaths: string[];
  audioPaths: string[];
  whitelistPaths: string[];
}

/**
 * The section's assembly of a group's submission: its prompt and references fitted to the model,
 * the previous clip's last frame (an address or a project file) added in tail-frame mode.
 */
export function groupSubmissionAssembler<G extends RunGroup & StoryboardGroupView>(
  project: GroupPromptProject,
  model: SubmissionModel,
  ctx: GroupReferenceContext,
  options: Omit<SubmissionOptions, 'previousTailFrameUrl' | 'previousTailFramePath'> = {},
) {
  return async (group: G, previousTailFrame: string): Promise<ClipSubmission> => {
    const tail = previousTailFrame.trim();
    const sent = await assembleGroupSubmission(project, group, model, ctx, {
      ...options,
      ...(tail ? (isWebUrl(tail) ? { previousTailFrameUrl: tail } : { previousTailFramePath: tail }) : {}),
    });
    return {
      prompt: sent.prompt,
      imagePaths: sent.imageFiles,
      videoPaths: sent.videoFiles,
      audioPaths: sent.audioFiles,
      whitelistPaths: sent.assetWhitelistFilePaths,
    };
  };
}

export interface RunModel {
  taskCode: string;
  mode: string | null;
  profileId: string;
  whitelistConfig?: ReferenceVideoOptions['whitelist_config'];
}

/** The files and media the run touches; the project store and the native media by default. */
export interface ClipFiles {
  download(projectId: string, relativePath: string, url: string): Promise<unknown>;
  move(projectId: string, from: string, to: string): Promise<boolean>;
  modifiedTimeMs(absolutePath: string): Promise<number | null>;
  extractLastFrame(videoFile: string, outputImage: string): Promise<unknown>;
  /** Moves the group's clips to `history`; answers the moves made, for putting them back. */
  archive(
    projectId: string,
    projectPath: string,
    group: ArchiveGroup,
    newClipPath: string,
    language: TextLanguage,
  ): Promise<readonly ArchivedClip[] | void>;
}

export const projectClipFiles: ClipFiles = {
  download: (projectId, path, url) => projectStore.downloadFile(projectId, path, url),
  move: (projectId, from, to) => projectStore.moveProjectFile(projectId, from, to),
  modifiedTimeMs: (path) => mediaApi.getFileModifiedTimeMs(path),
  extractLastFrame: (video, image) => mediaApi.extractLastFrame(video, image),
  archive: (projectId, projectPath, group, newClipPath, language) =>
    archiveGroupClip(projectId, { projectPath }, group, newClipPath, language),
};

/** What the run tells the section: status lines, notices, and the cards that changed. */
export interface RunReporter {
  status(status: RunStatus & { percent?: number; count?: { completed: number; total: number } }): void;
  notice(notice: RunNotice): void;
  /** A group's failure for its card ("" clears it). */
  groupFailure?(groupId: string, message: string): void;
  /** Shots that now show a clip. */
  clipAssigned?(sceneIds: readonly string[], videoPath: string): void;
  /** The section reloads its groups. */
  reload?(): void;
}

export interface GenerationEnv {
  projectId: string;
  sectionId: string;
  projectPath: string;
  projectName: string | null;
  aspectRatio?: string | null;
  language: TextLanguage;
  service: TaskService;
  store: IndexStore;
  files?: ClipFiles;
  report: RunReporter;
  /** The prompt and files of a group (with the previous tail frame in tail-frame mode). */
  assemble(group: RunGroup, previousTailFrame: string): Promise<ClipSubmission> | ClipSubmission;
  now?: () => number;
  announce?: (detail: ArtifactUpdatedDetail) => void;
  /** The cloud call; the reference-video operation with its whitelisting by default. */
  generate?: (service: TaskService, options: ReferenceVideoOptions) => Promise<VideoTaskResult>;
}

export interface RunSettings {
  model: RunModel | null;
  autoWhitelist: boolean;
  tailFrame: boolean;
  skipExisting: boolean;
  /** Local preparation already done for these targets. */
  preparationDone?: boolean;
  /** The tail frame given for a group (regeneration): group id → local path or URL. */
  previousTailFrames?: Readonly<Record<string, string>>;
}

export interface RunRequest<G extends RunGroup> extends RunSettings {
  /** The groups to generate, their saved prompt overrides applied. */
  targets: readonly G[];
  /** Every group of the section (for the group before a target in its episode). */
  allGroups: readonly G[];
  mismatchedEpisodes: readonly number[];
  unsavedEpisodes: readonly number[];
  /**
   * Local preparation: adjusts group boundaries and plans local reference videos. Answers the plan
   * for the dialog and, when boundaries moved, the regrouped targets.
   */
  prepare?: (targets: readonly G[]) => Promise<{ plan: PreparationPlan; regrouped?: readonly G[] }>;
}

export type RunOutcome<G> =
  | { kind: 'stopped-before-start' }
  | { kind: 'needs-preparation'; plan: PreparationPlan; targets: G[]; settings: RunSettings }
  | { kind: 'finished'; completed: number; total: number; stopped: boolean; failures: GroupOutcomeNote[]; chainNotes: GroupOutcomeNote[] };

const text = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  clipsText(language, `generation.${key}`, vars);
const pad2 = (n: number) => String(n).padStart(2, '0');

/** The clip of a group: output/videos/EPxx/GROUP<oo>_<d>s.mp4. */
export function groupClipPath(group: Pick<RunGroup, 'partNum' | 'order' | 'scenes'>): string {
  return `${CLIP_DIR}/${episodeTag(group.partNum)}/GROUP${pad2(group.order)}_${shortDuration(groupDuration(group.scenes))}s.mp4`;
}

/** The last frame of a clip: beside the episode folder, under last_frames/EPxx/, named after the clip. */
export function lastFramePath(clipPath: string, url: string): string {
  const parts = clipPath.split('/');
  const name = parts.pop() ?? '';
  const episode = parts.pop() ?? '';
  const stem = name.replace(/\.[^.]*$/, '');
  const ext = /\.([A-Za-z0-9]+)(?:[?#].*)?$/.exec(url.replace(/^https?:\/\/[^/]*/i, ''))?.[1]?.toLowerCase() ?? '';
  return `${[...parts, 'last_frames', episode].join('/')}/${stem}_last_frame.${LAST_FRAME_EXTENSIONS.has(ext) ? ext : 'jpg'}`;
}

/** A stored last frame as a tail frame: the local file (absolute) when recorded, else the URL. */
export function storedTailFrame(projectPath: string, index: LastFrameIndexMap, groupId: string): string {
  const entry = index[groupId];
  if (!entry) return '';
  const local = recordPath(projectPath, entry.localPath);
  if (local?.kind === 'local' && projectPath.trim()) return absoluteInProject(projectPath, local.relative);
  return entry.lastFrameUrl;
}

/** The group before this one in its episode, among all groups. */
export function previousGroupOf<G extends Pick<RunGroup, 'partNum' | 'order'>>(group: G, all: readonly G[]): G | null {
  return all.filter((other) => other.partNum === group.partNum && other.order < group.order).sort((a, b) => b.order - a.order)[0] ?? null;
}

// ---- the run's shared state -------------------------------------------------------------------

interface ActiveRun {
  stopped: boolean;
}

/** The registry job of the section's runs: one while any run goes, the runs after the first join it. */
export const GENERATION_ACTION_ID = 'video-clip-generation';
/** The registry job of one group's subtitle removal. */
export const subtitleRemovalActionId = (groupId: string) => `video-clip-remove-subtitles:${groupId}`;
const REMOVAL_ACTION_PREFIX = subtitleRemovalActionId('');

const generationJobs = new Map<string, WorkspaceTaskHandle>();

const activeRuns = new Map<string, Set<ActiveRun>>();
const busyEpisodes = new Map<string, Set<number>>();

/** The episodes a run of the section is generating (their cards lock). */
export const generatingEpisodes = (projectId: string, sectionId: string): number[] => [
  ...(busyEpisodes.get(runtimeKey(projectId, sectionId)) ?? []),
];

function addTask(key: string, task: ClipGroupTask, now: number) {
  updateSnapshot(key, (current) => ({ activeGroupTasks: mergeActiveTasks([...activeTasksOf(current), task]), activeGroupTask: null }), now);
}

function removeTask(key: string, task: ClipGroupTask, now: number) {
  updateSnapshot(
    key,
    (current) => ({
      activeGroupTasks: activeTasksOf(current).filter((other) => !(other.type === task.type && other.groupId === task.groupId)),
      activeGroupTask: null,
    }),
    now,
  );
}

/** Clears the snapshot when nothing runs or waits any more. */
function settleSnapshot(key: string, now: number) {
  const snapshot = getSnapshot(key);
  if (!snapshot) return;
  if (activeTasksOf(snapshot).length === 0 && snapshot.pendingGroupCount === 0) clearSnapshot(key);
  else updateSnapshot(key, { isGenerating: runningVideoTasks(snapshot).length > 0 }, now);
}

function subscribeCancellation(projectId: string, onCancel: () => void): () => void {
  if (typeof window === 'undefined') return () => undefined;
  const code = projectCodeOf(projectId);
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<Partial<ProjectCancellationDetail> | null>).detail ?? {};
    if (String(detail.projectId ?? '').trim() === projectId || projectCodeOf(detail.projectCode) === code) onCancel();
  };
  window.addEventListener(PROJECT_CANCELLATION_EVENT, listener);
  return () => window.removeEventListener(PROJECT_CANCELLATION_EVENT, listener);
}

const progressOf = (record: TaskRecord): number | null => {
  const n = typeof record.progress === 'number' ? record.progress : Number(record.progress);
  return Number.isFinite(n) && record.progress !== null && record.progress !== '' ? n : null;
};

/**
 * Moves the downloaded clip to its place. When that fails after the old clips went to `history`,
 * they are put back where they were (the clip index never stopped naming them) and the error
 * says whether that worked.
 */
async function moveIntoPlace(
  files: ClipFiles,
  projectId: string,
  download: string,
  clipPath: string,
  archived: readonly ArchivedClip[],
  language: TextLanguage,
): Promise<void> {
  let reason = '';
  try {
    if (await files.move(projectId, download, clipPath)) return;
    reason = `${download} → ${clipPath}`;
  } catch (error) {
    reason = errorText(error) || `${download} → ${clipPath}`;
  }
  if (archived.length === 0) throw new Error(reason);
  const left = await restoreArchivedClips(archived, (from, to) => files.move(projectId, from, to));
  throw new Error(text(language, left.length === 0 ? 'moveFailedRestored' : 'moveFailedNotRestored', { error: reason }));
}

// ---- preparing and running --------------------------------------------------------------------

/**
 * Starts a run: the checks in order, local preparation (answered for the dialog instead of
 * running), then the workers. Resolves when the run ended.
 */
export async function startGeneration<G extends RunGroup>(env: GenerationEnv, request: RunRequest<G>): Promise<RunOutcome<G>> {
  const { language, report } = env;
  const early = earlyChecks({
    language,
    modelLoaded: !!request.model,
    groups: request.targets,
    mismatchedEpisodes: request.mismatchedEpisodes,
    unsavedEpisodes: request.unsavedEpisodes,
    skipExisting: request.skipExisting,
  });
  early.notices.forEach((notice) => report.notice(notice));
  if ('stop' in early) {
    report.notice(early.stop.notice);
    if (early.stop.status) report.status(early.stop.status);
    return { kind: 'stopped-before-start' };
  }
  if (early.status) report.status(early.status);
  const model = request.model!;
  const targets = early.groups;

  // Not while the episodes are being regrouped: the clips would be made of the old groups.
  const claim = claimEpisodes(
    env.projectId,
    targets.map((group) => group.partNum),
    'generation',
    language,
  );
  if (!claim.ok) {
    report.notice({ level: 'warning', text: claim.message });
    return { kind: 'stopped-before-start' };
  }
  try {
    return await prepareAndRun(env, request, model, targets);
  } finally {
    claim.release();
  }
}

async function prepareAndRun<G extends RunGroup>(
  env: GenerationEnv,
  request: RunRequest<G>,
  model: RunModel,
  targets: G[],
): Promise<RunOutcome<G>> {
  const { language, report } = env;

  if (request.prepare && needsPreparation(!!request.preparationDone, model.taskCode)) {
    try {
      const { plan, regrouped } = await request.prepare(targets);
      if (plan.groupAdjustments.length > 0 && regrouped) {
        targets = runnableGroups(regrouped, request.skipExisting);
        if (targets.length === 0) {
          report.notice({ level: 'info', text: text(language, 'nothingAfterAdjustment') });
          return { kind: 'stopped-before-start' };
        }
      }
      if (plan.tasks.length > 0 || plan.groupAdjustments.length > 0) {
        const settings: RunSettings = {
          model,
          autoWhitelist: request.autoWhitelist,
          tailFrame: request.tailFrame,
          skipExisting: request.skipExisting,
          preparationDone: true,
          previousTailFrames: request.previousTailFrames,
        };
        return { kind: 'needs-preparation', plan, targets, settings };
      }
    } catch (error) {
      report.notice({ level: 'error', text: text(language, 'preparationFailed', { error: errorText(error) }) });
      report.status({ level: 'error', message: text(language, 'preparationFailedStatus'), detail: errorText(error) });
      return { kind: 'stopped-before-start' };
    }
  }

  const key = runtimeKey(env.projectId, env.sectionId);
  const runtime = runtimeChecks({ language, groups: targets, snapshot: getSnapshot(key), tailFrame: request.tailFrame });
  runtime.notices.forEach((notice) => report.notice(notice));
  if ('stop' in runtime) {
    report.notice(runtime.stop.notice);
    return { kind: 'stopped-before-start' };
  }
  return runWorkers(env, { ...request, model, targets: runtime.groups }, runtime.capacity);
}

interface GroupResult {
  done: boolean;
  /** The tail frame for the next group; "" when none. */
  tailFrame: string;
  failure?: string;
}

async function runWorkers<G extends RunGroup>(
  env: GenerationEnv,
  request: RunRequest<G> & { model: RunModel },
  capacity: number,
): Promise<RunOutcome<G>> {
  const { language, report } = env;
  const now = env.now ?? Date.now;
  const key = runtimeKey(env.projectId, env.sectionId);
  const run: ActiveRun = { stopped: false };
  const runs = activeRuns.get(key) ?? new Set<ActiveRun>();
  runs.add(run);
  activeRuns.set(key, runs);
  const episodes = busyEpisodes.get(key) ?? new Set<number>();
  const ours = [...new Set(request.targets.map((group) => group.partNum))].filter((part) => !episodes.has(part));
  ours.forEach((part) => episodes.add(part));
  busyEpisodes.set(key, episodes);
  const unsubscribe = subscribeCancellation(env.projectId, () => {
    run.stopped = true;
    markStopRequested(key, now());
  });
  // The section's one registry job while any of its runs goes; a run added beside it joins it.
  const job =
    generationJobs.get(key) ??
    workspaceTaskRegistry.start({
      projectId: env.projectId,
      sectionId: env.sectionId,
      actionId: GENERATION_ACTION_ID,
      label: clipsText('zh', 'generation.jobLabel'),
      startMessage: text(language, 'jobStarted'),
    });
  generationJobs.set(key, job);
  // A stop asked for through the registry (or a project cancellation) stops this run too.
  const stopped = () => {
    if (!run.stopped && job.isCancelRequested()) {
      run.stopped = true;
      markStopRequested(key, now());
    }
    return run.stopped;
  };

  const total = request.targets.length;
  let completed = 0;
  let finished = 0;
  const failures: GroupOutcomeNote[] = [];
  const chainNotes: GroupOutcomeNote[] = [];
  const ending = (): RunOutcome<G> => ({ kind: 'finished', completed, total, stopped: stopped(), failures, chainNotes });
  let runError: unknown = null;
  try {
    updateSnapshot(key, { stopRequested: false, stopPendingRequested: false, isGenerating: true, pendingGroupCount: total }, now());
    // Every index the run writes must be readable before any cloud task is spent on it.
    await loadClipIndex(env.store, env.projectId, env.projectPath);
    const lastFrames = request.tailFrame ? await loadLastFrameIndex(env.store, env.projectId, env.projectPath) : {};
    const failed = new Set(Object.keys(await loadFailureIndex(env.store, env.projectId)));
    const indexOf = new Map(request.targets.map((group, i) => [group.id, i]));
    let taken = 0;
    const take = () => {
      taken += 1;
      updateSnapshot(key, { pendingGroupCount: Math.max(0, total - taken) }, now());
    };
    const afterGroup = (group: G, result: GroupResult) => {
      finished += 1;
      if (result.done) completed += 1;
      if (result.failure !== undefined) failures.push({ title: group.title, text: videoFailureText(result.failure, language) });
      if (!stopped()) {
        job.progress((finished / total) * 100, text(language, 'running'), text(language, 'completedCount', { k: finished, count: total }));
        report.status({
          level: 'running',
          message: text(language, 'running'),
          detail: text(language, 'completedCount', { k: finished, count: total }),
          count: { completed: finished, total },
        });
      }
    };

    if (!request.tailFrame) {
      let next = 0;
      const worker = async () => {
        while (!stopped() && next < request.targets.length) {
          const group = request.targets[next++];
          take();
          afterGroup(group, await runGroup(env, stopped, request, group, indexOf.get(group.id)!, total, '', failed));
        }
      };
      await Promise.all(Array.from({ length: workerCount(capacity, total) }, worker));
    } else {
      const buckets = episodeBuckets(request.targets);
      let next = 0;
      const worker = async () => {
        while (!stopped() && next < buckets.length) {
          const bucket = buckets[next++];
          const first = bucket[0];
          const before = previousGroupOf(first, request.allGroups);
          let tail = request.previousTailFrames?.[first.id] ?? (before ? storedTailFrame(env.projectPath, lastFrames, before.id) : '');
          for (const [position, group] of bucket.entries()) {
            if (stopped()) return;
            take();
            const result = await runGroup(env, stopped, request, group, indexOf.get(group.id)!, total, tail, failed);
            afterGroup(group, result);
            if (!result.done) {
              taken += bucket.length - position - 1;
              break;
            }
            if (!result.tailFrame && position < bucket.length - 1) {
              chainNotes.push({ title: group.title, text: text(language, 'brokenChain') });
              taken += bucket.length - position - 1;
              break;
            }
            tail = result.tailFrame;
          }
        }
      };
      await Promise.all(Array.from({ length: workerCount(capacity, buckets.length) }, worker));
    }

    const outcome = endingOf(language, { stopped: stopped(), completed, total, failures, chainNotes });
    report.notice(outcome.notice);
    report.status(outcome.status);
    report.reload?.();
    return ending();
  } catch (error) {
    runError = error;
    report.notice({ level: 'error', text: text(language, 'runFailed', { error: errorText(error) }) });
    report.status({ level: 'error', message: text(language, 'runFailedStatus'), detail: errorText(error) });
    return ending();
  } finally {
    unsubscribe();
    runs.delete(run);
    if (runs.size === 0) {
      activeRuns.delete(key);
      generationJobs.delete(key);
      if (stopped()) job.cancelled(text(language, 'stoppedStatus'));
      else if (runError !== null) job.error(text(language, 'runFailedStatus'), runError);
      else if (failures.length > 0 || chainNotes.length > 0) job.error(text(language, 'failedStatus'));
      else job.success(text(language, 'completed'));
    }
    ours.forEach((part) => episodes.delete(part));
    if (episodes.size === 0) busyEpisodes.delete(key);
    if (getSnapshot(key)) updateSnapshot(key, { pendingGroupCount: 0 }, now());
    settleSnapshot(key, now());
  }
}

async function runGroup<G extends RunGroup>(
  env: GenerationEnv,
  /** Whether the run was stopped (by the section, the registry or the project's cancellation). */
  stopped: () => boolean,
  request: RunRequest<G> & { model: RunModel },
  group: G,
  index: number,
  total: number,
  previousTailFrame: string,
  /** Groups with a recorded failure; only those are cleared. */
  failed: Set<string>,
): Promise<GroupResult> {
  const { language, report, projectId, projectPath } = env;
  const now = env.now ?? Date.now;
  const files = env.files ?? projectClipFiles;
  const announce = env.announce ?? dispatchArtifactUpdated;
  const key = runtimeKey(projectId, env.sectionId);
  const task: ClipGroupTask = { groupId: group.id, type: VIDEO_TASK_TYPE, startedAt: now() };
  const label = groupLabel(group.order, language);
  const episode = episodeTag(group.partNum);
  const log = (level: 'info' | 'warn' | 'error', message: string, fields: Record<string, unknown> = {}) =>
    void frontendLog[level](message, { projectId, groupId: group.id, ...fields }, LOG_TARGET);
  const announceFiles = (changedFiles: string[], videoResult?: ArtifactUpdatedDetail['videoResult']) => {
    if (changedFiles.length > 0) announce({ projectId, artifact: 'video-groups', changedFiles, ...(videoResult ? { videoResult } : {}) });
  };
  const clearFailure = async () => {
    if (!failed.has(group.id)) return;
    failed.delete(group.id);
    report.groupFailure?.(group.id, '');
    announceFiles(await updateFailureIndex(env.store, projectId, { [group.id]: null }));
  };

  addTask(key, task, now());
  const running = runningVideoTasks(getSnapshot(key)).length;
  report.status({
    level: 'running',
    message: text(language, 'groupStart'),
    detail: text(language, 'groupStartDetail', {
      i: index + 1,
      n: total,
      label,
      episode,
      mode: request.tailFrame ? text(language, 'modeTailFrame') : text(language, 'modeConcurrent', { running, limit: MAX_VIDEO_TASKS }),
    }),
    percent: Math.round((index / total) * 95),
  });
  try {
    const submission = await env.assemble(group, request.tailFrame ? previousTailFrame : '');
    await clearFailure();
    const clipPath = groupClipPath(group);
    const result = await (env.generate ?? s2v_generate_reference_video_with_result)(env.service, {
      project_code: projectCodeOf(projectId),
      prompt: submission.prompt,
      task_code: request.model.taskCode,
      mode: request.model.mode,
      project_name: env.projectName,
      image_paths: submission.imagePaths,
      video_paths: submission.videoPaths,
      audio_paths: submission.audioPaths,
      auto_asset_whitelist: request.autoWhitelist,
      asset_whitelist_paths: submission.whitelistPaths,
      duration_seconds: groupDuration(group.scenes),
      aspect_ratio: env.aspectRatio || '16:9',
      generate_audio: true,
      cache_project_id: projectId,
      whitelist_config: request.model.whitelistConfig ?? null,
      on_progress: (record) => {
        if (stopped()) return;
        report.status({
          level: 'running',
          message: text(language, 'progress'),
          detail: text(language, 'progressDetail', { label, episode }),
          percent: Math.min(95, Math.max(10, progressOf(record) ?? 35)),
        });
      },
      check_cancelled_callback: stopped,
    });
    if (stopped()) return { done: false, tailFrame: '' };
    log('info', '[VideoClip] remote task result received', { videoUrl: result.videoUrl, lastFrameUrl: result.lastFrameUrl });

    if (isWebUrl(result.videoUrl)) {
      // The old clip stays until the new one is fully here.
      const download = `${CLIP_DOWNLOAD_DIR}/pending-${episode}-${pad2(group.order)}-${task.startedAt}-${index}.mp4`;
      await files.download(projectId, download, result.videoUrl);
      if (stopped()) return { done: false, tailFrame: '' };
      const archived = (await files.archive(projectId, projectPath, group, clipPath, language)) ?? [];
      await moveIntoPlace(files, projectId, download, clipPath, archived, language);
      try {
        if (!(await files.modifiedTimeMs(absoluteInProject(projectPath, clipPath)))) throw new Error(clipPath);
      } catch (error) {
        log('warn', '[VideoClip] downloaded video file verification failed', { clipPath, error: errorText(error) });
      }
      log('info', '[VideoClip] remote video saved locally', { clipPath });
    } else {
      log('warn', '[VideoClip] task result has no downloadable remote video URL', { videoUrl: result.videoUrl });
    }

    const updates = Object.fromEntries(group.sceneIds.map((sceneId) => [sceneId, clipPath]));
    announceFiles(await updateClipIndex(env.store, projectId, projectPath, updates), {
      profileId: request.model.profileId,
      sceneIds: [...group.sceneIds],
      videoPath: clipPath,
    });
    report.clipAssigned?.(group.sceneIds, clipPath);
    log('info', '[VideoClip] downloaded video path assigned to preview state', { clipPath });
    await clearFailure();

    const framePath = lastFramePath(clipPath, result.lastFrameUrl);
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a last frame that could not be downloaded is made from the clip in a tail-frame run; otherwise the index keeps the address alone
    let localFrame = '';
    if (isWebUrl(result.lastFrameUrl)) {
      try {
        await files.download(projectId, framePath, result.lastFrameUrl);
        localFrame = framePath;
        log('info', '[VideoClip] remote last frame saved locally', { framePath });
      } catch (error) {
        log('warn', '[VideoClip] remote last-frame download failed; falling back to local extraction', { error: errorText(error) });
      }
    }
    if (request.tailFrame && !localFrame) {
      const extracted = framePath.replace(/\.[^.]*$/, '.jpg');
      const clipFile = absoluteInProject(projectPath, clipPath);
      // The clip was just put in place: "not there" is the one answer that says it is missing;
      // any other failure is told as a clip that could not be read, with the reason.
      let exists: number | null;
      try {
        exists = await files.modifiedTimeMs(clipFile);
      } catch (error) {
        if (!isProjectFileNotThere(error)) throw new Error(text(language, 'clipUnreadable', { error: errorText(error) }));
        exists = null;
      }
      if (exists === null) throw new Error(text(language, 'clipNotFound'));
      try {
        await files.extractLastFrame(clipFile, absoluteInProject(projectPath, extracted));
      } catch (error) {
        throw new Error(text(language, 'extractFailed', { error: errorText(error) }));
      }
      localFrame = extracted;
    }
    if (isWebUrl(result.lastFrameUrl) || localFrame) {
      announceFiles(
        await updateLastFrameIndex(env.store, projectId, projectPath, {
          [group.id]: {
            lastFrameUrl: isWebUrl(result.lastFrameUrl) ? result.lastFrameUrl : '',
            updatedAt: now(),
            videoPath: clipPath,
            localPath: localFrame,
          },
        }),
      );
    }
    const tailFrame = localFrame ? absoluteInProject(projectPath, localFrame) : request.tailFrame ? '' : result.lastFrameUrl;
    return { done: true, tailFrame };
  } catch (error) {
    log('error', '[VideoClip] task result processing failed', { error: errorText(error) });
    if (stopped()) return { done: false, tailFrame: '' };
    const message = errorText(error).trim() || text(language, 'defaultFailure');
    try {
      failed.add(group.id);
      announceFiles(await updateFailureIndex(env.store, projectId, { [group.id]: { errorMessage: message, updatedAt: now() } }));
    } catch (writeError) {
      log('error', '[VideoClip] failure index write failed', { file: CLIP_FAILURE_INDEX_PATH, error: errorText(writeError) });
    }
    report.groupFailure?.(group.id, message);
    return { done: false, tailFrame: '', failure: message };
  } finally {
    removeTask(key, task, now());
  }
}

// ---- stop, regenerate, confirmations ----------------------------------------------------------

/** The stop confirmation: title and message. */
export const stopConfirmation = (language: TextLanguage) => ({
  title: text(language, 'stopConfirmTitle'),
  message: text(language, 'stopConfirmMessage'),
});

/** The regeneration confirmation: its question and the archive note. */
export const regenerateConfirmation = (language: TextLanguage, title: string) => [
  text(language, 'regenerateConfirm', { title }),
  text(language, 'regenerateConfirmDetail'),
];

/** The subtitle removal confirmation: three lines. */
export const removeSubtitlesConfirmation = (language: TextLanguage, title: string) => [
  text(language, 'eraseConfirm', { title }),
  text(language, 'eraseConfirmOverwrite'),
  text(language, 'eraseConfirmDuration'),
];

/**
 * Stops the section's runs after the confirmation: running groups stop waiting, groups not yet
 * taken never start; tasks already submitted keep running in the cloud.
 */
export function stopGeneration(env: Pick<GenerationEnv, 'projectId' | 'sectionId' | 'language' | 'report' | 'now'>): void {
  const key = runtimeKey(env.projectId, env.sectionId);
  for (const run of activeRuns.get(key) ?? []) run.stopped = true;
  workspaceTaskRegistry.cancel(workspaceTaskKey(env.projectId, env.sectionId, GENERATION_ACTION_ID));
  const smartErase = activeTasksOf(getSnapshot(key)).filter((task) => task.type !== VIDEO_TASK_TYPE);
  markStopRequested(key, (env.now ?? Date.now)());
  if (smartErase.length > 0) updateSnapshot(key, { activeGroupTasks: smartErase }, (env.now ?? Date.now)());
  env.report.status({ level: 'idle', message: text(env.language, 'stopRequested'), detail: text(env.language, 'stopRequestedDetail') });
  env.report.notice({ level: 'info', text: text(env.language, 'stopRequestedNotice') });
}

/** A run of one group from its card: existing clips kept (archived), the previous group's stored last frame in tail-frame mode. */
export async function regenerateGroup<G extends RunGroup>(
  env: GenerationEnv,
  request: Omit<RunRequest<G>, 'targets' | 'skipExisting' | 'previousTailFrames'> & { group: G },
): Promise<RunOutcome<G>> {
  const { group, ...rest } = request;
  const previousTailFrames: Record<string, string> = {};
  if (rest.tailFrame) {
    const before = previousGroupOf(group, rest.allGroups);
    if (before) {
      const index = await loadLastFrameIndex(env.store, env.projectId, env.projectPath);
      const tail = storedTailFrame(env.projectPath, index, before.id);
      if (tail) previousTailFrames[group.id] = tail;
    }
  }
  return startGeneration(env, { ...rest, targets: [group], skipExisting: false, previousTailFrames });
}

// ---- subtitle removal -------------------------------------------------------------------------

/** Stops the section's subtitle removals (their cancellation check answers true). */
export function stopRemovingSubtitles(projectId: string, sectionId: string): void {
  for (const task of workspaceTaskRegistry.getAll()) {
    if (task.projectId === projectId && task.sectionId === sectionId && task.actionId.startsWith(REMOVAL_ACTION_PREFIX))
      workspaceTaskRegistry.cancel(task.key);
  }
}

/** A removal that was stopped once the cloud answered: nothing is downloaded. */
class RemovalStopped extends Error {}

/**
 * Removes the subtitles of a group's clip in the cloud and downloads the result over the clip's own
 * path (the native download replaces the file only after a full transfer); every shot of the group
 * then points at that path. The removal is a registry job of its group: a second one of the group
 * is refused while it runs, and the section's stop or the project's cancellation ends it with
 * nothing downloaded. Answers whether it succeeded.
 */
export async function removeSubtitles(env: GenerationEnv & { groupTitle: string; profileId: string }, group: RunGroup): Promise<boolean> {
  const { language, report, projectId, projectPath } = env;
  const now = env.now ?? Date.now;
  const files = env.files ?? projectClipFiles;
  const announce = env.announce ?? dispatchArtifactUpdated;
  // The clip is the one the index names when the removal starts, not the card's: an index that
  // cannot be read stops it, naming the file, before anything is paid for or downloaded.
  const clips = await loadClipIndex(env.store, projectId, projectPath);
  const video = group.sceneIds.map((sceneId) => clipOf(clips, sceneId, projectPath)).find(Boolean) ?? '';
  if (!video) {
    report.notice({ level: 'warning', text: text(language, 'eraseNoVideo') });
    return false;
  }
  const actionId = subtitleRemovalActionId(group.id);
  if (isWorkspaceTaskActive(workspaceTaskRegistry.getByAction(projectId, env.sectionId, actionId))) {
    report.notice({ level: 'info', text: text(language, 'eraseStillRunning', { title: env.groupTitle }) });
    return false;
  }
  const job = workspaceTaskRegistry.start({
    projectId,
    sectionId: env.sectionId,
    actionId,
    label: clipsText('zh', 'generation.eraseJobLabel', { group: group.id }),
    startMessage: text(language, 'eraseRunning'),
  });
  const key = runtimeKey(projectId, env.sectionId);
  const task: ClipGroupTask = { groupId: group.id, type: SMART_ERASE_TASK_TYPE, startedAt: now() };
  addTask(key, task, now());
  const local = recordPath(projectPath, video);
  const relative = local?.kind === 'local' ? local.relative : groupClipPath(group);
  const source = local?.kind === 'local' ? absoluteInProject(projectPath, local.relative) : video;
  try {
    const eraseOptions: SmartEraseOptions = {
      project_code: projectCodeOf(projectId),
      video_path: source,
      duration_seconds: groupDuration(group.scenes),
      task_code: 'ai_smart_erase',
      timeout: 1200,
      on_progress: (record) => {
        if (job.isCancelRequested()) return;
        const taskNo = typeof record.taskNo === 'string' ? record.taskNo.trim() : '';
        job.setBackendTaskNo(taskNo);
        const percent = Math.min(95, Math.max(8, progressOf(record) ?? 35));
        job.progress(percent, text(language, 'eraseRunning'), taskNo ? `TaskNo: ${taskNo}` : group.id);
        report.status({
          level: 'running',
          message: text(language, 'eraseRunning'),
          detail: taskNo ? text(language, 'eraseTaskNo', { taskNo }) : group.id,
          percent,
        });
      },
      check_cancelled_callback: () => job.isCancelRequested(),
    };
    const url = await env.service.smart_erase_video(eraseOptions);
    if (job.isCancelRequested()) throw new RemovalStopped();
    if (!isWebUrl(url)) throw new Error(text(language, 'noDownloadUrl'));
    await files.download(projectId, relative, url);
    const updates = Object.fromEntries(group.sceneIds.map((sceneId) => [sceneId, relative]));
    const changed = await updateClipIndex(env.store, projectId, projectPath, updates);
    announce({
      projectId,
      artifact: 'video-groups',
      changedFiles: changed,
      videoResult: { profileId: env.profileId, sceneIds: [...group.sceneIds], videoPath: relative },
    });
    report.clipAssigned?.(group.sceneIds, relative);
    report.notice({ level: 'success', text: text(language, 'eraseDone', { title: env.groupTitle }) });
    report.status({ level: 'success', message: text(language, 'eraseDoneStatus') });
    job.success(text(language, 'eraseDoneStatus'));
    report.reload?.();
    return true;
  } catch (error) {
    if (error instanceof RemovalStopped || job.isCancelRequested()) {
      report.notice({ level: 'info', text: text(language, 'eraseStopped', { title: env.groupTitle }) });
      report.status({ level: 'idle', message: text(language, 'eraseStoppedStatus') });
      job.cancelled(text(language, 'eraseStoppedStatus'));
      return false;
    }
    job.error(text(language, 'eraseFailedStatus'), error);
    report.notice({ level: 'error', text: text(language, 'eraseFailed', { error: errorText(error) }) });
    report.status({ level: 'error', message: text(language, 'eraseFailedStatus'), detail: errorText(error) });
    return false;
  } finally {
    removeTask(key, task, now());
    settleSnapshot(key, now());
  }
}
