import { naturalChineseCompare } from '../../../lib/names';
import type { LipSyncCandidate } from './scriptRecords';

// Shot clips and lip sync: which shots become a clip and for how long, which audio file a shot
// speaks with, the service lists of both sections, and the face files of lip sync.

export const ENV_FOLDER = 'assets/env';
export const AUDIO_FOLDER = 'assets/audios';
export const VIDEO_FOLDER = 'output/videos';
export const POSTER_FOLDER = `${VIDEO_FOLDER}/first_frames`;
export const FACES_FOLDER = 'assets/s2v_faces';
export const FACE_SELECTION_FILE = `${FACES_FOLDER}/face_selection.json`;
export const FACE_DATA_FILE = `${FACES_FOLDER}/identify_face_data.json`;
export const DELETED_FILE = `${FACES_FOLDER}/deleted.json`;

export const STORY_MODE_NAME = '剧情模式';
export const NARRATION_MODE_NAME = '解说模式';
export type ClipMode = 'story' | 'narration';

export const DEFAULT_CLIP_PROMPT = '动态场景，细节丰富';
export const CAMERA_MOVE_LABEL = ' 镜头运动描述：';
export const MIN_CLIP_SECONDS = 2;

export const clipFileOf = (sceneId: string) => `${sceneId}.mp4`;
export const lipSyncFileOf = (sceneId: string) => `${sceneId}_s2v.mp4`;
export const posterPathOf = (sceneId: string) => `${POSTER_FOLDER}/${sceneId}.jpg`;
export const firstFramePathOf = (sceneId: string) => `${FACES_FOLDER}/${sceneId}_first_frame.jpg`;
export const faceFolderOf = (sceneId: string) => `${FACES_FOLDER}/${sceneId}`;
export const faceFileOf = (index: number) => `face_${index}.jpg`;

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');
const recordOf = (value: unknown): Record<string, unknown> | null =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
const firstOf = (record: Record<string, unknown> | null, keys: readonly string[]) => {
  for (const key of keys) {
    const value = text(record?.[key]);
    if (value) return value;
  }
  return '';
};
const baseName = (path: string) => path.replace(/\\/g, '/').split('/').pop() ?? path;

/** Ids and file names in natural order ("EP01_SC2" before "EP01_SC10"). */
export const naturalCompare = (a: string, b: string) => naturalChineseCompare(a, b);

// A picture or clip named after a shot: the id is the "EP<digits>_SC<digits>" it starts with.
const LEADING_ID = /^(EP\d+_SC\d+)/i;

/** The shot id a file name starts with (upper-cased), else null. */
export function shotIdOfFileName(name: string): string | null {
  const match = LEADING_ID.exec(baseName(name));
  return match ? match[1].toUpperCase() : null;
}

/**
 * The clip section's audio of a shot: the first listed file whose name is the id followed by "_",
 * "." or nothing.
 */
export function clipAudioFile(sceneId: string, audioFiles: readonly string[]): string | null {
  for (const file of audioFiles) {
    const name = baseName(file);
    if (!name.startsWith(sceneId)) continue;
    const next = name.charAt(sceneId.length);
    if (next === '' || next === '_' || next === '.') return file;
  }
  return null;
}

/** "剧情模式" is story mode; anything else is narration. */
export const clipModeOf = (value: unknown): ClipMode => (text(value) === STORY_MODE_NAME ? 'story' : 'narration');

export interface ClipScene {
  sceneId: string;
  /** The storyboard part; null for a picture without a shot. */
  part: number | null;
  imagePath: string;
  audioPath: string | null;
  videoPath: string | null;
  prompt: string;
  durationSeconds: number | null;
  hasImage: boolean;
  hasAudio: boolean;
}

/** Story mode takes every shot with a picture; narration also needs the audio. */
export const isClipEligible = (scene: Pick<ClipScene, 'hasImage' | 'hasAudio'>, mode: ClipMode) =>
  scene.hasImage && (mode === 'story' || scene.hasAudio);

/**
 * The clip length: the audio length rounded up to whole seconds, at least 2; without a length,
 * 2 s in story mode and none in narration mode (the run fails).
 */
export function clipDurationSeconds(audioSeconds: number | null | undefined, mode: ClipMode): number | null {
  if (typeof audioSeconds === 'number' && Number.isFinite(audioSeconds) && audioSeconds > 0) {
    return Math.max(MIN_CLIP_SECONDS, Math.ceil(audioSeconds - 1e-9));
  }
  return mode === 'story' ? MIN_CLIP_SECONDS : null;
}

/** The shot's picture description, else its scene text (`scene_content` and its older names). */
const DESCRIPTION_KEYS = ['scene_description', 'description', '描述', 'scene_content', 'sceneText', 'content', 'scene'] as const;

/** A shot's clip prompt: its description (else the default) and its camera move when it has one. */
export function clipPrompt(shot: Record<string, unknown> | null | undefined): string {
  const record = shot ?? null;
  const description = firstOf(record, DESCRIPTION_KEYS) || DEFAULT_CLIP_PROMPT;
  const move = firstOf(record, ['video_description']);
  return move ? `${description}${CAMERA_MOVE_LABEL}${move}` : description;
}

/** A storyboard shot as the clip section reads it. */
export interface ClipShot {
  sceneId: string;
  part: number;
  record: Record<string, unknown>;
  /** Its place in the part file, from 1. */
  position?: number;
}

export interface ClipSceneFiles {
  envFiles: readonly string[];
  audioFiles: readonly string[];
  videoFiles: readonly string[];
  /** Audio lengths by audio file name (null when the name tells none). */
  durations: ReadonlyMap<string, number | null>;
}

/**
 * The clip scenes: every storyboard shot, plus every picture named after a shot without one, in
 * natural id order.
 */
export function buildClipScenes(shots: readonly ClipShot[], files: ClipSceneFiles): ClipScene[] {
  const pictures = new Map<string, string>();
  for (const file of files.envFiles) {
    const id = shotIdOfFileName(file);
    if (id && !pictures.has(id)) pictures.set(id, baseName(file));
  }
  const videos = new Set(files.videoFiles.map(baseName));
  const scenes = new Map<string, ClipScene>();
  const add = (sceneId: string, part: number | null, record: Record<string, unknown> | null) => {
    if (scenes.has(sceneId)) return;
    const picture = pictures.get(sceneId);
    const audio = clipAudioFile(sceneId, files.audioFiles);
    const audioName = audio ? baseName(audio) : null;
    scenes.set(sceneId, {
      sceneId,
      part,
      imagePath: picture ?? `${sceneId}.png`,
      audioPath: audioName,
      videoPath: videos.has(clipFileOf(sceneId)) ? clipFileOf(sceneId) : null,
      prompt: clipPrompt(record),
      durationSeconds: audioName ? (files.durations.get(audioName) ?? null) : null,
      hasImage: picture !== undefined,
      hasAudio: audioName !== null,
    });
  };
  for (const shot of shots) add(shot.sceneId, shot.part, shot.record);
  for (const id of pictures.keys()) add(id, null, null);
  return [...scenes.values()].sort((a, b) => naturalCompare(a.sceneId, b.sceneId));
}

export interface ClipCounts {
  total: number;
  eligible: number;
  generated: number;
  pending: number;
}

export function clipCounts(scenes: readonly ClipScene[], mode: ClipMode): ClipCounts {
  const eligible = scenes.filter((scene) => isClipEligible(scene, mode));
  const generated = eligible.filter((scene) => scene.videoPath).length;
  return { total: scenes.length, eligible: eligible.length, generated, pending: eligible.length - generated };
}

export type ClipTargetMode = 'single' | 'batch';

/** The shots a run makes: the card's, else the chosen one, else the eligible ones (existing clips skipped on request). */
export function clipRunTargets(
  scenes: readonly ClipScene[],
  input: { mode: ClipMode; card?: string | null; target: ClipTargetMode; chosen?: string | null; skipExisting: boolean },
): ClipScene[] {
  const byId = (id: string | null | undefined) => scenes.filter((scene) => scene.sceneId === id);
  if (input.card) return byId(input.card);
  if (input.target === 'single') return byId(input.chosen);
  return scenes.filter((scene) => isClipEligible(scene, input.mode) && !(input.skipExisting && scene.videoPath));
}

/** A task's percentage held within 10–95; 35 when it gives none. */
export function heldTaskPercent(percent: unknown): number {
  const value = typeof percent === 'number' ? percent : typeof percent === 'string' && percent.trim() ? Number(percent) : NaN;
  if (!Number.isFinite(value)) return 35;
  return Math.min(95, Math.max(10, Math.round(value)));
}

/** The run's progress before shot `index` of `count`. */
export const runPercent = (index: number, count: number) => (count > 0 ? Math.round((index / count) * 95) : 0);

// --- service options -------------------------------------------------------------------------

export interface VideoServiceOption {
  name: string;
  service: string;
  task_code: string;
  subtitle: string;
  supported_sizes: string[];
}

export const VIDEO_RESOLUTIONS = ['720P', '1080P'] as const;
export type VideoResolution = (typeof VIDEO_RESOLUTIONS)[number];
export const DEFAULT_VIDEO_SERVICE = 'default_i2v';
export const DEFAULT_VIDEO_TASK_CODE = 'comfyui_image_to_video';
export const UNNAMED_VIDEO_SERVICE = '视频生成服务';
export const DEFAULT_SERVICE_MARK = ' (默认)';

/** The configuration group of a clip section's video services. */
export function videoClipServiceGroup(sectionId: string): string {
  if (sectionId === 'text-image-video-clips') return 't2i_video_clip_model_dropdown';
  if (sectionId === 'reference-image-new-video-clips') return 'ref_new_video_clip_model_dropdown';
  return 'ref_video_clip_model_dropdown';
}

export const LIP_SYNC_SERVICE_GROUP = 'ref_lip_sync_model_dropdown';

const stringList = (value: unknown) => (Array.isArray(value) ? value.map(text).filter(Boolean) : []);

interface ConfigEntry {
  code?: string;
  subtitle?: string | null;
  value?: unknown;
}

/** The words a service option is named with when its entry names none, and the default's mark. */
export interface VideoServiceLabels {
  unnamed: string;
  defaultMark: string;
}

/** The video services offered at `resolution`, read from the group's items. */
export function readVideoServiceOptions(
  items: readonly ConfigEntry[] | null | undefined,
  resolution: string,
  labels: VideoServiceLabels = { unnamed: UNNAMED_VIDEO_SERVICE, defaultMark: DEFAULT_SERVICE_MARK },
): VideoServiceOption[] {
  const options: VideoServiceOption[] = [];
  for (const item of items ?? []) {
    const value = item.value;
    const holder = recordOf(value);
    const list = Array.isArray(value) ? value : Array.isArray(holder?.video_gen_services) ? (holder.video_gen_services as unknown[]) : [];
    const defaultService = text(holder?.default_service);
    for (const raw of list) {
      const entry = recordOf(raw);
      if (!entry) continue;
      const inner = recordOf(entry.value);
      const sizes = [
        ...stringList(inner?.supportedSizes ?? inner?.supported_sizes),
        ...(inner?.supportedSizes || inner?.supported_sizes ? [] : stringList(entry.supportedSizes ?? entry.supported_sizes)),
      ];
      if (sizes.length > 0 && !sizes.includes(resolution)) continue;
      const service = text(inner?.service) || text(entry.service) || DEFAULT_VIDEO_SERVICE;
      const taskCode =
        text(inner?.task_code) || text(inner?.taskCode) || text(entry.task_code) || text(entry.taskCode) || DEFAULT_VIDEO_TASK_CODE;
      const title = text(entry.title) || text(entry.name) || text(inner?.title);
      const named = title || text(inner?.service) || text(entry.service) || labels.unnamed;
      options.push({
        name: defaultService && service === defaultService ? `${named}${labels.defaultMark}` : named,
        service,
        task_code: taskCode,
        subtitle: text(entry.subtitle) || text(inner?.subtitle),
        supported_sizes: sizes,
      });
    }
  }
  return options;
}

/** Services named "wanvideo…" run the wanvideo task; others the generic image-to-video task. */
export const isWanVideoService = (option: Pick<VideoServiceOption, 'service'>) => option.service.toLowerCase().startsWith('wanvideo');

export interface LipSyncServiceOption {
  name: string;
  service: string;
  task_code: string;
}

/** The lip-sync services: entries without a service or task code are dropped. */
export function readLipSyncOptions(items: readonly ConfigEntry[] | null | undefined): LipSyncServiceOption[] {
  return (items ?? []).flatMap((item) => {
    const inner = recordOf(item.value);
    const service = text(inner?.service);
    const taskCode = text(inner?.taskCode) || text(inner?.task_code);
    const name = text((item as Record<string, unknown>).title) || text(inner?.title) || text(item.code);
    return service && taskCode && name ? [{ name, service, task_code: taskCode }] : [];
  });
}

// --- face files ------------------------------------------------------------------------------

const parse = (content: string | null | undefined): unknown => {
  if (!content || !content.trim()) return null;
  try {
    return JSON.parse(content) as unknown;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: the face files are checked as JSON when read (readFaceFiles) and for every change (updateProjectJsonFile)
    return null;
  }
};

/** Chosen face index by upper-case shot id; unreadable content or invalid entries count as absent. */
export function readFaceSelection(content: string | null | undefined): Record<string, number> {
  const map = recordOf(parse(content));
  const result: Record<string, number> = {};
  for (const [key, value] of Object.entries(map ?? {})) {
    const index = typeof value === 'string' && value.trim() ? Number(value) : value;
    if (typeof index === 'number' && Number.isInteger(index) && index >= 0) result[key.trim().toUpperCase()] = index;
  }
  return result;
}

export interface FaceRecord {
  localPath?: string;
  [key: string]: unknown;
}

export interface SceneFaceData {
  faces: FaceRecord[];
  totalCount: number;
}

/** The stored detections by upper-case shot id. */
export function readFaceData(content: string | null | undefined): Record<string, SceneFaceData> {
  const map = recordOf(parse(content));
  const result: Record<string, SceneFaceData> = {};
  for (const [key, value] of Object.entries(map ?? {})) {
    const entry = recordOf(value);
    if (!entry) continue;
    const faces = Array.isArray(entry.faces) ? (entry.faces.filter((face) => recordOf(face)) as FaceRecord[]) : [];
    const total = Number(entry.totalCount);
    result[key.trim().toUpperCase()] = { faces, totalCount: Number.isFinite(total) ? total : faces.length };
  }
  return result;
}

/** The shot ids lip sync leaves out (upper-cased): a list under `deleted` or `scenes`, a list, or the keys set to true. */
export function readDeletedIds(content: string | null | undefined): Set<string> {
  const value = parse(content);
  const record = recordOf(value);
  const list = Array.isArray(value)
    ? value
    : Array.isArray(record?.deleted)
      ? (record.deleted as unknown[])
      : Array.isArray(record?.scenes)
        ? (record.scenes as unknown[])
        : null;
  const ids = list ? list.map(text) : Object.entries(record ?? {}).flatMap(([key, on]) => (on === true ? [key] : []));
  return new Set(ids.filter(Boolean).map((id) => id.trim().toUpperCase()));
}

/** The image address of a detected face. */
export const faceImageUrl = (face: unknown) => {
  const record = recordOf(face);
  return text(record?.imageUrl) || text(record?.faceUrl) || text(record?.url);
};

/** The faces of a detection answer (its `detail` list). */
export function detectedFaces(answer: unknown): Record<string, unknown>[] {
  const detail = recordOf(answer)?.detail;
  return Array.isArray(detail) ? detail.flatMap((face) => (recordOf(face) ? [face as Record<string, unknown>] : [])) : [];
}

/** A detection answer's `selectedIndex` when it names one of `count` faces; else null (the old choice stays). */
export function detectedSelection(answer: unknown, count: number): number | null {
  const index = recordOf(answer)?.selectedIndex;
  return typeof index === 'number' && Number.isInteger(index) && index >= 0 && index < count ? index : null;
}

const FACE_CROP = /\.(png|jpe?g|webp)$/i;

/**
 * Face crops a new detection did not write: every picture of the shot's face folder but the crops
 * just downloaded, whatever an earlier detection named or numbered them, so no old face is offered
 * beside the new ones.
 */
export function staleFaceFiles(files: readonly string[], written: readonly string[]): string[] {
  const fresh = new Set(written.map((name) => baseName(name).toLowerCase()));
  return files.map(baseName).filter((name) => FACE_CROP.test(name) && !fresh.has(name.toLowerCase()));
}

/** Face files are written compact. */
export const compactJson = (value: unknown) => JSON.stringify(value);

// --- lip-sync runs ----------------------------------------------------------------------------

type LipSyncShot = Pick<LipSyncCandidate, 'sceneId' | 'part' | 'hasAudio' | 'hasFaces' | 'hasOutput'>;

export const isLipSyncReady = (scene: Pick<LipSyncCandidate, 'hasAudio' | 'hasFaces'>) => scene.hasAudio && scene.hasFaces;

export const ALL_PARTS = 'all';

/** "EP" and the part in two digits. */
export const partLabel = (part: number) => `EP${String(part).padStart(2, '0')}`;

export const inPart = (scene: { part: number | null }, part: string) =>
  part === ALL_PARTS || (scene.part !== null && partLabel(scene.part) === part);

/** Scenes of the part that detection runs on: those with a clip, and without faces while skipping. */
export const detectionTargets = <T extends LipSyncShot>(scenes: readonly T[], part: string, skip: boolean) =>
  scenes.filter((scene) => inPart(scene, part) && !(skip && scene.hasFaces));

/**
 * Scenes a lip-sync run makes: the card's; else the ticked ready ones, else the part's ready ones,
 * without those that have a result while skipping.
 */
export function lipSyncRunTargets<T extends LipSyncShot>(
  scenes: readonly T[],
  input: { card?: string | null; ticked: ReadonlySet<string>; part: string; skipExisting: boolean },
): T[] {
  if (input.card) return scenes.filter((scene) => scene.sceneId === input.card);
  const ticked = scenes.filter((scene) => input.ticked.has(scene.sceneId) && isLipSyncReady(scene));
  const ready = ticked.length ? ticked : scenes.filter((scene) => inPart(scene, input.part) && isLipSyncReady(scene));
  return ready.filter((scene) => !(input.skipExisting && scene.hasOutput));
}
