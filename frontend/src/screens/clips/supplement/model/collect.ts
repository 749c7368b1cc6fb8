import type { DisplayFallback } from '../../../../services/projects';
import { isJsonObject, type JsonObject } from '../../../../lib/aiJson';
import { trimName } from '../../../../lib/names';
import { recordPath } from '../../../../lib/recordPaths';
import {
  parseWardrobeName,
  roleOfName,
  SHOT_ENTRY_NAME_KEYS,
  SHOT_ENTRY_PATH_KEYS,
  spanCoversShot,
  type AssetFileIndex,
  type WardrobeSpan,
} from '../../../groups';
import {
  VOICE_FILE,
  VOICE_FROM_REFERENCE_VIDEO,
  baseNameOf,
  characterHanddraw,
  characterMainImage,
  characterTurnaround,
  characterVideo,
  characterVoice,
  supplementReference,
  sceneOrPropImage,
  shortShotId,
  supplementMediaType,
  wardrobeImage,
  type SupplementKind,
  type SupplementReference,
} from './references';

// The automatic references of a selection of shots: each shot's characters, narrator, scenes,
// props and own references, found in the project's asset files and merged across shots.

/** A selected shot: its id and its object as the storyboard stores it. */
export interface SupplementShotInput {
  sceneId: string;
  data: JsonObject;
}

export interface SupplementReferenceContext {
  projectPath: string;
  index: AssetFileIndex;
  /** Role (and its lower case) → voice source. */
  voiceSources: Readonly<Record<string, string>>;
  wardrobeSpans: readonly WardrobeSpan[];
  /** "main_only" when the project uses main images only. */
  referenceImageMode: string;
  /** Files and folders the load could not read ("<path>: <error>"); no revision is sent while there are any. */
  unreadable?: readonly string[];
  /** The same files and folders as the screen names them: each shown as empty, one line apiece. */
  displayFallbacks?: readonly DisplayFallback[];
}

/** One entry of a shot's lists, read through its aliases. */
export interface ShotEntry {
  name: string;
  path: string;
  kind: string;
  kindCn: string;
  mediaType: string;
  referenceSubtype: string;
  requiresAsset: boolean | null;
  voiceRoleName: string;
  voiceSource: string;
  sceneRoleName: string;
  wardrobeBaseRoleName: string;
  wardrobeFromSc: string;
  wardrobeToSc: string;
}

const first = (entry: JsonObject, keys: readonly string[]) => keys.map((key) => trimName(entry[key])).find(Boolean) ?? '';

/**
 * An entry read: a text is a name (or, in a reference list, a path); an object's path is used only
 * when it lies inside the project or is a web address.
 */
export function readShotEntry(value: unknown, projectPath: string, textIsPath = false): ShotEntry | null {
  const blank: ShotEntry = {
    name: '',
    path: '',
    kind: '',
    kindCn: '',
    mediaType: '',
    referenceSubtype: '',
    requiresAsset: null,
    voiceRoleName: '',
    voiceSource: '',
    sceneRoleName: '',
    wardrobeBaseRoleName: '',
    wardrobeFromSc: '',
    wardrobeToSc: '',
  };
  const usable = (raw: string) => {
    const accepted = recordPath(projectPath, raw);
    return accepted ? (accepted.kind === 'url' ? accepted.url : accepted.relative) : '';
  };
  if (typeof value === 'string') {
    if (!textIsPath) return trimName(value) ? { ...blank, name: trimName(value) } : null;
    const path = usable(value);
    return path ? { ...blank, path, name: baseNameOf(path) } : null;
  }
  if (!isJsonObject(value)) return null;
  const rawPath = first(value, SHOT_ENTRY_PATH_KEYS);
  const path = rawPath ? usable(rawPath) : '';
  if (rawPath && !path && !first(value, SHOT_ENTRY_NAME_KEYS)) return null;
  return {
    name: first(value, SHOT_ENTRY_NAME_KEYS) || (path ? baseNameOf(path) : ''),
    path,
    kind: first(value, ['kind', 'asset_type']),
    kindCn: first(value, ['kind_cn', 'label']),
    mediaType: first(value, ['media_type', 'reference_media_type']),
    referenceSubtype: trimName(value.reference_subtype),
    requiresAsset: typeof value.requires_asset === 'boolean' ? value.requires_asset : null,
    voiceRoleName: trimName(value.voice_role_name),
    voiceSource: trimName(value.voice_source),
    sceneRoleName: trimName(value.scene_role_name),
    wardrobeBaseRoleName: trimName(value.wardrobe_base_role_name),
    wardrobeFromSc: trimName(value.wardrobe_from_sc),
    wardrobeToSc: trimName(value.wardrobe_to_sc),
  };
}

/** The entries of the first present list of `keys`. */
export function shotEntries(shot: JsonObject, keys: readonly string[], projectPath: string, textIsPath = false): ShotEntry[] {
  return keys.flatMap((key) => {
    const list = shot[key];
    const items = Array.isArray(list) ? list : list === undefined || list === null || list === '' ? [] : [list];
    return items.map((item) => readShotEntry(item, projectPath, textIsPath)).filter((entry): entry is ShotEntry => entry !== null);
  });
}

export const CHARACTER_KEYS = ['characters', 'character'];
export const SCENE_KEYS = ['sets', 'set', 'scenes', 'scene'];
export const PROP_KEYS = ['props', 'prop'];
export const REFERENCE_KEYS = ['reference_images', 'referenceImages', 'references', 'assets'];

/** The role an entry of a character stands for. */
export function roleOfEntry(entry: ShotEntry): string {
  if (entry.sceneRoleName) return entry.sceneRoleName;
  return (
    entry.wardrobeBaseRoleName || entry.voiceRoleName || roleOfName(entry.name) || entry.name || (entry.path ? baseNameOf(entry.path) : '')
  );
}

const segments = (path: string) => path.replace(/\\/g, '/').toLowerCase().split('/').slice(0, -1);
const isWardrobeEntry = (entry: ShotEntry) =>
  entry.referenceSubtype.startsWith('换装') ||
  parseWardrobeName(entry.name) !== null ||
  (entry.path !== '' && segments(entry.path).includes('wardrobe'));

/** The subtype a character image's path implies. */
export function subtypeOfPath(path: string): string {
  const parts = segments(path);
  if (parts.includes('wardrobe')) return parts.includes('handdraw') ? '换装手绘图' : '换装三视图';
  if (parts.includes('multi-view')) return '角色三视图';
  if (parts.includes('handdraw')) return '角色手绘图';
  return '角色主图';
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const voiceSourceOf = (ctx: SupplementReferenceContext, role: string) =>
  ctx.voiceSources[role] ?? ctx.voiceSources[role.toLowerCase()] ?? '';

interface Picture {
  path: string;
  subtype: string;
  span?: WardrobeSpan | null;
}

function makeItem(
  prefix: string,
  sceneId: string,
  fields: Partial<SupplementReference> & Pick<SupplementReference, 'kind' | 'name' | 'path'>,
): SupplementReference {
  const item = supplementReference({ source: 'scene_reference', sceneId, linkedSceneIds: [sceneId], ...fields });
  item.refId = `${prefix}|${sceneId}|${item.mediaType}|${item.kind}|${item.name}|${item.path}`;
  item.label = `${item.kindCn} · ${item.name} · ${shortShotId(sceneId)}`;
  return item;
}

/** The picture (image, or reference video) of one character of a shot, and its audio item. */
export function characterItemsOfShot(shot: SupplementShotInput, role: string, ctx: SupplementReferenceContext): SupplementReference[] {
  const { index } = ctx;
  const entries = shotEntries(shot.data, CHARACTER_KEYS, ctx.projectPath).filter((entry) => same(roleOfEntry(entry), role));
  const entry = entries.find(isWardrobeEntry) ?? entries[0] ?? null;
  const voice = voiceSourceOf(ctx, role);
  const wardrobe = entry !== null && isWardrobeEntry(entry);
  const entrySpan = entry ? parseWardrobeName(entry.name) : null;
  let picture: Picture | null = null;
  let withAudio = true;

  if (wardrobe && entry) {
    const path = entry.path || (entrySpan ? (wardrobeImage(index, entrySpan)?.path ?? '') : '');
    if (path && (entry.referenceSubtype.includes('三视图') || !segments(path).includes('handdraw'))) {
      picture = { path, subtype: '换装三视图', span: entrySpan };
    }
  }
  const roleSpan = parseWardrobeName(role);
  const nameSpan = roleSpan ?? entrySpan;
  const nameImage = nameSpan ? wardrobeImage(index, nameSpan) : null;
  if (!picture && nameSpan && nameImage) picture = { ...nameImage, span: nameSpan };
  if (!picture && wardrobe && entry?.path)
    picture = { path: entry.path, subtype: entry.referenceSubtype || subtypeOfPath(entry.path), span: entrySpan };
  if (!picture) {
    const span = ctx.wardrobeSpans.find((s) => same(s.roleName, role) && spanCoversShot(s, shot.sceneId));
    const found = span ? wardrobeImage(index, span) : null;
    if (found && span) picture = { ...found, span };
  }
  if (!picture && voice === VOICE_FROM_REFERENCE_VIDEO) {
    const video = characterVideo(index, role);
    if (video) {
      picture = { path: video, subtype: '角色参考视频' };
      withAudio = false;
    }
  }
  if (!picture) {
    const main = characterMainImage(index, role);
    const turnaround = ctx.referenceImageMode === 'main_only' ? '' : characterTurnaround(index, role);
    const hand = characterHanddraw(index, role);
    if (ctx.referenceImageMode === 'main_only' && main) picture = { path: main, subtype: '角色主图' };
    else if (turnaround) picture = { path: turnaround, subtype: '角色三视图' };
    else if (main) picture = { path: main, subtype: '角色主图' };
    else if (hand) picture = { path: hand, subtype: '角色手绘图' };
    else if (entry?.path) picture = { path: entry.path, subtype: entry.referenceSubtype || subtypeOfPath(entry.path) };
  }
  const items: SupplementReference[] = [];
  if (picture) {
    const span = picture.span ?? null;
    items.push(
      makeItem('scene-auto', shot.sceneId, {
        kind: 'character',
        name: span ? `${span.roleName}_${span.fromSc}_${span.toSc}` : role,
        path: picture.path,
        referenceSubtype: picture.subtype,
        requiresAsset: true,
        voiceRoleName: role,
        voiceSource: voice,
        wardrobeBaseRoleName: span?.roleName ?? '',
        wardrobeFromSc: span?.fromSc ?? '',
        wardrobeToSc: span?.toSc ?? '',
      }),
    );
  }
  const voicePath = withAudio ? characterVoice(index, role) : '';
  if (voicePath) items.push(audioItem(shot.sceneId, role, voicePath, voice));
  return items;
}

const audioItem = (sceneId: string, role: string, path: string, voice: string) =>
  makeItem('scene-auto', sceneId, { kind: 'character', name: role, path, mediaType: 'audio', voiceRoleName: role, voiceSource: voice });

/** The roles of a shot's characters, unique, in entry order. */
export function charactersOfShot(shot: SupplementShotInput, projectPath: string): string[] {
  const roles = shotEntries(shot.data, CHARACTER_KEYS, projectPath).map(roleOfEntry).filter(Boolean);
  return roles.filter((role, i) => roles.findIndex((other) => same(other, role)) === i);
}

/** The narrator of a shot: none for voice type "none"/"无"; else the first named role of its instructions. */
export function narratorOfShot(shot: JsonObject): string {
  const voiceType = trimName(shot.voice_type).toLowerCase();
  if (voiceType === 'none' || voiceType === '无') return '';
  const tokens = trimName(shot.narrator_instructions)
    .split(/[、,，;；/\r\n]+/)
    .map((token) => token.trim());
  return tokens.find((token) => token && !['无', '旁白', 'narrator'].includes(token.toLowerCase())) ?? '';
}

const KINDS: readonly SupplementKind[] = ['character', 'scene', 'prop', 'other'];
const kindOfEntry = (entry: ShotEntry): SupplementKind => KINDS.find((kind) => kind === entry.kind.toLowerCase()) ?? 'other';

/** The key duplicates are merged by. */
const mergeKey = (item: SupplementReference) => `${item.mediaType}|${item.kind}|${item.name}|${item.path}`;

/** The automatic references of the selected shots, duplicates merged and linked to all their shots. */
export function collectSceneReferences(shots: readonly SupplementShotInput[], ctx: SupplementReferenceContext): SupplementReference[] {
  const all: SupplementReference[] = [];
  for (const shot of shots) {
    const roles = charactersOfShot(shot, ctx.projectPath);
    for (const role of roles) all.push(...characterItemsOfShot(shot, role, ctx).filter((item) => item.mediaType !== 'audio'));
    const narrator = narratorOfShot(shot.data);
    if (narrator) {
      const voice = voiceSourceOf(ctx, narrator);
      const path = characterVoice(ctx.index, narrator);
      if (path && (voice === VOICE_FROM_REFERENCE_VIDEO || voice === VOICE_FILE || voice === ''))
        all.push(audioItem(shot.sceneId, narrator, path, voice));
    }
    for (const [keys, kind] of [
      [SCENE_KEYS, 'scene'],
      [PROP_KEYS, 'prop'],
    ] as const) {
      for (const entry of shotEntries(shot.data, keys, ctx.projectPath)) {
        const path = entry.path || sceneOrPropImage(ctx.index, kind, entry.name);
        if (!path || !entry.name) continue;
        all.push(makeItem('scene-auto', shot.sceneId, { kind, name: entry.name, path, requiresAsset: entry.requiresAsset ?? false }));
      }
    }
    const own = shotEntries(shot.data, REFERENCE_KEYS, ctx.projectPath, true);
    for (const entry of own) {
      if (!entry.path) continue;
      const kind = kindOfEntry(entry);
      const mediaType = supplementMediaType(entry.mediaType, entry.path);
      const item = makeItem('scene', shot.sceneId, {
        kind,
        name: entry.name || baseNameOf(entry.path),
        path: entry.path,
        mediaType,
        referenceSubtype: entry.referenceSubtype,
        requiresAsset: entry.requiresAsset ?? (kind === 'character' && mediaType !== 'audio'),
        voiceRoleName: entry.voiceRoleName,
        voiceSource: entry.voiceSource,
      });
      if (kind === 'character') {
        const role = entry.voiceRoleName || roleOfEntry(entry);
        const allowed = mediaType === 'audio' ? narrator !== '' && same(role, narrator) : roles.some((r) => same(r, role));
        if (!allowed) continue;
      }
      all.push(item);
    }
  }
  const merged = new Map<string, SupplementReference>();
  for (const item of all) {
    const key = mergeKey(item);
    const seen = merged.get(key);
    if (!seen) merged.set(key, { ...item, linkedSceneIds: [...item.linkedSceneIds] });
    else seen.linkedSceneIds = [...new Set([...seen.linkedSceneIds, ...item.linkedSceneIds])].sort();
  }
  return [...merged.values()].map((item) => ({
    ...item,
    selected: true,
    label: `${item.kindCn} · ${item.name} · ${item.linkedSceneIds.map(shortShotId).join(' ')}`,
  }));
}

const normalName = (name: string) => name.trim().toLowerCase();
const isAutomaticCharacter = (item: SupplementReference) => item.kind === 'character' && item.refId.startsWith('scene-auto|');
const roleOfItem = (item: SupplementReference) => item.voiceRoleName || item.wardrobeBaseRoleName || roleOfName(item.name);

/**
 * The saved list of a selection brought up to its shots: automatic character items of roles the
 * shots no longer name dropped (audio: unless the narrator's), then the automatic character audio
 * items not yet present appended.
 */
export function mergeSavedReferences(
  saved: readonly SupplementReference[],
  automatic: readonly SupplementReference[],
  shots: readonly SupplementShotInput[],
  projectPath: string,
): SupplementReference[] {
  const roles = shots.flatMap((shot) => charactersOfShot(shot, projectPath));
  const narrators = shots.map((shot) => narratorOfShot(shot.data)).filter(Boolean);
  const kept = saved.filter((item) => {
    if (!isAutomaticCharacter(item)) return true;
    const role = roleOfItem(item);
    return (item.mediaType === 'audio' ? narrators : roles).some((r) => same(r, role));
  });
  const key = (item: SupplementReference) => `${item.mediaType}|${item.kind}|${normalName(item.name)}|${item.path}`;
  const present = new Set(kept.map(key));
  const added = automatic.filter((item) => item.kind === 'character' && item.mediaType === 'audio' && !present.has(key(item)));
  return [...kept, ...added];
}
