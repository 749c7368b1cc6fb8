import { isJsonObject, type JsonObject } from '../../../../lib/aiJson';
import { fileSafeName, trimName } from '../../../../lib/names';
import { recordPath } from '../../../../lib/recordPaths';
import { episodeTag } from '../../../../lib/shotIds';
import type { TextLanguage } from '../../../assets';
import { clipsText } from '../../model/language';
import { fileNameOf, nameCandidates, stemOf, wardrobeSpanName, type AssetFileIndex, type WardrobeSpan } from '../../../groups';

// The reference files of a clip revision: how they are named and labelled, found in the project's
// asset files, gathered from the selected shots, stored, and merged with a saved list.

export type SupplementMedia = 'image' | 'video' | 'audio';
export type SupplementKind = 'character' | 'scene' | 'prop' | 'other';
export type SupplementSource = 'scene_reference' | 'uploaded' | 'project_reference';

export interface SupplementReference {
  refId: string;
  label: string;
  path: string;
  source: SupplementSource;
  sceneId: string;
  linkedSceneIds: string[];
  kind: SupplementKind;
  kindCn: string;
  name: string;
  referenceSubtype: string;
  mediaType: SupplementMedia;
  thumbPath: string;
  requiresAsset: boolean;
  assetCached: boolean;
  selected: boolean;
  promptAlias: string;
  imageToken: string;
  voiceRoleName: string;
  voiceSource: string;
  wardrobeBaseRoleName: string;
  wardrobeFromSc: string;
  wardrobeToSc: string;
}

export const VOICE_FROM_REFERENCE_VIDEO = '参考视频音色';
export const VOICE_FILE = '音色文件';

const IMAGE_EXT = ['png', 'jpg', 'jpeg', 'webp'];
const VIDEO_EXT = ['mp4', 'mov', 'm4v', 'avi', 'mkv', 'webm'];
const AUDIO_EXT = ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg'];
const EXTENSIONS: Record<SupplementMedia, string[]> = { image: IMAGE_EXT, video: VIDEO_EXT, audio: AUDIO_EXT };

const extensionOf = (path: string) => /\.([^./\\]+)$/.exec(fileNameOf(path.replace(/[?#].*$/, '')))?.[1]?.toLowerCase() ?? '';

/** The media type given, else the one of the path's extension (anything unknown is an image). */
export function supplementMediaType(given: unknown, path: string): SupplementMedia {
  const text = trimName(given).toLowerCase();
  if (text === 'image' || text === 'video' || text === 'audio') return text;
  const extension = extensionOf(path);
  if (VIDEO_EXT.includes(extension)) return 'video';
  if (AUDIO_EXT.includes(extension)) return 'audio';
  return 'image';
}

const MEDIA_SUFFIX = /(?:[\s_.-]+(?:png|jpe?g|webp|mp4|mov|m4v|avi|mkv|webm|mp3|wav|m4a|aac|flac|ogg))+$/i;
const LEADING_WORD = /^(?:scenes?|sets?|props?)[\s_.-]+/i;

/** A file's base name: no extension, no trailing media suffixes, no leading scene/set/prop word. */
export function baseNameOf(path: string): string {
  const stem = stemOf(path).replace(MEDIA_SUFFIX, '');
  return stem.replace(LEADING_WORD, '') || stem;
}

// ---- labels ------------------------------------------------------------------------------------

const MEDIA_CN: Record<SupplementMedia, string> = { image: '图片', video: '视频', audio: '音频' };
/** The media word of a type in the interface language ("图片" / "Image"). */
export const mediaWord = (media: SupplementMedia, language: TextLanguage) => clipsText(language, `supplement.references.media.${media}`);

/** The Chinese category label of an item. */
export function kindLabelCn(item: Pick<SupplementReference, 'source' | 'kind' | 'mediaType' | 'referenceSubtype'>): string {
  if (item.source === 'uploaded') return MEDIA_CN[item.mediaType];
  const subtype = item.referenceSubtype.trim();
  if (item.kind === 'character') {
    if (item.mediaType === 'audio') return '角色音频';
    if (item.mediaType === 'video' || subtype === '角色参考视频') return '角色参考视频';
    if (subtype.startsWith('换装')) return '角色换装';
    if (subtype.startsWith('角色三视图')) return '角色三视图';
    if (subtype.startsWith('角色手绘')) return '角色手绘图';
    return '角色';
  }
  if (item.kind === 'scene') return '场景';
  if (item.kind === 'prop') return '道具';
  return MEDIA_CN[item.mediaType];
}

// The Chinese category labels with an English display form, by their text key.
const LABEL_KEYS: Record<string, string> = {
  角色三视图: 'turnaround',
  换装三视图: 'wardrobeTurnaround',
  换装图片: 'wardrobeImage',
  角色换装: 'wardrobe',
  角色参考视频: 'referenceVideo',
  角色音频: 'audio',
  角色: 'character',
  场景: 'scene',
  道具: 'prop',
};

/** A category label in the interface language; labels without an English form stay as they are. */
/**
 * A reference item with every field it does not name at its default: selected, no aliases, no
 * voice or wardrobe; the picture itself as the thumbnail of an image; audio never in the
 * whitelist area; the category label from the item unless given.
 */
export function supplementReference(
  fields: Pick<SupplementReference, 'path' | 'source' | 'kind' | 'name'> & Partial<SupplementReference>,
): SupplementReference {
  const mediaType = fields.mediaType ?? supplementMediaType('', fields.path);
  const item: SupplementReference = {
    refId: '',
    label: '',
    sceneId: '',
    linkedSceneIds: [],
    kindCn: '',
    referenceSubtype: '',
    thumbPath: mediaType === 'image' ? fields.path : '',
    requiresAsset: false,
    assetCached: false,
    selected: true,
    promptAlias: '',
    imageToken: '',
    voiceRoleName: '',
    voiceSource: '',
    wardrobeBaseRoleName: '',
    wardrobeFromSc: '',
    wardrobeToSc: '',
    ...fields,
    mediaType,
  };
  if (item.mediaType === 'audio') item.requiresAsset = false;
  item.kindCn = item.kindCn || kindLabelCn(item);
  return item;
}

export function kindLabelIn(label: string, language: TextLanguage): string {
  const key = LABEL_KEYS[label.trim()];
  return key ? clipsText(language, `supplement.references.kind.${key}`) : label;
}

/**
 * An item's label as shown: the label is stored with the Chinese category in front ("角色三视图 ·
 * 林晚 · SC01"); that category is shown in the interface language as `kindLabelIn` gives it.
 */
export function shownReferenceLabel(item: Pick<SupplementReference, 'label' | 'kindCn'>, language: TextLanguage): string {
  const category = item.kindCn.trim();
  const prefix = `${category} · `;
  if (!category || !item.label.startsWith(prefix)) return item.label;
  return `${kindLabelIn(category, language)} · ${item.label.slice(prefix.length)}`;
}

/** "SC01" of "EP01_SC01"; other ids unchanged. */
export const shortShotId = (id: string) => /_?(SC\d+)$/i.exec(id)?.[1]?.toUpperCase() ?? id;

// ---- the serialised form -----------------------------------------------------------------------

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');
const bool = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback);
const KINDS: readonly SupplementKind[] = ['character', 'scene', 'prop', 'other'];
const SOURCES: readonly SupplementSource[] = ['scene_reference', 'uploaded', 'project_reference'];

/** The project-relative form of a path inside the project; other paths unchanged. */
function relativeToProject(projectPath: string, path: string): string {
  const accepted = recordPath(projectPath, path);
  return accepted?.kind === 'local' ? accepted.relative : path;
}

/** The stored form of an item: snake_case, paths (and the id's) project-relative. */
export function serialiseReference(item: SupplementReference, projectPath: string): JsonObject {
  const dir = projectPath.replace(/\\/g, '/').replace(/\/+$/, '');
  const refId = dir ? item.refId.replace(/\\/g, '/').split(`${dir}/`).join('') : item.refId;
  return {
    ref_id: refId,
    label: item.label,
    path: relativeToProject(projectPath, item.path),
    source: item.source,
    scene_id: item.sceneId,
    kind: item.kind,
    kind_cn: item.kindCn,
    name: item.name,
    reference_subtype: item.referenceSubtype,
    media_type: item.mediaType,
    reference_media_type: item.mediaType,
    thumb_path: item.thumbPath ? relativeToProject(projectPath, item.thumbPath) : '',
    requires_asset: item.requiresAsset,
    asset_cached: item.assetCached,
    linked_scene_ids: [...item.linkedSceneIds],
    selected: item.selected,
    prompt_alias: item.promptAlias,
    image_token: item.imageToken,
    voice_role_name: item.voiceRoleName,
    voice_source: item.voiceSource,
    wardrobe_base_role_name: item.wardrobeBaseRoleName,
    wardrobe_from_sc: item.wardrobeFromSc,
    wardrobe_to_sc: item.wardrobeToSc,
  };
}

/**
 * A stored item read back, null when its path may not be used (outside the project and not a web
 * address). Missing keys take their defaults: source "project_reference", selected; audio is never
 * in the whitelist area nor cached there.
 */
export function readReference(value: unknown, projectPath: string): SupplementReference | null {
  if (!isJsonObject(value)) return null;
  const accepted = recordPath(projectPath, value.path);
  if (!accepted) return null;
  const path = accepted.kind === 'url' ? accepted.url : accepted.relative;
  const mediaType = supplementMediaType(value.media_type ?? value.reference_media_type, path);
  const kind = KINDS.find((k) => k === text(value.kind)) ?? 'other';
  const source = SOURCES.find((s) => s === text(value.source)) ?? 'project_reference';
  const thumb = recordPath(projectPath, value.thumb_path);
  const audio = mediaType === 'audio';
  const linked = Array.isArray(value.linked_scene_ids) ? value.linked_scene_ids.map(text).filter(Boolean) : [];
  const item: SupplementReference = {
    refId: text(value.ref_id) || `saved|${mediaType}|${kind}|${text(value.name)}|${path}`,
    label: text(value.label),
    path,
    source,
    sceneId: text(value.scene_id),
    linkedSceneIds: [...new Set(linked)].sort(),
    kind,
    kindCn: text(value.kind_cn),
    name: text(value.name) || baseNameOf(path),
    referenceSubtype: text(value.reference_subtype),
    mediaType,
    thumbPath: thumb ? (thumb.kind === 'url' ? thumb.url : thumb.relative) : mediaType === 'image' ? path : '',
    requiresAsset: !audio && bool(value.requires_asset, false),
    assetCached: !audio && bool(value.asset_cached, false),
    selected: bool(value.selected, true),
    promptAlias: text(value.prompt_alias),
    imageToken: text(value.image_token),
    voiceRoleName: text(value.voice_role_name),
    voiceSource: text(value.voice_source),
    wardrobeBaseRoleName: text(value.wardrobe_base_role_name),
    wardrobeFromSc: text(value.wardrobe_from_sc),
    wardrobeToSc: text(value.wardrobe_to_sc),
  };
  if (!item.kindCn) item.kindCn = kindLabelCn(item);
  if (!item.label) item.label = `${item.kindCn} · ${item.name}`;
  return item;
}

// ---- the asset lookup --------------------------------------------------------------------------

/** The first file of `folder` with an allowed extension whose stem is one of the names (each also as its safe name), ignoring case. */
export function lookupAsset(index: AssetFileIndex, folder: string, media: SupplementMedia, names: readonly string[]): string {
  const wanted = new Set(names.flatMap((name) => nameCandidates(name)).map((name) => name.toLowerCase()));
  const file = (index.filesByDir[folder] ?? []).find(
    (name) => EXTENSIONS[media].includes(extensionOf(name)) && wanted.has(stemOf(name).trim().toLowerCase()),
  );
  return file ? `${folder}/${file}` : '';
}

export const characterMainImage = (index: AssetFileIndex, name: string) => lookupAsset(index, 'assets/characters', 'image', [name]);
export const characterTurnaround = (index: AssetFileIndex, name: string) =>
  lookupAsset(index, 'assets/characters/multi-view', 'image', [
    `${name}_three_view`,
    `${name}_three_views`,
    `${name}_3view`,
    `${name}_三视图`,
    name,
  ]) || lookupAsset(index, 'assets/characters', 'image', [`${name}_three_view`]);
export const characterHanddraw = (index: AssetFileIndex, name: string) => lookupAsset(index, 'assets/characters/handdraw', 'image', [name]);
export const characterVideo = (index: AssetFileIndex, name: string) => lookupAsset(index, 'assets/characters/videos', 'video', [name]);
export const characterVoice = (index: AssetFileIndex, name: string) =>
  lookupAsset(index, 'assets/characters/voices', 'audio', [name, `${name}_from_ref_video`]);

/** A wardrobe image of a span: the plain episode folder first (a turnaround), else its hand drawing. */
export function wardrobeImage(index: AssetFileIndex, span: WardrobeSpan): { path: string; subtype: string } | null {
  const folder = `assets/wardrobe/${episodeTag(span.partNum)}`;
  const name = wardrobeSpanName(span);
  const plain = lookupAsset(index, folder, 'image', [name]);
  if (plain) return { path: plain, subtype: '换装三视图' };
  const hand = lookupAsset(index, `${folder}/handdraw`, 'image', [name]);
  return hand ? { path: hand, subtype: '换装手绘图' } : null;
}

/** A scene or prop image by the name: prefixed and plain, safe and raw. */
export function sceneOrPropImage(index: AssetFileIndex, kind: 'scene' | 'prop', name: string): string {
  const safe = fileSafeName(name);
  const names = [`${kind}_${safe}`, safe, `${kind}_${name}`, name];
  const folders = kind === 'scene' ? ['assets/scene'] : ['assets/prop', 'assets/props'];
  for (const folder of folders) {
    const found = lookupAsset(index, folder, 'image', names);
    if (found) return found;
  }
  return '';
}
