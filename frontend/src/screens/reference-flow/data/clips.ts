import { absoluteInProject, isWebUrl } from '../../../lib/recordPaths';
import { taskNoText, type TaskRecord, type TaskService } from '../../../services/cloud-tasks';
import { readProjectJsonFile, type Project } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import {
  AUDIO_FOLDER,
  buildClipScenes,
  clipDurationSeconds,
  clipRunTargets,
  clipFileOf,
  ENV_FOLDER,
  heldTaskPercent,
  isWanVideoService,
  posterPathOf,
  POSTER_FOLDER,
  runPercent,
  VIDEO_FOLDER,
  type ClipMode,
  type ClipScene,
  type ClipShot,
  type ClipTargetMode,
  type VideoServiceOption,
} from '../model/clips';
import { listedPartFiles, PART_FILE_PREFIXES, partNumberOf, REFERENCE_FOLDERS, shotListOf, storyboardShotId } from '../model/scriptRecords';

// Reading the clip section's files and running its clip generation over the cloud's image-to-video
// tasks; the results land in the project's video folder.

/** The project store functions the clip and lip-sync sections use. */
export interface ClipFileStore {
  get(projectId: string): Promise<Project | null>;
  listProjectFiles(projectId: string, relativeDir: string, extension?: string): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<boolean>;
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<number>;
}

/** The native media functions the two sections use. */
export interface ClipMedia {
  getAudioDurationFromFilename(audioFilename: string): Promise<number | null>;
  extractFirstFrame(videoFile: string, outputImage?: string | null): Promise<string>;
}

/** The cloud operations of clip generation. */
export type ClipTasks = Pick<TaskService, 'wan_video_generate_video' | 'comfy_i2v_generate_video'>;

const fileName = (path: string) => path.replace(/\\/g, '/').split('/').pop() ?? path;

/**
 * The storyboard part files, parsed, in part order, one per part (`listedPartFiles`: of two names
 * of a part, the two-digit one). A listed file that went missing meanwhile is
 * left out; one that cannot be read or is not JSON fails the load naming the file, since the shots
 * offered for the paid runs are taken from these files.
 */
export async function readVoiceFiles(
  store: ClipFileStore,
  projectId: string,
  language?: string,
): Promise<{ path: string; json: unknown }[]> {
  const listing = await store.listProjectFiles(projectId, REFERENCE_FOLDERS.script, 'json');
  const files: { path: string; json: unknown }[] = [];
  for (const { name: path } of listedPartFiles(listing, PART_FILE_PREFIXES.voiceScenes)) {
    const json = await readProjectJsonFile<unknown>(store, projectId, path, { empty: () => null, language });
    files.push({ path, json });
  }
  return files;
}

/** The shots of the storyboard part files, in part-file order. */
export async function readStoryboardShots(store: ClipFileStore, projectId: string, language?: string): Promise<ClipShot[]> {
  const shots: ClipShot[] = [];
  for (const file of await readVoiceFiles(store, projectId, language)) {
    const part = partNumberOf(file.path, PART_FILE_PREFIXES.voiceScenes) ?? 1;
    for (const [index, record] of shotListOf(file.json).entries()) {
      shots.push({ sceneId: storyboardShotId(record, part), part, record, position: index + 1 });
    }
  }
  return shots;
}

/** Audio lengths read from the file names (the native reader's answer; null when it tells none). */
export async function audioDurations(media: ClipMedia, names: readonly string[]): Promise<Map<string, number | null>> {
  const durations = new Map<string, number | null>();
  for (const name of new Set(names)) durations.set(name, await media.getAudioDurationFromFilename(name));
  return durations;
}

export interface LoadedClipScenes {
  project: Project | null;
  scenes: ClipScene[];
  /** The file names in `first_frames`. */
  posters: Set<string>;
}

export async function loadClipScenes(
  store: ClipFileStore,
  media: ClipMedia,
  projectId: string,
  language?: string,
): Promise<LoadedClipScenes> {
  const project = await store.get(projectId);
  const [envFiles, audioFiles, videoFiles, posters] = await Promise.all([
    store.listProjectFiles(projectId, ENV_FOLDER),
    store.listProjectFiles(projectId, AUDIO_FOLDER),
    store.listProjectFiles(projectId, VIDEO_FOLDER, 'mp4'),
    store.listProjectFiles(projectId, POSTER_FOLDER, 'jpg'),
  ]);
  const shots = await readStoryboardShots(store, projectId, language);
  const durations = await audioDurations(media, audioFiles.map(fileName));
  return {
    project,
    scenes: buildClipScenes(shots, { envFiles, audioFiles, videoFiles, durations }),
    posters: new Set(posters.map(fileName)),
  };
}

/** A narration-mode shot without a readable audio length cannot be made. */
export class MissingAudioError extends Error {
  constructor(readonly sceneId: string) {
    super(`${sceneId} 缺少音频文件，无法生成视频`);
    this.name = 'MissingAudioError';
  }
}

/** A run's stop: set by "stop" and by closing the workspace; each run has its own. */
export interface StopToken {
  stopped: boolean;
}

export type ClipRunReport =
  { kind: 'shot'; index: number; count: number; sceneId: string; percent: number } | { kind: 'task'; label: string; percent: number };

export interface ClipRunInput {
  projectId: string;
  project: Project | null;
  targets: readonly ClipScene[];
  mode: ClipMode;
  option: VideoServiceOption;
  resolution: string;
  stop: StopToken;
  report(report: ClipRunReport): void;
}

export interface ClipRunEnv {
  store: ClipFileStore;
  tasks: ClipTasks;
}

const taskLabel = (record: TaskRecord, fallback: string) => taskNoText(record) || fallback;

/** The project's output size, 1280 × 720 unless it says otherwise. */
export function projectSize(project: Project | null): { width: number; height: number; aspectRatio: string } {
  const resolution = project?.videoResolution;
  const whole = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback);
  const ratio = typeof resolution?.aspectRatio === 'string' && resolution.aspectRatio.trim() ? resolution.aspectRatio.trim() : '16:9';
  return { width: whole(resolution?.width, 1280), height: whole(resolution?.height, 720), aspectRatio: ratio };
}

/**
 * Makes the clips of `targets` one after another until stopped. A regenerated clip's poster is
 * removed, so the card extracts it again from the new clip. Answers how many clips were made.
 */
export async function runClipGeneration(env: ClipRunEnv, input: ClipRunInput): Promise<{ made: number; stopped: boolean }> {
  const { projectId, stop } = input;
  const projectPath = input.project?.projectPath ?? '';
  const size = projectSize(input.project);
  const count = input.targets.length;
  let made = 0;
  for (const [index, scene] of input.targets.entries()) {
    if (stop.stopped) break;
    input.report({ kind: 'shot', index: index + 1, count, sceneId: scene.sceneId, percent: runPercent(index, count) });
    const duration = clipDurationSeconds(scene.durationSeconds, input.mode);
    if (duration === null) throw new MissingAudioError(scene.sceneId);
    const common = {
      project_code: projectCodeOf(projectId),
      task_code: input.option.task_code,
      prompt: scene.prompt,
      image_path: absoluteInProject(projectPath, `${ENV_FOLDER}/${scene.imagePath}`),
      duration_seconds: duration,
      width: size.width,
      height: size.height,
      on_progress: (record: TaskRecord) =>
        input.report({ kind: 'task', label: taskLabel(record, scene.sceneId), percent: heldTaskPercent(record.progress) }),
      check_cancelled_callback: () => stop.stopped,
    };
    const result = isWanVideoService(input.option)
      ? await env.tasks.wan_video_generate_video({ ...common, resolution: input.resolution, aspect_ratio: size.aspectRatio })
      : await env.tasks.comfy_i2v_generate_video(common);
    if (stop.stopped) break;
    if (isWebUrl(result.videoUrl)) {
      await env.store.downloadFile(projectId, `${VIDEO_FOLDER}/${clipFileOf(scene.sceneId)}`, result.videoUrl);
      await env.store.deleteProjectFiles(projectId, [posterPathOf(scene.sceneId)]);
      made += 1;
    }
  }
  return { made, stopped: stop.stopped };
}

/** What the page chose for a clip run; the shots are decided from the files as they are when it starts. */
export interface ClipRunChoice extends Omit<ClipRunInput, 'targets' | 'project'> {
  card?: string;
  target: ClipTargetMode;
  chosen?: string | null;
  skipExisting: boolean;
  language?: string;
}

/**
 * "开始生成" as pressed: the storyboards, pictures, audio and clips read as they are when it
 * starts (a file that cannot be read or does not parse, or a folder that does not list, stops it
 * naming it, before any task), then `runClipGeneration` on the shots chosen.
 */
export async function generateChosenClips(
  env: ClipRunEnv & { media: ClipMedia },
  choice: ClipRunChoice,
): Promise<{ made: number; stopped: boolean }> {
  const loaded = await loadClipScenes(env.store, env.media, choice.projectId, choice.language);
  return runClipGeneration(env, { ...choice, project: loaded.project, targets: clipRunTargets(loaded.scenes, choice) });
}

/**
 * The poster of a clip: extracted from the clip's first frame when `posters` (the listing of
 * `first_frames`) lacks it, else the one there. Answers the poster's absolute path.
 */
export async function ensurePoster(media: ClipMedia, posters: ReadonlySet<string>, projectPath: string, sceneId: string): Promise<string> {
  const poster = posterPathOf(sceneId);
  const absolute = absoluteInProject(projectPath, poster);
  if (posters.has(fileName(poster))) return absolute;
  await media.extractFirstFrame(absoluteInProject(projectPath, `${VIDEO_FOLDER}/${clipFileOf(sceneId)}`), absolute);
  return absolute;
}
