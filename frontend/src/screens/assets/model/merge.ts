import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { candidateStems, cleanName, fileSafeName, isSameName, nameIdentityKey, naturalChineseCompare, trimName } from '../../../lib/names';
import { extensionOf, isImagePath, stemOfPath } from './files';
import {
  compareShotIds,
  formatProjectJson,
  isSystemNarrator,
  looseName,
  looseNameKey,
  shotInRange,
  type AssetKind,
  type AssetRecord,
} from './records';
import { assetText, type TextLanguage } from './texts';
import { wardrobeCandidateStems, wardrobeFrom, wardrobeStem, wardrobeTo, storyboardSceneObjects } from './wardrobe';
import { orderVoiceMapping, type VoiceMapping } from './voiceMapping';

// Deleting and merging assets rewrites every project file that names them. These are the pure
// halves of those rewrites: each takes a parsed document and returns the changed document (a
// copy) or null when nothing changed, so the caller writes only files that really change.
//
// Documents are changed as JSON, never as text: only string values change, keys never do.
// Places that hold a reference (scene and prop keys, `characters` items, narrator fields,
// `roles`, wardrobe names) match whole names by identity; prose (descriptions, anchors, other
// texts) has each occurrence of the name replaced, except inside another asset's name: merging
// "刀" leaves "刀疤" alone, both as a whole value and inside a sentence.

export const mergeText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}): string =>
  assetText(language, `merge.${key}`, vars);

// ---- documents ------------------------------------------------------------------------------

/** A file's parsed content; undefined when it is not JSON (such files are never rewritten). */
export function parseDocument(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not an empty value: undefined tells "not JSON", and such a file is never rewritten
    return undefined;
  }
}

/** The new text of a file after `change`, or null when it is not JSON or did not change. */
export function rewriteDocumentText(text: string, change: (document: unknown) => unknown): string | null {
  const document = parseDocument(text);
  if (document === undefined) return null;
  const next = change(document);
  return next === null || next === undefined ? null : formatProjectJson(next);
}

const clone = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

/**
 * Every string value of a tree passed through `change` (keys untouched); `key` is the nearest
 * object key above the value. Returns a new tree and whether anything changed.
 */
function mapStrings(value: unknown, change: (text: string, key: string) => string, key = ''): { value: unknown; changed: boolean } {
  if (typeof value === 'string') {
    const next = change(value, key);
    return { value: next, changed: next !== value };
  }
  if (Array.isArray(value)) {
    let changed = false;
    const out = value.map((item) => {
      const r = mapStrings(item, change, key);
      changed ||= r.changed;
      return r.value;
    });
    return { value: changed ? out : value, changed };
  }
  if (isJsonObject(value)) {
    let changed = false;
    const out: JsonObject = {};
    for (const [k, v] of Object.entries(value)) {
      const r = mapStrings(v, change, k);
      changed ||= r.changed;
      out[k] = r.value;
    }
    return { value: changed ? out : value, changed };
  }
  return { value, changed: false };
}

// ---- occurrences ----------------------------------------------------------------------------

/** The names a replacement must leave alone: other assets' names, without A and B themselves. */
export function protectedNames(allNames: readonly unknown[], from: string, to: string): string[] {
  const skip = new Set([nameIdentityKey(from), nameIdentityKey(to)]);
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of allNames) {
    const name = trimName(raw);
    const key = nameIdentityKey(name);
    if (!key || skip.has(key) || seen.has(key)) continue;
    seen.add(key);
    out.push(name);
  }
  return out;
}

/**
 * Each occurrence of `from` in `text` replaced by `to`, except a whole text that is another
 * asset's name and occurrences inside another asset's name ("刀" in "刀疤"). Returns the text
 * and the count replaced.
 */
export function replaceOccurrences(
  text: string,
  from: string,
  to: string,
  others: readonly string[] = [],
): { text: string; count: number } {
  const needle = trimName(from);
  if (!needle || !text.includes(needle)) return { text, count: 0 };
  if (others.some((name) => isSameName(name, text))) return { text, count: 0 };
  // Spans covered by longer names that contain the needle stay as they are.
  const covered: [number, number][] = [];
  for (const name of others) {
    const other = trimName(name);
    if (other.length <= needle.length || !other.includes(needle)) continue;
    for (let at = text.indexOf(other); at >= 0; at = text.indexOf(other, at + 1)) covered.push([at, at + other.length]);
  }
  let out = '';
  let count = 0;
  let last = 0;
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length)) {
    if (covered.some(([start, end]) => at < end && at + needle.length > start)) continue;
    out += text.slice(last, at) + to;
    last = at + needle.length;
    count += 1;
  }
  return count === 0 ? { text, count } : { text: out + text.slice(last), count };
}

/** Every string value of a document with the occurrences replaced (scene lists, video groups, source shots). */
export function replaceInDocument(
  document: unknown,
  from: string,
  to: string,
  others: readonly string[] = [],
): { document: unknown; count: number } | null {
  if (!isJsonObject(document) && !Array.isArray(document)) return null;
  let count = 0;
  const r = mapStrings(document, (text) => {
    const replaced = replaceOccurrences(text, from, trimName(to), others);
    count += replaced.count;
    return replaced.text;
  });
  return r.changed ? { document: r.value, count } : null;
}

// ---- storyboards ----------------------------------------------------------------------------

export const SCENE_REFERENCE_KEYS = ['set', 'sets', 'scene', '场景'] as const;
export const PROP_REFERENCE_KEYS = ['props', 'prop', '道具'] as const;
export const referenceKeys = (kind: 'scene' | 'prop'): readonly string[] => (kind === 'scene' ? SCENE_REFERENCE_KEYS : PROP_REFERENCE_KEYS);

const STORYBOARD_PART_FILE = /^voice_scenes_out_part(\d+)\.json$/i;
export const STORYBOARD_FALLBACK_FILE = 'voice_scenes_out.json';

/** The storyboard files among listed names ("assets/script"): the part files, else the single file. */
export function storyboardFilesOf(names: readonly string[]): { name: string; part: number | undefined }[] {
  const parts = names
    .map((name) => ({ name, match: STORYBOARD_PART_FILE.exec(name) }))
    .filter((entry) => entry.match)
    .map((entry) => ({ name: entry.name, part: Number(entry.match?.[1]) }))
    .sort((a, b) => (a.part ?? 0) - (b.part ?? 0));
  if (parts.length > 0) return parts;
  const single = names.find((name) => name.toLowerCase() === STORYBOARD_FALLBACK_FILE);
  return single ? [{ name: single, part: undefined }] : [];
}

/** The storyboard's scenes as they sit in the (already copied) document, for in-place edits. */
const scenesOf = (storyboard: unknown) => storyboardSceneObjects(storyboard);

const refMatches = (value: unknown, name: string) =>
  (isJsonObject(value) || typeof value === 'string') && isSameName(looseName(value), name);

/** A reference renamed: a text becomes the name, an object's name key gets it. */
function renamedReference(value: unknown, to: string): unknown {
  if (typeof value === 'string') return to;
  if (!isJsonObject(value)) return value;
  const key = looseNameKey(value);
  return key ? { ...value, [key]: to } : value;
}

export interface StoryboardRemoval {
  document: unknown;
  /** References removed. */
  removed: number;
}

/**
 * A deleted scene or prop taken out of a storyboard's reference keys. A prop key left empty
 * becomes an empty list; a scene key left empty is removed.
 */
export function removeAssetReferences(storyboard: unknown, kind: 'scene' | 'prop', name: string): StoryboardRemoval | null {
  if (!isJsonObject(storyboard) || !nameIdentityKey(name)) return null;
  const document = clone(storyboard);
  let removed = 0;
  for (const scene of scenesOf(document)) {
    for (const key of referenceKeys(kind)) {
      if (!(key in scene)) continue;
      const value = scene[key];
      if (Array.isArray(value)) {
        const kept = value.filter((item) => !refMatches(item, name));
        if (kept.length === value.length) continue;
        removed += value.length - kept.length;
        if (kept.length > 0) scene[key] = kept;
        else if (kind === 'prop') scene[key] = [];
        else delete scene[key];
      } else if (refMatches(value, name)) {
        removed += 1;
        if (kind === 'prop') scene[key] = [];
        else delete scene[key];
      }
    }
  }
  return removed > 0 ? { document, removed } : null;
}

export const STORYBOARD_PROSE_KEYS = ['scene_description', 'video_description', 'env_desc'] as const;

/** A scene or prop A merged into B in a storyboard: references renamed, prose occurrences replaced. */
export function mergeAssetInStoryboard(
  storyboard: unknown,
  kind: 'scene' | 'prop',
  from: string,
  to: string,
  others: readonly string[] = [],
): { document: unknown; references: number; occurrences: number } | null {
  if (!isJsonObject(storyboard) || !nameIdentityKey(from)) return null;
  const target = trimName(to);
  const document = clone(storyboard);
  let references = 0;
  let occurrences = 0;
  for (const scene of scenesOf(document)) {
    for (const key of referenceKeys(kind)) {
      const value = scene[key];
      if (Array.isArray(value)) {
        scene[key] = (value as unknown[]).map((item) => {
          if (!refMatches(item, from)) return item;
          references += 1;
          return renamedReference(item, target);
        });
      } else if (refMatches(value, from)) {
        references += 1;
        scene[key] = renamedReference(value, target);
      }
    }
    for (const key of STORYBOARD_PROSE_KEYS) {
      if (typeof scene[key] !== 'string') continue;
      const r = replaceOccurrences(scene[key], from, target, others);
      occurrences += r.count;
      scene[key] = r.text;
    }
  }
  return references + occurrences > 0 ? { document, references, occurrences } : null;
}

/**
 * A deleted character taken out of a storyboard: every text equal to the name becomes empty,
 * list items that become empty are dropped.
 */
export function removeCharacterFromStoryboard(storyboard: unknown, name: string): { document: unknown; removed: number } | null {
  if (!isJsonObject(storyboard) || !nameIdentityKey(name)) return null;
  let removed = 0;
  const walk = (value: unknown): unknown => {
    if (typeof value === 'string') {
      if (!isSameName(value, name)) return value;
      removed += 1;
      return '';
    }
    if (Array.isArray(value)) {
      const out: unknown[] = [];
      for (const item of value) {
        // Only items that named the character go; empty texts already there stay.
        if (typeof item === 'string' && isSameName(item, name)) {
          removed += 1;
          continue;
        }
        out.push(walk(item));
      }
      return out;
    }
    if (isJsonObject(value)) return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, walk(v)]));
    return value;
  };
  const document = walk(storyboard);
  return removed > 0 ? { document, removed } : null;
}

const NARRATOR_KEYS = ['narrator_instructions', 'narrator_instruction'] as const;
const SPATIAL_KEYS = ['spatial_anchor', 'spatialAnchor'] as const;
const DESCRIPTION_KEYS = ['scene_description', 'video_description'] as const;
const INSTRUCTION_PIECES = /([、,，;；/\n\r]+)/;

/** A narrator instruction with the pieces naming A (whole names) turned into B. */
function renamedInstruction(text: string, from: string, to: string): { text: string; count: number } {
  let count = 0;
  const pieces = text.split(INSTRUCTION_PIECES).map((piece, i) => {
    if (i % 2 === 1 || !isSameName(piece, from)) return piece;
    count += 1;
    const lead = /^\s*/.exec(piece)?.[0] ?? '';
    const tail = /\s*$/.exec(piece)?.[0] ?? '';
    return `${lead}${to}${tail}`;
  });
  return { text: count ? pieces.join('') : text, count };
}

export interface CharacterStoryboardMerge {
  document: unknown;
  /** Texts equal to A that became B (narrator fields excluded). */
  names: number;
  narrators: number;
  spatialAnchors: number;
  descriptions: number;
}

/**
 * Character A merged into B in a storyboard: texts equal to A become B, narrator fields that
 * name A name B, and the occurrences of A in spatial anchors and scene/video descriptions
 * become B.
 */
export function mergeCharacterInStoryboard(
  storyboard: unknown,
  from: string,
  to: string,
  others: readonly string[] = [],
): CharacterStoryboardMerge | null {
  if (!isJsonObject(storyboard) || !nameIdentityKey(from)) return null;
  const target = trimName(to);
  const counts = { names: 0, narrators: 0, spatialAnchors: 0, descriptions: 0 };
  const prose = (bucket: 'spatialAnchors' | 'descriptions') => (text: string) => {
    const r = replaceOccurrences(text, from, target, others);
    counts[bucket] += r.count;
    return r.text;
  };
  const walk = (value: unknown): unknown => {
    if (typeof value === 'string') {
      if (!isSameName(value, from)) return value;
      counts.names += 1;
      return target;
    }
    if (Array.isArray(value)) return value.map(walk);
    if (!isJsonObject(value)) return value;
    const out: JsonObject = {};
    for (const [key, v] of Object.entries(value)) {
      if ((NARRATOR_KEYS as readonly string[]).includes(key)) {
        out[key] = mapStrings(v, (text) => {
          const r = renamedInstruction(text, from, target);
          counts.narrators += r.count;
          return r.text;
        }).value;
      } else if ((SPATIAL_KEYS as readonly string[]).includes(key)) {
        out[key] = mapStrings(v, prose('spatialAnchors')).value;
      } else if ((DESCRIPTION_KEYS as readonly string[]).includes(key)) {
        out[key] = mapStrings(v, prose('descriptions')).value;
      } else {
        out[key] = walk(v);
      }
    }
    return out;
  };
  const document = walk(storyboard);
  const total = counts.names + counts.narrators + counts.spatialAnchors + counts.descriptions;
  return total > 0 ? { document, ...counts } : null;
}

// ---- voice facts ----------------------------------------------------------------------------

const hasVoiceContent = (scene: JsonObject) => {
  const text = trimName(scene.voice_content);
  return text !== '' && text !== '无';
};

const narratorOf = (scene: JsonObject) => scene.narrator_instructions ?? scene.narrator_instruction;

/** The ids of the storyboard scenes where the character speaks (`scene_number`, else `scene_id`). */
export function speakingSceneIds(storyboards: readonly unknown[], name: string): string[] {
  const ids: string[] = [];
  for (const storyboard of storyboards) {
    for (const scene of storyboardSceneObjects(storyboard)) {
      const narrator = narratorOf(scene);
      const speakers = (Array.isArray(narrator) ? narrator : [narrator]).filter((v): v is string => typeof v === 'string');
      const speaks = speakers.some(
        (text) => isSameName(text, name) || text.split(INSTRUCTION_PIECES).some((piece) => isSameName(piece, name)),
      );
      if (!speaks || !hasVoiceContent(scene)) continue;
      const id = trimName(scene.scene_number) || trimName(scene.scene_id);
      if (id && !ids.includes(id)) ids.push(id);
    }
  }
  return ids;
}

/** The scene ids that already have audio among the names listed in "assets/audios". */
export function scenesWithAudio(sceneIds: readonly string[], audioFiles: readonly string[]): string[] {
  const files = audioFiles.map((file) => file.replace(/^.*\//, '').toLowerCase());
  return sceneIds.filter((id) => {
    const key = id.toLowerCase();
    return files.some((file) => file === `${key}.wav` || file === `${key}.mp3` || file.startsWith(`${key}_`));
  });
}

// ---- lists ----------------------------------------------------------------------------------

export type IndexLookup = { index: number } | { error: string };

/**
 * The list position of a card's entry: its index while that entry still carries the card's
 * name (identity; an unnamed card matches unnamed entries), else the entry with that name;
 * none is the stale-asset error.
 */
export function resolveEntryIndex(list: readonly unknown[], index: number, name: unknown, language: TextLanguage): IndexLookup {
  const key = nameIdentityKey(name);
  const nameAt = (i: number) => nameIdentityKey(isJsonObject(list[i]) ? list[i].name : undefined);
  if (Number.isInteger(index) && index >= 0 && index < list.length && isJsonObject(list[index]) && nameAt(index) === key) return { index };
  if (key) {
    const found = list.findIndex((entry, i) => isJsonObject(entry) && nameAt(i) === key);
    if (found >= 0) return { index: found };
  }
  return { error: mergeText(language, 'staleIndex') };
}

const LIST_KEY: Readonly<Record<AssetKind, string>> = { character: 'characters', scene: 'sets', prop: 'props' };

/** A list file without the card's entry (the stale-index rule), or the error. */
export function removeListEntry(
  payload: unknown,
  kind: AssetKind,
  index: number,
  name: unknown,
  language: TextLanguage,
): { document: JsonObject; removed: AssetRecord } | { error: string } {
  const list = isJsonObject(payload) && Array.isArray(payload[LIST_KEY[kind]]) ? (payload[LIST_KEY[kind]] as unknown[]) : [];
  const found = resolveEntryIndex(list, index, name, language);
  if ('error' in found) return found;
  const next = list.filter((_, i) => i !== found.index);
  return { document: { ...(payload as JsonObject), [LIST_KEY[kind]]: next }, removed: list[found.index] as AssetRecord };
}

/** The character list without every entry named A (merging), or null when none was there. */
export function removeCharactersNamed(payload: unknown, name: string): JsonObject | null {
  if (!isJsonObject(payload) || !Array.isArray(payload.characters)) return null;
  const kept = payload.characters.filter((entry) => !(isJsonObject(entry) && isSameName(entry.name, name)));
  return kept.length === payload.characters.length ? null : { ...payload, characters: kept };
}

/** `roles.json` without the roles named A and with the new total, or null when none was there. */
export function rolesWithout(roles: unknown, name: string): JsonObject | null {
  if (!isJsonObject(roles) || !Array.isArray(roles.roles)) return null;
  const kept = roles.roles.filter((role) => !isSameName(looseName(role), name));
  if (kept.length === roles.roles.length) return null;
  return { ...roles, roles: kept, total_roles: kept.length };
}

// ---- wardrobes ------------------------------------------------------------------------------

export interface AffectedWardrobe {
  part: number;
  name: string;
  from: string;
  to: string;
}

/** A wardrobe file (array or `character_wardrobe` object) with A's entries renamed to B. */
export function mergeWardrobeDocument(
  document: unknown,
  part: number,
  from: string,
  to: string,
): { document: unknown; affected: AffectedWardrobe[] } | null {
  const target = trimName(to);
  const affected: AffectedWardrobe[] = [];
  const rename = (list: unknown[]) =>
    list.map((entry) => {
      if (!isJsonObject(entry) || !isSameName(entry.name, from)) return entry;
      affected.push({ part, name: target, from: wardrobeFrom(entry), to: wardrobeTo(entry) });
      return { ...entry, name: target };
    });
  let next: unknown;
  if (Array.isArray(document)) next = rename(document);
  else if (isJsonObject(document) && Array.isArray(document.character_wardrobe))
    next = { ...document, character_wardrobe: rename(document.character_wardrobe) };
  else return null;
  return affected.length > 0 ? { document: next, affected } : null;
}

export interface WardrobeImagePlan {
  /** Final wardrobe images of A to delete. */
  deletes: string[];
  /** Clothing images moved to B's stem (copy, then delete the source). */
  moves: { source: string; target: string }[];
}

/**
 * The wardrobe-image changes of one affected wardrobe, from the listings of the episode's
 * folders ("assets/wardrobe/EP03" and "EP3", with their `clothing/` sub-folders).
 */
export function wardrobeImagePlan(
  affected: AffectedWardrobe,
  fromName: string,
  listings: readonly { dir: string; files: readonly string[] }[],
): WardrobeImagePlan {
  const oldStems = new Set(
    [
      ...candidateStems(fromName).flatMap((stem) => wardrobeCandidateStems(stem, affected.from, affected.to)),
      ...wardrobeCandidateStems(fromName, affected.from, affected.to),
    ].map((s) => s.toLowerCase()),
  );
  const newStem = wardrobeStem(affected.name, affected.from, affected.to);
  const deletes: string[] = [];
  const moves: { source: string; target: string }[] = [];
  for (const { dir, files } of listings) {
    const clothing = /\/clothing$/.test(dir);
    for (const file of files) {
      const name = file.replace(/^.*\//, '');
      if (!isImagePath(name) || !oldStems.has(stemOfPath(name).toLowerCase())) continue;
      const path = `${dir}/${name}`;
      if (!clothing) deletes.push(path);
      else {
        const ext = extensionOf(name);
        const target = `${dir}/${newStem}${ext ? `.${ext}` : ''}`;
        if (target !== path) moves.push({ source: path, target });
      }
    }
  }
  return { deletes, moves };
}

export const wardrobeImageDirs = (part: number) => {
  const dirs = [...new Set([`assets/wardrobe/EP${String(part).padStart(2, '0')}`, `assets/wardrobe/EP${part}`])];
  return [...dirs, ...dirs.map((dir) => `${dir}/clothing`)];
};

// ---- episode scene lists --------------------------------------------------------------------

export interface AffectedScene {
  part: number;
  sceneId: string;
  characters: number;
  envDesc: number;
}

/**
 * Character A merged into B in an episode scene list: `characters` items named A (texts or
 * objects) and A's wardrobe identities `<A>_<from>_<to>` of that part become B's; occurrences
 * of A in `env_desc` become B. The affected scenes come sorted by episode and shot.
 */
export function mergeCharacterInSceneList(
  document: unknown,
  part: number,
  from: string,
  to: string,
  wardrobes: readonly AffectedWardrobe[],
  others: readonly string[] = [],
): { document: JsonObject; scenes: AffectedScene[] } | null {
  if (!isJsonObject(document)) return null;
  const target = trimName(to);
  const identities = new Map<string, string>();
  for (const w of wardrobes) {
    if (w.part !== part) continue;
    identities.set(nameIdentityKey(`${trimName(from)}_${w.from}_${w.to}`), `${target}_${w.from}_${w.to}`);
  }
  const renamed = (name: string) => (isSameName(name, from) ? target : identities.get(nameIdentityKey(name)));
  const out: JsonObject = {};
  const scenes: AffectedScene[] = [];
  for (const [sceneId, entry] of Object.entries(document)) {
    if (!isJsonObject(entry)) {
      out[sceneId] = entry;
      continue;
    }
    const next: JsonObject = { ...entry };
    let characters = 0;
    if (Array.isArray(entry.characters)) {
      next.characters = (entry.characters as unknown[]).map((item) => {
        if (typeof item === 'string') {
          const name = renamed(item);
          if (name === undefined) return item;
          characters += 1;
          return name;
        }
        if (isJsonObject(item) && typeof item.name === 'string') {
          const name = renamed(item.name);
          if (name === undefined) return item;
          characters += 1;
          return { ...item, name };
        }
        return item;
      });
    }
    let envDesc = 0;
    if (typeof entry.env_desc === 'string') {
      const r = replaceOccurrences(entry.env_desc, from, target, others);
      envDesc = r.count;
      next.env_desc = r.text;
    }
    out[sceneId] = characters + envDesc > 0 ? next : entry;
    if (characters + envDesc > 0) scenes.push({ part, sceneId, characters, envDesc });
  }
  scenes.sort((a, b) => compareShotIds(a.sceneId, b.sceneId));
  return scenes.length > 0 ? { document: out, scenes } : null;
}

// ---- shot reference folders -----------------------------------------------------------------

/** The reference folder of a shot: "assets/env/EP01/SC02" for "…EP1_SC2", else under "EP00". */
export function shotReferenceFolder(sceneId: string): string {
  const match = /EP(\d+)_SC(\d+)$/i.exec(trimName(sceneId));
  if (match) return `assets/env/EP${match[1].padStart(2, '0')}/SC${match[2].padStart(2, '0')}`;
  return `assets/env/EP00/${trimName(sceneId).replace(/[^\p{L}]/gu, '_')}`;
}

/** B's reference image for a shot: the wardrobe image whose range holds it, else the main image. */
export function characterReferenceFor(
  sceneId: string,
  wardrobeImages: readonly { from: string; to: string; path: string }[],
  mainImage: string,
): string {
  return wardrobeImages.find((w) => w.path && shotInRange(sceneId, w.from, w.to))?.path ?? mainImage;
}

const lower = (s: string) => s.toLowerCase();

/** Whether a file stem of a shot folder refers to the character (whole-name forms only). */
export function stemRefersTo(stem: string, name: string): boolean {
  const s = lower(stem);
  return candidateStems(name)
    .map(lower)
    .some((form) => {
      if (s === form || s.startsWith(`${form}_`) || s.startsWith(`${form}-`)) return true;
      const marker = `_character_${form}`;
      for (let at = s.indexOf(marker); at >= 0; at = s.indexOf(marker, at + 1)) {
        const next = s.charAt(at + marker.length);
        if (next === '' || next === '_' || next === '-') return true;
      }
      return false;
    });
}

export interface ShotFolderPlan {
  deletes: string[];
  /** B's reference image copied in under this name (null without an image). */
  copy: { source: string; target: string } | null;
}

/**
 * The changes of one shot folder when A merges into B: A's files removed, B's reference image
 * copied in as the folder's `<nn>_character_<B>` file (an existing one's number kept, else the
 * next number), files named just as B removed.
 */
export function shotFolderPlan(folder: string, files: readonly string[], from: string, to: string, referenceImage: string): ShotFolderPlan {
  const names = files.map((file) => file.replace(/^.*\//, ''));
  const deletes = new Set(names.filter((name) => stemRefersTo(stemOfPath(name), from)));
  const bForms = candidateStems(to).map(lower);
  for (const name of names) if (bForms.includes(lower(stemOfPath(name)))) deletes.add(name);
  const remaining = names.filter((name) => !deletes.has(name));
  let copy: ShotFolderPlan['copy'] = null;
  const ext = extensionOf(referenceImage);
  if (referenceImage) {
    const safeB = lower(fileSafeName(to));
    const existing = remaining.find((name) => {
      const m = /^(\d+)_character_(.+)$/i.exec(stemOfPath(name));
      return m !== null && (lower(m[2]) === safeB || isSameName(m[2], to));
    });
    let stem: string;
    if (existing) {
      stem = stemOfPath(existing);
      if (extensionOf(existing) !== ext) deletes.add(existing);
    } else {
      const numbers = remaining
        .map((name) => /^(\d+)_/.exec(name))
        .filter((m): m is RegExpExecArray => m !== null)
        .map((m) => Number(m[1]));
      const next = (numbers.length ? Math.max(...numbers) : 0) + 1;
      stem = `${String(next).padStart(2, '0')}_character_${fileSafeName(to)}`;
    }
    copy = { source: referenceImage, target: `${folder}/${stem}${ext ? `.${ext}` : ''}` };
  }
  return { deletes: [...deletes].map((name) => `${folder}/${name}`), copy };
}

/** Whether a shot has a picture ("assets/env/<id>.<ext>" among the listed names) to regenerate. */
export function hasShotImage(sceneId: string, envFiles: readonly string[]): boolean {
  const key = lower(trimName(sceneId));
  return envFiles.some((file) => isImagePath(file) && lower(stemOfPath(file.replace(/^.*\//, ''))) === key);
}

// ---- voice mapping --------------------------------------------------------------------------

export const NARRATOR_NAME = '旁白';

const mappingOf = (document: unknown): JsonObject =>
  isJsonObject(document) && isJsonObject(document.character_voice_mapping) ? document.character_voice_mapping : {};
const mappingKeyOf = (mapping: JsonObject, name: string) => Object.keys(mapping).find((key) => isSameName(key, name));

// Every write of the mapping drops the retired `voice_name` of its entries.
const withoutVoiceName = (entry: unknown) => {
  if (!isJsonObject(entry) || !('voice_name' in entry)) return entry;
  const { voice_name: _dropped, ...rest } = entry;
  return rest;
};

const withMapping = (document: unknown, mapping: JsonObject): JsonObject => ({
  ...(isJsonObject(document) ? document : {}),
  character_voice_mapping: orderVoiceMapping(
    Object.fromEntries(Object.entries(mapping).map(([key, entry]) => [key, withoutVoiceName(entry)])) as VoiceMapping,
  ),
});

/** The mapping file without a deleted character's entry, or null when it had none. */
export function removeFromVoiceMapping(document: unknown, name: string): JsonObject | null {
  const mapping = mappingOf(document);
  const key = mappingKeyOf(mapping, name);
  if (key === undefined) return null;
  const next = { ...mapping };
  delete next[key];
  return withMapping(document, next);
}

export interface VoiceFacts {
  /** Scene ids where A / B speak. */
  fromSpeaks: readonly string[];
  toSpeaks: readonly string[];
  /** A's scene ids that already have audio. */
  fromAudio: readonly string[];
}

export interface VoiceMergeResult {
  /** The new mapping file, or null when it is not to be written. */
  document: JsonObject | null;
  summary: string;
  speechNote: string;
  warnings: string[];
}

/** The voice mapping after merging A into B, by who speaks, with the report's texts. */
export function mergeVoiceMapping(
  document: unknown,
  from: string,
  to: string,
  facts: VoiceFacts,
  language: TextLanguage,
): VoiceMergeResult {
  const a = trimName(from);
  const b = trimName(to);
  const t = (key: string, vars: Record<string, string | number> = {}) => mergeText(language, key, { a, b, ...vars });
  const mapping = mappingOf(document);
  const aKey = mappingKeyOf(mapping, a);
  const bKey = mappingKeyOf(mapping, b);
  const aSpeaks = facts.fromSpeaks.length > 0;
  const bSpeaks = facts.toSpeaks.length > 0;
  const warnings: string[] = [];
  if (aSpeaks && !bSpeaks) {
    if (aKey === undefined) return { document: null, summary: t('voice.notMoved'), speechNote: '', warnings: [t('voice.notMovedWarning')] };
    const next = { ...mapping };
    const entry = next[aKey];
    delete next[aKey];
    if (bKey !== undefined) delete next[bKey];
    next[b] = entry;
    return { document: withMapping(document, next), summary: t('voice.moved'), speechNote: '', warnings };
  }
  if (!aSpeaks) return { document: null, summary: t(bSpeaks ? 'voice.targetSpeaks' : 'voice.bothSilent'), speechNote: '', warnings };
  let next: JsonObject | null = null;
  if (aKey !== undefined) {
    const copy = { ...mapping };
    delete copy[aKey];
    next = withMapping(document, copy);
  }
  const summary = t(aKey !== undefined ? 'voice.bothRemoved' : 'voice.bothNothing');
  let speechNote: string;
  if (facts.fromAudio.length === 0) speechNote = t('voice.noAudio');
  else if (bKey !== undefined) speechNote = t('voice.regenerate', { n: facts.fromAudio.length });
  else {
    speechNote = t('voice.regenerateNoVoice');
    warnings.push(t('voice.regenerateNoVoiceWarning'));
  }
  return { document: next, summary, speechNote, warnings };
}

// ---- reports --------------------------------------------------------------------------------

export interface CharacterMergeCounts {
  storyboardFiles: number;
  spatialAnchors: number;
  videoGroupFiles: number;
  wardrobeEntries: number;
  sceneListFiles: number;
  shotFolders: number;
}

/** The shot ids listed in the report: the first eight. */
export const REPORTED_SHOT_IDS = 8;

/** The success report's text of a character merge. */
export function characterMergeReport(
  counts: CharacterMergeCounts,
  voice: Pick<VoiceMergeResult, 'summary' | 'speechNote' | 'warnings'>,
  regenerate: readonly string[],
  language: TextLanguage,
): string {
  const items = [
    mergeText(language, 'report.storyboards', { n: counts.storyboardFiles }),
    mergeText(language, 'report.spatial', { n: counts.spatialAnchors }),
    mergeText(language, 'report.videoGroups', { n: counts.videoGroupFiles }),
    mergeText(language, 'report.wardrobes', { n: counts.wardrobeEntries }),
    mergeText(language, 'report.sceneLists', { n: counts.sceneListFiles }),
    mergeText(language, 'report.shotFolders', { n: counts.shotFolders }),
    voice.summary,
    voice.speechNote,
    ...voice.warnings.map((warning) => mergeText(language, 'report.note', { warning })),
  ];
  if (regenerate.length > 0) {
    const ids = regenerate.slice(0, REPORTED_SHOT_IDS).join(mergeText(language, 'listSeparator'));
    items.push(mergeText(language, 'report.regenerate', { n: regenerate.length, ids }));
  }
  return items.filter(Boolean).join(mergeText(language, 'itemSeparator'));
}

/** The toast of a deleted scene or prop, with what was cleaned when there was something. */
export function assetDeletedText(
  kindLabel: string,
  name: string,
  cleaned: { files: number; refs: number; caches: number },
  language: TextLanguage,
): string {
  const items: string[] = [];
  if (cleaned.files > 0 && cleaned.refs > 0) items.push(mergeText(language, 'cleanedRefs', { files: cleaned.files, refs: cleaned.refs }));
  if (cleaned.caches > 0) items.push(mergeText(language, 'cachesReset', { n: cleaned.caches }));
  const head = mergeText(language, 'deleted', { kind: kindLabel, name: trimName(name) });
  return items.length ? head + mergeText(language, 'deletedAnd', { items: items.join(mergeText(language, 'deletedJoin')) }) : head;
}

// ---- prompt caches --------------------------------------------------------------------------

/** The video-group prompt caches of the parts among the listed names of "assets/script". */
export function promptCacheFiles(parts: Iterable<number>, listed: readonly string[]): string[] {
  const wanted = new Set([...parts].map((p) => `video_group_prompt_part${String(p).padStart(2, '0')}.json`));
  return listed.filter((name) => wanted.has(name.replace(/^.*\//, '').toLowerCase())).sort();
}

/** The artifact event sent after caches were deleted, or null when none was. */
export function promptCacheEvent(deleted: readonly string[]): { artifact: 'video-groups'; changedFiles: string[] } | null {
  return deleted.length > 0 ? { artifact: 'video-groups', changedFiles: [...deleted] } : null;
}

/** The files of "assets/script" that step 3 of a scene/prop merge and step 8 of a character merge rewrite. */
export const isVideoGroupFile = (name: string) => /^video_group(?:_prompt)?_part\d+\.json$/i.test(name.replace(/^.*\//, ''));
export const isSceneListFile = (name: string) => /^scene_props_step1_part\d+\.json$/i.test(name.replace(/^.*\//, ''));
export const isWardrobeFile = (name: string) => /^wardrobe_part\d+\.json$/i.test(name.replace(/^.*\//, ''));
export const partOfFile = (name: string) => {
  const m = /_part(\d+)\.json$/i.exec(name);
  return m ? Number(m[1]) : undefined;
};

// ---- the merge dialog -----------------------------------------------------------------------

export interface MergeCandidateSource {
  id: string;
  kind: AssetKind | 'wardrobe';
  name: string;
  raw: AssetRecord;
}

/**
 * The merge targets of a card: the other items of its kind (never the narrator), in natural
 * Chinese order of name; the first is preselected.
 */
export function mergeCandidates<T extends MergeCandidateSource>(items: readonly T[], card: T): { candidates: T[]; selectedId: string } {
  const candidates = items
    .filter((item) => item.kind === card.kind && item.id !== card.id && !isSystemNarrator(item.raw))
    .sort((a, b) => naturalChineseCompare(cleanName(a.raw.name ?? a.name), cleanName(b.raw.name ?? b.name)));
  return { candidates, selectedId: candidates[0]?.id ?? '' };
}

/** The ids of the first candidates shown in the report (eight). */
export const firstCandidateIds = (candidates: readonly { id: string }[], n = REPORTED_SHOT_IDS) => candidates.slice(0, n).map((c) => c.id);

// ---- the plan of a character merge ----------------------------------------------------------

export interface MergeStep {
  step: number;
  /** What the step does, for logs and the I/O layer. */
  action: string;
  /** Project-relative files or folders the step reads and writes. */
  files: string[];
}

export interface ScriptListing {
  /** Names listed in "assets/script". */
  script: readonly string[];
  /** Affected shot reference folders, when known. */
  shotFolders?: readonly string[];
}

/** Which files each of the thirteen steps of a character merge touches, in order. */
export function characterMergePlan(listing: ScriptListing): MergeStep[] {
  const at = (name: string) => `assets/script/${name}`;
  const storyboards = storyboardFilesOf(listing.script).map((f) => at(f.name));
  const wardrobes = listing.script.filter(isWardrobeFile).map(at);
  const sceneLists = listing.script.filter(isSceneListFile).map(at);
  const videoGroups = listing.script.filter(isVideoGroupFile).map(at);
  return [
    { step: 1, action: 'voice-facts', files: [...storyboards, 'assets/audios', 'assets/characters/voices/character_voice_mapping.json'] },
    { step: 2, action: 'character-list', files: ['assets/script/step1_out.json'] },
    { step: 3, action: 'roles', files: ['assets/script/roles.json'] },
    { step: 4, action: 'storyboards', files: storyboards },
    { step: 5, action: 'wardrobes', files: wardrobes },
    { step: 6, action: 'wardrobe-images', files: ['assets/wardrobe'] },
    { step: 7, action: 'scene-lists', files: sceneLists },
    { step: 8, action: 'video-groups', files: videoGroups },
    { step: 9, action: 'shot-folders', files: ['assets/env', ...(listing.shotFolders ?? [])] },
    { step: 10, action: 'voice-mapping', files: ['assets/characters/voices/character_voice_mapping.json'] },
    {
      step: 11,
      action: 'character-media',
      files: ['assets/characters', 'assets/characters/multi-view', 'assets/characters/voices', 'assets/characters/videos'],
    },
    { step: 12, action: 'report', files: [] },
    { step: 13, action: 'source-merge', files: ['redraw/source_assets/step1_out.json', 'redraw/source_shot'] },
  ];
}

/** A source shot file with A's normalised name replaced by B's in every text. */
export function mergeSourceShot(
  document: unknown,
  from: string,
  to: string,
  others: readonly string[] = [],
): { document: unknown; count: number } | null {
  return replaceInDocument(document, cleanName(from), cleanName(to), others.map(cleanName));
}

// ---- refusals and toasts --------------------------------------------------------------------

/** Why a character cannot be deleted or merged away (the narrator), or null. */
export function narratorRefusal(record: AssetRecord, action: 'delete' | 'merge', language: TextLanguage): string | null {
  return isSystemNarrator(record) ? mergeText(language, action === 'delete' ? 'narratorDelete' : 'narratorMerge') : null;
}

/** Why character A cannot merge into B (the same, or B missing from the list), or null. */
export function characterMergeRefusal(characters: readonly unknown[], from: string, to: string, language: TextLanguage): string | null {
  if (isSameName(from, to)) return mergeText(language, 'sameCharacter');
  const exists = characters.some((entry) => isJsonObject(entry) && isSameName(entry.name, to));
  return exists ? null : mergeText(language, 'missingTarget', { b: trimName(to) });
}

export function characterDeletedText(name: string, caches: number, language: TextLanguage): string {
  const head = mergeText(language, 'deletedCharacter', { name: trimName(name) });
  return caches > 0 ? head + mergeText(language, 'cachesResetAnd', { n: caches }) : head;
}

export function wardrobeDeletedText(name: string, images: number, language: TextLanguage): string {
  const head = mergeText(language, 'deletedWardrobe', { name: trimName(name) });
  return images > 0 ? head + mergeText(language, 'imagesDeleted', { n: images }) : head;
}

/** "已将<kind>“A”合并到“B”" (the kind label in the interface language, 角色 for characters). */
export const assetMergedText = (kindLabel: string, from: string, to: string, language: TextLanguage) =>
  mergeText(language, 'merged', { kind: kindLabel, a: trimName(from), b: trimName(to) });

export function sourceMergedText(kindLabel: string, from: string, to: string, files: number, language: TextLanguage): string {
  const head = mergeText(language, 'sourceMerged', { kind: kindLabel, a: trimName(from), b: trimName(to) });
  return files > 0 ? head + mergeText(language, 'sourceRefs', { n: files }) : head;
}
