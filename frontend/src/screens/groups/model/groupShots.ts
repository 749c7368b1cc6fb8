import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { trimName } from '../../../lib/names';
import { recordPath } from '../../../lib/recordPaths';
import { makeShotId, normaliseShotId, normaliseWardrobeEnd, parseShotId } from '../../../lib/shotIds';
import { fileNameOf, isInWardrobeFolder, mediaTypeOfPath, type MediaType } from './assetIndex';

// The shots of a storyboard as the video clips section reads them (with the asset references each
// names), wardrobe names and ranges, and where a shot's clip is.

export type ShotRefKind = 'character' | 'scene' | 'prop' | 'other';

/** One asset a shot names. */
export interface ShotAssetRef {
  kind: ShotRefKind;
  label: string;
  name: string;
  /** Paths the entry gives that stay in the project (at most one). */
  paths: string[];
  mediaType: MediaType;
  referenceSubtype: string;
  displayToken: string;
  requiresAsset?: boolean;
  voiceRoleName: string;
  voiceSource: string;
  sceneRoleName: string;
  wardrobeBaseRoleName: string;
  wardrobeFromSc: string;
  wardrobeToSc: string;
}

/** One shot of a storyboard as the video clips section reads it. */
export interface GroupShot {
  partNum: number;
  sceneId: string;
  title: string;
  duration: number;
  sceneDescription: string;
  videoDescription: string;
  envDesc: string;
  soundEffects: string;
  narratorInstructions: string;
  voiceType: string;
  emotion: string;
  voiceContentTranslate: string;
  voiceContent: string;
  assetRefs: ShotAssetRef[];
  assets: string[];
  /** The clip path stored for the shot in the clip index, when it stays in the project; else "". */
  videoPath: string;
  rawPayload: JsonObject;
}

const REF_LISTS: readonly { keys: readonly string[]; kind: ShotRefKind; label: string }[] = [
  { keys: ['characters', 'character'], kind: 'character', label: '角色' },
  { keys: ['sets', 'set', 'scenes', 'scene'], kind: 'scene', label: '场景' },
  { keys: ['props', 'prop'], kind: 'prop', label: '道具' },
  { keys: ['reference_images', 'referenceImages'], kind: 'other', label: '参考图' },
];

/** The keys a shot's asset entry names itself and its file by, in the order they are read. */
export const SHOT_ENTRY_NAME_KEYS = ['name', '名称', '名字', 'asset_name', 'scene_role_name', 'scene_title', 'title'] as const;
export const SHOT_ENTRY_PATH_KEYS = [
  'image_path',
  'imagePath',
  'path',
  'local_path',
  'localPath',
  'reference_image',
  'reference_image_path',
  'referenceVideoPath',
  'reference_video_path',
  'video_path',
  'videoPath',
  'preview_path',
  'previewPath',
  'voice_preview_path',
  'voicePreviewPath',
  'output_filename',
] as const;

const first = (entry: JsonObject, keys: readonly string[]) => {
  for (const key of keys) {
    const text = trimName(entry[key]);
    if (text) return text;
  }
  return '';
};

const isMediaType = (value: string): value is MediaType => value === 'image' || value === 'video' || value === 'audio';

function assetRef(entry: unknown, list: (typeof REF_LISTS)[number], projectPath: string): ShotAssetRef | null {
  const base = {
    kind: list.kind,
    label: list.label,
    referenceSubtype: '',
    displayToken: '',
    voiceRoleName: '',
    voiceSource: '',
    sceneRoleName: '',
  };
  const wardrobe = { wardrobeBaseRoleName: '', wardrobeFromSc: '', wardrobeToSc: '' };
  if (!isJsonObject(entry)) {
    const name = trimName(entry);
    return name ? { ...base, ...wardrobe, name, paths: [], mediaType: 'image' } : null;
  }
  const rawPath = first(entry, SHOT_ENTRY_PATH_KEYS);
  const accepted = rawPath && recordPath(projectPath, rawPath) ? rawPath : '';
  const name = first(entry, SHOT_ENTRY_NAME_KEYS) || (rawPath ? fileNameOf(rawPath) : '');
  if (!name && !rawPath) return null;
  const ownKind = trimName(entry.kind);
  const givenMedia = (trimName(entry.media_type) || trimName(entry.reference_media_type)).toLowerCase();
  return {
    kind: ownKind === 'character' || ownKind === 'scene' || ownKind === 'prop' ? ownKind : list.kind,
    label: trimName(entry.kind_cn) || trimName(entry.label) || list.label,
    name,
    paths: accepted ? [accepted] : [],
    mediaType: isMediaType(givenMedia) ? givenMedia : rawPath ? mediaTypeOfPath(rawPath) : 'image',
    referenceSubtype: first(entry, ['reference_subtype', 'referenceSubtype']),
    displayToken: first(entry, ['display_token', 'image_token', 'reference_token']),
    ...(typeof entry.requires_asset === 'boolean' ? { requiresAsset: entry.requires_asset } : {}),
    voiceRoleName: first(entry, ['voice_role_name', 'voiceRoleName']),
    voiceSource: first(entry, ['voice_source', 'voiceSource']),
    sceneRoleName: first(entry, ['scene_role_name', 'sceneRoleName']),
    wardrobeBaseRoleName: first(entry, ['wardrobe_base_role_name', 'wardrobeBaseRoleName']),
    wardrobeFromSc: first(entry, ['wardrobe_from_sc', 'wardrobeFromSc']),
    wardrobeToSc: first(entry, ['wardrobe_to_sc', 'wardrobeToSc']),
  };
}

/** The asset references a shot names, list by list; entries without a name and a path are dropped. */
export function shotAssetRefs(shot: JsonObject, projectPath: string): ShotAssetRef[] {
  const refs: ShotAssetRef[] = [];
  for (const list of REF_LISTS) {
    for (const key of list.keys) {
      const value = shot[key];
      if (value === undefined || value === null) continue;
      for (const entry of Array.isArray(value) ? value : [value]) {
        const ref = assetRef(entry, list, projectPath);
        if (ref) refs.push(ref);
      }
    }
  }
  return refs;
}

const STORYBOARD_FILE = /^voice_scenes_out_part(\d+)\.json$/i;

/** The episode of a storyboard file name ("…part<N>.json"), 0 when it is none. */
export const storyboardEpisode = (fileName: string) => Number(STORYBOARD_FILE.exec(fileNameOf(fileName))?.[1] ?? 0);

const parseJson = (text: string): unknown => {
  try {
    return JSON.parse(text);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: a storyboard or wardrobe text that is not JSON gives the cards no shots or ranges
    return undefined;
  }
};

/** The shot objects of a storyboard: every chapter's in order, then the top-level `scenes`. */
function shotObjects(storyboard: unknown): JsonObject[] {
  if (!isJsonObject(storyboard)) return [];
  const chapters = Array.isArray(storyboard.chapters) ? storyboard.chapters.filter(isJsonObject) : [];
  const lists = [...chapters.map((chapter) => chapter.scenes), storyboard.scenes];
  return lists.flatMap((list) => (Array.isArray(list) ? list.filter(isJsonObject) : []));
}

const positive = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

/** Shot id → stored clip path. */
export type ClipIndex = Readonly<Record<string, string>>;

/** A shot's clip as the index names it: a path the project may use, else none. */
export const clipOf = (clipIndex: ClipIndex, sceneId: string, projectPath: string): string => {
  const stored = trimName(clipIndex[sceneId]);
  return stored && recordPath(projectPath, stored) ? stored : '';
};

/** The shots of a storyboard file for the video clips section; paths outside the project are dropped. */
export function readGroupShots(fileName: string, text: string, clipIndex: ClipIndex, projectPath: string): GroupShot[] {
  const partNum = storyboardEpisode(fileName);
  return shotObjects(parseJson(text)).map((shot) => {
    const sceneId = normaliseShotId(trimName(shot.scene_number) || trimName(shot.scene_id), partNum);
    const assetRefs = shotAssetRefs(shot, projectPath);
    return {
      partNum,
      sceneId,
      title: trimName(shot.scene_title) || sceneId,
      duration: positive(shot.duration),
      sceneDescription: trimName(shot.scene_description),
      videoDescription: trimName(shot.video_description),
      envDesc: trimName(shot.env_desc),
      soundEffects: trimName(shot.sound_effects),
      narratorInstructions: trimName(shot.narrator_instructions),
      voiceType: trimName(shot.voice_type),
      emotion: trimName(shot.emotion),
      voiceContentTranslate: trimName(shot.voice_content_translate),
      voiceContent: trimName(shot.voice_content),
      assetRefs,
      assets: assetRefs.map((ref) => ref.name),
      videoPath: clipOf(clipIndex, sceneId, projectPath),
      rawPayload: structuredClone(shot),
    };
  });
}

// ---- wardrobe names and ranges ----------------------------------------------------------------

/** A wardrobe outfit of a role over a range of shots of one episode. */
export interface WardrobeSpan {
  roleName: string;
  /** "EP<NN>_SC<mm>". */
  fromSc: string;
  toSc: string;
  partNum: number;
}

const END = String.raw`(EP\d+_SC\d+|SC\d+|\d+)`;
const WARDROBE_NAME = new RegExp(String.raw`^(.+?)_${END}_${END}$`, 'i');

const endShot = (end: string) => Number(/(\d+)$/.exec(end)?.[1] ?? 0);

/** A wardrobe name "<role>_<from>_<to>" read, when one end at least carries the episode; else null. */
export function parseWardrobeName(name: unknown): WardrobeSpan | null {
  const match = WARDROBE_NAME.exec(trimName(name));
  if (!match) return null;
  const [, role, from, to] = match;
  const episode = parseShotId(from)?.episode ?? parseShotId(to)?.episode;
  if (episode === undefined || !role.trim()) return null;
  const full = (end: string) => {
    const id = parseShotId(end);
    return id ? makeShotId(id.episode, id.shot) : makeShotId(episode, endShot(end));
  };
  return { roleName: role.trim(), fromSc: full(from), toSc: full(to), partNum: episode };
}

/** The role a name stands for: a wardrobe name's role, else the name. */
export const roleOfName = (name: unknown) => parseWardrobeName(name)?.roleName ?? trimName(name);

/** The wardrobe name of a span, "<role>_<from>_<to>". */
export const wardrobeSpanName = (span: WardrobeSpan) => `${span.roleName}_${span.fromSc}_${span.toSc}`;

const WARDROBE_FILE = /^wardrobe_part(\d+)\.json$/i;

/** The outfits of a wardrobe file "wardrobe_part<NN>.json"; entries missing a name or an end are dropped. */
export function readWardrobeSpans(fileName: string, text: string): WardrobeSpan[] {
  const match = WARDROBE_FILE.exec(fileNameOf(fileName));
  if (!match) return [];
  const partNum = Number(match[1]);
  const document = parseJson(text);
  const list = isJsonObject(document) && Array.isArray(document.character_wardrobe) ? document.character_wardrobe : [];
  return list.filter(isJsonObject).flatMap((entry) => {
    const roleName = trimName(entry.name);
    const from = trimName(entry.from_sc) || trimName(entry.fromSc);
    const to = trimName(entry.to_sc) || trimName(entry.toSc);
    if (!roleName || !from || !to) return [];
    return [{ roleName, fromSc: normaliseWardrobeEnd(from, partNum), toSc: normaliseWardrobeEnd(to, partNum), partNum }];
  });
}

/** Whether a span covers a shot: all three ids of one episode, the shot between the ends (either order). */
export function spanCoversShot(span: Pick<WardrobeSpan, 'fromSc' | 'toSc'>, shotId: string): boolean {
  const [shot, a, b] = [parseShotId(shotId), parseShotId(span.fromSc), parseShotId(span.toSc)];
  if (!shot || !a || !b || a.episode !== shot.episode || b.episode !== shot.episode) return false;
  return shot.shot >= Math.min(a.shot, b.shot) && shot.shot <= Math.max(a.shot, b.shot);
}

/** Whether a shot reference stands for a wardrobe: its subtype, its name or its path says so. */
export const isWardrobeRef = (ref: Pick<ShotAssetRef, 'referenceSubtype' | 'name' | 'paths'>) =>
  ref.referenceSubtype.startsWith('换装') || parseWardrobeName(ref.name) !== null || ref.paths.some(isInWardrobeFolder);

// ---- clip paths -------------------------------------------------------------------------------

const CLIP_DIR = 'output/videos';

/**
 * Where a shot's clip may be, best first: a stored path inside the project as it is; else the
 * stored path moved under "output/videos", the stored relative path (under "output/videos" when
 * it has no folder) and "output/videos/<shot id>.mp4". Stored paths leading out of the project are
 * not used.
 */
export function clipPathCandidates(projectPath: string, sceneId: string, stored: unknown): string[] {
  const raw = trimName(stored);
  const accepted = raw ? recordPath(projectPath, raw) : null;
  const fallback = `${CLIP_DIR}/${sceneId}.mp4`;
  if (accepted?.kind === 'url') return [accepted.url, fallback];
  if (!accepted) return [fallback];
  const normal = raw.replace(/\\/g, '/');
  if (/^(\/|[A-Za-z]:\/)/.test(normal)) return [normal];
  const relative = accepted.relative;
  const parts = relative.split('/');
  const at = parts.findIndex((part, i) => i < parts.length - 1 && ((part === 'output' && parts[i + 1] === 'videos') || part === 'videos'));
  const moved = at < 0 ? '' : `${CLIP_DIR}/${parts.slice(parts[at] === 'output' ? at + 2 : at + 1).join('/')}`;
  const plain = relative.includes('/') ? relative : `${CLIP_DIR}/${relative}`;
  return [...new Set([moved, plain, fallback].filter(Boolean))];
}
