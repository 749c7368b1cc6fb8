import { absoluteInProject, isWebUrl } from '../../../lib/recordPaths';
import { taskNoText, type TaskRecord, type TaskService } from '../../../services/cloud-tasks';
import { objectShape, parseProjectJsonText, readProjectTextIfThere, updateProjectJsonFile, type Project } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import type { TextLanguage } from '../../assets';
import {
  AUDIO_FOLDER,
  compactJson,
  detectionTargets,
  lipSyncRunTargets,
  DELETED_FILE,
  detectedFaces,
  detectedSelection,
  FACE_DATA_FILE,
  FACE_SELECTION_FILE,
  faceFileOf,
  faceFolderOf,
  faceImageUrl,
  FACES_FOLDER,
  firstFramePathOf,
  heldTaskPercent,
  lipSyncFileOf,
  readDeletedIds,
  readFaceData,
  readFaceSelection,
  runPercent,
  staleFaceFiles,
  VIDEO_FOLDER,
  type LipSyncServiceOption,
  type SceneFaceData,
} from '../model/clips';
import { lipSyncCandidates, lipSyncMode, type LipSyncCandidate, type LipSyncInput } from '../model/scriptRecords';
import { audioDurations, projectSize, readVoiceFiles, type ClipFileStore, type ClipMedia, type StopToken } from './clips';

// Lip sync's files and runs: the face files of `assets/s2v_faces`, face detection on a clip's first
// frame, and the speech-to-video task that joins clip, line and face.

export type LipSyncTasks = Pick<TaskService, 's2v_detect_faces' | 'kling_s2v_generate_video' | 's2v_generate_video'>;

const fileName = (path: string) => path.replace(/\\/g, '/').split('/').pop() ?? path;

export interface FaceFiles {
  selection: Record<string, number>;
  data: Record<string, SceneFaceData>;
  deleted: Set<string>;
}

/**
 * The three face files; a missing one counts as empty. One that cannot be read or is not JSON
 * fails the load naming the file: the chosen faces go to the paid runs, and `deleted.json` decides
 * which shots a run over all of them leaves out.
 */
export async function readFaceFiles(store: ClipFileStore, projectId: string, language?: TextLanguage): Promise<FaceFiles> {
  const present = new Set((await store.listProjectFiles(projectId, FACES_FOLDER, 'json')).map(fileName));
  const read = async (path: string) => {
    if (!present.has(fileName(path))) return null;
    const text = await readProjectTextIfThere(store, projectId, path);
    if (text !== null) parseProjectJsonText<unknown>(path, text, { empty: () => null, language });
    return text;
  };
  const [selection, data, deleted] = await Promise.all([read(FACE_SELECTION_FILE), read(FACE_DATA_FILE), read(DELETED_FILE)]);
  return { selection: readFaceSelection(selection), data: readFaceData(data), deleted: readDeletedIds(deleted) };
}

export interface LoadedLipSync {
  project: Project | null;
  scenes: LipSyncCandidate[];
  faces: FaceFiles;
}

export async function loadLipSyncScenes(
  store: ClipFileStore,
  media: ClipMedia,
  projectId: string,
  language: TextLanguage,
): Promise<LoadedLipSync> {
  const project = await store.get(projectId);
  const [voiceFiles, audioFiles, clipNames, faces] = await Promise.all([
    readVoiceFiles(store, projectId, language),
    store.listProjectFiles(projectId, AUDIO_FOLDER),
    store.listProjectFiles(projectId, VIDEO_FOLDER, 'mp4'),
    readFaceFiles(store, projectId, language),
  ]);
  const audioNames = audioFiles.map(fileName);
  const input: LipSyncInput = {
    clipNames: clipNames.map(fileName),
    voiceFiles,
    audioNames,
    faceImages: {},
    faceSelection: faces.selection,
    faceRecords: Object.fromEntries(Object.entries(faces.data).map(([id, data]) => [id, data.faces])),
    audioDurations: {},
    removedIds: faces.deleted,
  };
  // The shots come first; then the face folders and audio lengths of those shots only.
  const shots = lipSyncCandidates(input, language);
  const faceImages: Record<string, string[]> = {};
  for (const shot of shots) faceImages[shot.sceneId] = (await store.listProjectFiles(projectId, faceFolderOf(shot.sceneId))).map(fileName);
  const durations = await audioDurations(
    media,
    shots.flatMap((shot) => (shot.audioPath ? [fileName(shot.audioPath)] : [])),
  );
  const known = Object.fromEntries([...durations].flatMap(([name, seconds]) => (seconds === null ? [] : [[name, seconds]])));
  return { project, scenes: lipSyncCandidates({ ...input, faceImages, audioDurations: known }, language), faces };
}

// The face files as read for a change, fresh inside their write queue: missing → empty; there but
// not a JSON object → an error naming the file, and the file is left as it is.
const faceSelectionFile = {
  empty: () => ({}),
  shape: (parsed: unknown) => (objectShape(parsed) ? readFaceSelection(JSON.stringify(parsed)) : undefined),
  format: compactJson,
};
const faceDataFile = {
  empty: () => ({}),
  shape: (parsed: unknown) => (objectShape(parsed) ? readFaceData(JSON.stringify(parsed)) : undefined),
  format: compactJson,
};

/** Stores a scene's chosen face in `face_selection.json` (read fresh, written compact). */
export async function saveFaceSelection(store: ClipFileStore, projectId: string, sceneId: string, index: number): Promise<void> {
  await updateProjectJsonFile(store, projectId, FACE_SELECTION_FILE, faceSelectionFile, (current) => ({
    ...current,
    [sceneId.toUpperCase()]: index,
  }));
}

export type LipSyncRunReport =
  { kind: 'shot'; index: number; count: number; sceneId: string; percent: number } | { kind: 'task'; label: string; percent: number };

export interface LipSyncRunEnv {
  store: ClipFileStore;
  media: ClipMedia;
  tasks: LipSyncTasks;
}

export interface LipSyncRunInput {
  projectId: string;
  project: Project | null;
  targets: readonly LipSyncCandidate[];
  option: LipSyncServiceOption;
  stop: StopToken;
  report(report: LipSyncRunReport): void;
}

const taskLabel = (record: TaskRecord, fallback: string) => taskNoText(record) || fallback;

/**
 * Detects the faces of each target's first frame: downloads the crops as `face_<n>.jpg`, removes
 * every other picture an earlier detection left in the shot's face folder, and stores faces and choices in the two face
 * files (also for the scenes done before a stop or a failure).
 */
export async function runFaceDetection(env: LipSyncRunEnv, input: LipSyncRunInput): Promise<{ detected: number; stopped: boolean }> {
  const { projectId, stop } = input;
  const projectPath = input.project?.projectPath ?? '';
  const count = input.targets.length;
  const found: Record<string, SceneFaceData> = {};
  const chosen: Record<string, number> = {};
  try {
    for (const [index, scene] of input.targets.entries()) {
      if (stop.stopped) break;
      const id = scene.sceneId;
      input.report({ kind: 'shot', index: index + 1, count, sceneId: id, percent: runPercent(index, count) });
      const frame = absoluteInProject(projectPath, firstFramePathOf(id));
      await env.media.extractFirstFrame(absoluteInProject(projectPath, scene.sourceVideoPath), frame);
      const answer = await env.tasks.s2v_detect_faces({
        project_code: projectCodeOf(projectId),
        task_code: input.option.task_code,
        mode: 'face_detect',
        image_path: frame,
        description: scene.voiceRole || null,
        min_confidence: 0.5,
        on_progress: (record) => input.report({ kind: 'task', label: taskLabel(record, id), percent: heldTaskPercent(record.progress) }),
        check_cancelled_callback: () => stop.stopped,
      });
      if (stop.stopped) break;
      const faces = detectedFaces(answer);
      const folder = faceFolderOf(id);
      const stored: Record<string, unknown>[] = [];
      const written: string[] = [];
      for (const [n, face] of faces.entries()) {
        const url = faceImageUrl(face);
        const localPath = `${folder}/${faceFileOf(n)}`;
        if (isWebUrl(url)) {
          await env.store.downloadFile(projectId, localPath, url);
          written.push(localPath);
        }
        stored.push({ ...face, localPath });
      }
      const stale = staleFaceFiles(await env.store.listProjectFiles(projectId, folder), written);
      if (stale.length)
        await env.store.deleteProjectFiles(
          projectId,
          stale.map((name) => `${folder}/${name}`),
        );
      const total = Number((answer as { totalCount?: unknown } | null)?.totalCount);
      found[id.toUpperCase()] = { faces: stored, totalCount: Number.isFinite(total) ? total : faces.length };
      const selected = detectedSelection(answer, faces.length);
      if (selected !== null) chosen[id.toUpperCase()] = selected;
    }
  } finally {
    if (Object.keys(found).length) await storeDetections(env.store, projectId, found, chosen);
  }
  return { detected: Object.keys(found).length, stopped: stop.stopped };
}

async function storeDetections(
  store: ClipFileStore,
  projectId: string,
  found: Record<string, SceneFaceData>,
  chosen: Record<string, number>,
) {
  await updateProjectJsonFile<Record<string, SceneFaceData>>(store, projectId, FACE_DATA_FILE, faceDataFile, (current) => ({
    ...current,
    ...found,
  }));
  await updateProjectJsonFile<Record<string, number>>(store, projectId, FACE_SELECTION_FILE, faceSelectionFile, (current) => ({
    ...current,
    ...chosen,
  }));
}

/**
 * Makes the lip-sync videos of `targets` one after another until stopped: the session variant when
 * the chosen face carries a session and a face id, else the plain one.
 */
export async function runLipSync(env: LipSyncRunEnv, input: LipSyncRunInput): Promise<{ made: number; stopped: boolean }> {
  const { projectId, stop } = input;
  const projectPath = input.project?.projectPath ?? '';
  const { width, height } = projectSize(input.project);
  const count = input.targets.length;
  let made = 0;
  for (const [index, scene] of input.targets.entries()) {
    if (stop.stopped) break;
    const id = scene.sceneId;
    input.report({ kind: 'shot', index: index + 1, count, sceneId: id, percent: runPercent(index, count) });
    const common = {
      project_code: projectCodeOf(projectId),
      video_path: absoluteInProject(projectPath, scene.sourceVideoPath),
      audio_path: scene.audioPath ? absoluteInProject(projectPath, scene.audioPath) : null,
      image_path: scene.selectedFacePath ? absoluteInProject(projectPath, scene.selectedFacePath) : null,
      duration_seconds: scene.durationSeconds ?? undefined,
      width,
      height,
      fps: 24,
      on_progress: (record: TaskRecord) =>
        input.report({ kind: 'task', label: taskLabel(record, id), percent: heldTaskPercent(record.progress) }),
      check_cancelled_callback: () => stop.stopped,
    };
    const session = scene.faceSession;
    const result =
      session && lipSyncMode(scene) === 'kling'
        ? await env.tasks.kling_s2v_generate_video({ ...common, session_id: session.sessionId, face_id: session.faceId })
        : await env.tasks.s2v_generate_video(common);
    if (stop.stopped) break;
    if (isWebUrl(result.videoUrl)) {
      await env.store.downloadFile(projectId, `${VIDEO_FOLDER}/${lipSyncFileOf(id)}`, result.videoUrl);
      made += 1;
    }
  }
  return { made, stopped: stop.stopped };
}

/** What the page chose for a lip-sync job; the shots are decided from the files as they are when it starts. */
export interface LipSyncChoice extends Omit<LipSyncRunInput, 'targets' | 'project'> {
  part: string;
  skipExisting: boolean;
  language: TextLanguage;
}

/**
 * Face detection as pressed: the storyboards, clips, audio and face files read as they are when it
 * starts (one that cannot be read or does not parse, or a folder that does not list, stops it
 * naming it, before any task), then `runFaceDetection` on the shots of the part.
 */
export async function detectChosenFaces(env: LipSyncRunEnv, choice: LipSyncChoice): Promise<{ detected: number; stopped: boolean }> {
  const loaded = await loadLipSyncScenes(env.store, env.media, choice.projectId, choice.language);
  return runFaceDetection(env, {
    ...choice,
    project: loaded.project,
    targets: detectionTargets(loaded.scenes, choice.part, choice.skipExisting),
  });
}

/** Lip sync as pressed: read as face detection is, then `runLipSync` on the shots chosen. */
export async function lipSyncChosen(
  env: LipSyncRunEnv,
  choice: LipSyncChoice & { card?: string; ticked: ReadonlySet<string> },
): Promise<{ made: number; stopped: boolean }> {
  const loaded = await loadLipSyncScenes(env.store, env.media, choice.projectId, choice.language);
  return runLipSync(env, { ...choice, project: loaded.project, targets: lipSyncRunTargets(loaded.scenes, choice) });
}
