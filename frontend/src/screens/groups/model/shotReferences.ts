import type { DisplayFallback } from '../../../services/projects';
import { trimName } from '../../../lib/names';
import { isWebUrl, recordPath } from '../../../lib/recordPaths';
import { episodeTag } from '../../../lib/shotIds';
import { isJsonObject } from '../../../lib/aiJson';
import { isSystemNarrator, type AssetRecord, type TextLanguage } from '../../assets';
import {
  CHARACTER_DIR,
  CHARACTER_VIDEO_DIR,
  CHARACTER_VOICE_DIR,
  TURNAROUND_DIR,
  withoutTurnaroundSuffix,
  hasKnownExtension,
  expectedAssetFiles,
  fileExistsInIndex,
  findAssetFile,
  folderOf,
  impliedCharacterSubtype,
  mediaTypeOfPath,
  passesSubtypeCheck,
  stemOf,
  SUBTYPE,
  type AssetFileIndex,
  type FileRuleKind,
  type MediaType,
} from './assetIndex';
import {
  isWardrobeRef,
  parseWardrobeName,
  roleOfName,
  spanCoversShot,
  wardrobeSpanName,
  type GroupShot,
  type ShotAssetRef,
  type WardrobeSpan,
} from './groupShots';
import { groupsText } from './language';
import { normaliseReferences, roleOfReference, type ReferenceAssetInfo } from './referenceInfo';

// What a group's shots need of the project's files: who speaks, which image stands for each
// character, which references are missing, and where a reference's preview lies.

/**
 * A reference as a group's shots and the index give it: the one normal form of references
 * (`ReferenceAssetInfo`) before the list is numbered, so without its type and token.
 */
export type ShotReferenceInfo = Omit<ReferenceAssetInfo, 'reference_type' | 'image_token'>;

/** What the video clips section has loaded that references are judged by. */
export interface GroupReferenceContext {
  projectPath: string;
  index: AssetFileIndex;
  /** Role (and its lower case) → voice source. */
  voiceSources: Readonly<Record<string, string>>;
  /** Roles of the system narrators, in list order. */
  narratorRoles: readonly string[];
  /** Ignored names per kind. */
  ignores: Readonly<Record<'character' | 'scene' | 'prop', ReadonlySet<string>>>;
  wardrobeSpans: readonly WardrobeSpan[];
  /** "main_only", or anything else for main image and turnaround. */
  referenceImageMode: string;
  /** Files and folders a context for showing could not read ("<path>: <error>"); a run refuses on them. */
  unreadable?: readonly string[];
  /** The same files and folders as the screen names them: each shown as empty, one line apiece. */
  displayFallbacks?: readonly DisplayFallback[];
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The items with distinct non-empty keys, first seen first. */
const distinctBy = <T>(items: readonly T[], key: (item: T) => string) => {
  const seen = new Set<string>();
  return items.filter((item) => {
    const k = key(item);
    if (!k || seen.has(k)) return false;
    seen.add(k);
    return true;
  });
};

/**
 * The voice source of each role in the voice mapping document (under `character_voice_mapping`,
 * else the whole object): an object's `voice_source` or a text value, under the role and its lower case.
 */
export function voiceSourcesOf(document: unknown): Record<string, string> {
  const mapping = isJsonObject(document) && isJsonObject(document.character_voice_mapping) ? document.character_voice_mapping : document;
  const out: Record<string, string> = {};
  if (!isJsonObject(mapping)) return out;
  for (const [key, value] of Object.entries(mapping)) {
    const role = key.trim();
    const source = isJsonObject(value) ? trimName(value.voice_source) : trimName(value);
    if (!role || !source) continue;
    out[role] = source;
    out[role.toLowerCase()] ??= source;
  }
  return out;
}

/** The roles of the characters the character list marks as system narrators. */
export function narratorRolesOf(characters: readonly AssetRecord[]): string[] {
  const names = characters.filter(isSystemNarrator).map((record) => roleOfName(record.name));
  return distinctBy(names, (name) => name.toLowerCase());
}

/** Whether a name of a kind is ignored; a wardrobe name also when its role is. */
export function isIgnoredName(ctx: Pick<GroupReferenceContext, 'ignores'>, kind: 'character' | 'scene' | 'prop', name: string): boolean {
  const set = ctx.ignores[kind];
  return set.has(trimName(name)) || set.has(roleOfName(name));
}

// ---- speaking role ----------------------------------------------------------------------------

const NO_DIALOGUE = new Set(['无', '无台词', '没有台词', 'none', 'null', 'n/a', 'no dialogue', '-']);
const NO_SPEAKER = new Set(['无', '无台词', 'none', 'null', 'n/a', '旁白', 'narrator', '-']);
const NARRATOR = new Set(['旁白', 'narrator']);

/** The role of a character reference of a shot: its scene role, else the role of its name. */
export const characterNameOfRef = (ref: ShotAssetRef) =>
  roleOfName(ref.wardrobeBaseRoleName || ref.sceneRoleName || ref.voiceRoleName || ref.name);

/** The character names of shots, once each, first seen first. */
export function characterNamesOfShots(shots: readonly GroupShot[]): string[] {
  const names = new Map<string, string>();
  for (const shot of shots)
    for (const ref of shot.assetRefs) {
      const name = ref.kind === 'character' ? characterNameOfRef(ref) : '';
      if (name && !names.has(name.toLowerCase())) names.set(name.toLowerCase(), name);
    }
  return [...names.values()];
}

/** Who speaks in a shot, "" when nobody does. */
export function speakingRoleOfShot(
  shot: Pick<GroupShot, 'voiceContent' | 'narratorInstructions'>,
  characterNames: readonly string[],
  ctx: Pick<GroupReferenceContext, 'narratorRoles'>,
): string {
  const dialogue = shot.voiceContent.trim();
  if (!dialogue || NO_DIALOGUE.has(dialogue.toLowerCase())) return '';
  const instruction = shot.narratorInstructions.trim();
  const lower = instruction.toLowerCase();
  if (ctx.narratorRoles.length > 0) {
    if (NARRATOR.has(lower)) return ctx.narratorRoles[0];
    const narrator = ctx.narratorRoles.find((role) => same(role, instruction));
    if (narrator) return narrator;
  }
  if (!instruction || NO_SPEAKER.has(lower)) return '';
  const contained = characterNames
    .filter((name) => name.trim() && lower.includes(name.trim().toLowerCase()))
    .sort((a, b) => b.trim().length - a.trim().length)[0];
  if (contained) return roleOfName(contained.trim());
  const stripped = instruction.replace(/^(角色|说话者|speaker|character)\s*[:：]\s*/i, '');
  return roleOfName(stripped.split(/[（(，,：:]/)[0].trim());
}

/** How many shots of the project each role speaks in, by the lower-cased role. */
export function speakingShotCounts(allShots: readonly GroupShot[], ctx: Pick<GroupReferenceContext, 'narratorRoles'>): Map<string, number> {
  const names = characterNamesOfShots(allShots);
  const counts = new Map<string, number>();
  for (const shot of allShots) {
    const role = speakingRoleOfShot(shot, names, ctx).toLowerCase();
    if (role) counts.set(role, (counts.get(role) ?? 0) + 1);
  }
  return counts;
}

/** The speakers of a group's shots. */
export function speakingRolesOfGroup(shots: readonly GroupShot[], ctx: Pick<GroupReferenceContext, 'narratorRoles'>): Set<string> {
  const names = characterNamesOfShots(shots);
  const roles = new Set<string>();
  for (const shot of shots) {
    const role = speakingRoleOfShot(shot, names, ctx);
    if (role) roles.add(role);
  }
  return roles;
}

// ---- the image of a character in a shot -------------------------------------------------------

const voiceSourceOf = (ctx: Pick<GroupReferenceContext, 'voiceSources'>, role: string) =>
  ctx.voiceSources[role] ?? ctx.voiceSources[role.toLowerCase()] ?? '';

/** The file of a wardrobe name by the wardrobe rules, "" when the name is none or has no file. */
export function wardrobeImageOf(index: AssetFileIndex, name: string, what: FileRuleKind = 'wardrobeImage'): string {
  const span = parseWardrobeName(name);
  return span ? findAssetFile(index, what, wardrobeSpanName(span), episodeTag(span.partNum)) : '';
}

/** A character's image by the reference-image mode: the main image, or the turnaround before it. */
export function characterImageByMode(index: AssetFileIndex, role: string, mode: string): { path: string; subtype: string } | null {
  if (mode !== 'main_only') {
    const turnaround = findAssetFile(index, 'turnaround', role);
    if (turnaround) return { path: turnaround, subtype: SUBTYPE.turnaround };
  }
  const main = findAssetFile(index, 'mainImage', role);
  return main ? { path: main, subtype: SUBTYPE.main } : null;
}

function wardrobeReference(name: string, path: string, role: string, span: WardrobeSpan | null, ref?: ShotAssetRef): ShotReferenceInfo {
  return {
    kind: 'character',
    name,
    path,
    reference_subtype: SUBTYPE.wardrobeTurnaround,
    media_type: 'image',
    reference_media_type: 'image',
    requires_asset: true,
    voice_role_name: role,
    wardrobe_base_role_name: span?.roleName || ref?.wardrobeBaseRoleName || role,
    wardrobe_from_sc: span?.fromSc || ref?.wardrobeFromSc || '',
    wardrobe_to_sc: span?.toSc || ref?.wardrobeToSc || '',
  };
}

/**
 * The image reference standing for one character of a shot: the shot's wardrobe image, the
 * wardrobe of its name or of a covering range, the role's image by mode, or the shot's own image
 * when its path is a character's main image or turnaround; null when there is none.
 */
export function characterImageOfShot(shot: GroupShot, characterName: string, ctx: GroupReferenceContext): ShotReferenceInfo | null {
  const role = roleOfName(characterName);
  const refs = shot.assetRefs.filter((ref) => ref.kind === 'character' && same(characterNameOfRef(ref), role));
  const ref = refs.find(isWardrobeRef) ?? refs[0];
  const voice = voiceSourceOf(ctx, role);
  const withVoice = (info: ShotReferenceInfo): ShotReferenceInfo => (voice ? { ...info, voice_source: voice } : info);
  const ownPath = ref?.paths[0] ?? '';
  if (ref && ownPath && ref.mediaType === 'image') {
    const subtype = ref.referenceSubtype;
    const handdrawn = ownPath.replace(/\\/g, '/').toLowerCase().split('/').slice(0, -1).includes('handdraw');
    const wardrobeImage = subtype === SUBTYPE.wardrobeTurnaround || (!subtype && !handdrawn);
    if (wardrobeImage && isWardrobeRef(ref)) return withVoice(wardrobeReference(ref.name, ownPath, role, parseWardrobeName(ref.name), ref));
  }
  for (const name of [characterName, ref?.sceneRoleName ?? '', ref?.name ?? '']) {
    const path = name ? wardrobeImageOf(ctx.index, name) : '';
    if (path) return withVoice(wardrobeReference(name, path, role, parseWardrobeName(name)));
  }
  for (const span of ctx.wardrobeSpans) {
    if (!same(span.roleName, role) || !spanCoversShot(span, shot.sceneId)) continue;
    const path = findAssetFile(ctx.index, 'wardrobeImage', wardrobeSpanName(span), episodeTag(span.partNum));
    if (path) return withVoice(wardrobeReference(wardrobeSpanName(span), path, role, span));
  }
  const byMode = characterImageByMode(ctx.index, role, ctx.referenceImageMode);
  const base = {
    kind: 'character' as const,
    name: role,
    media_type: 'image' as const,
    reference_media_type: 'image' as const,
    requires_asset: true,
    voice_role_name: role,
  };
  if (byMode) return withVoice({ ...base, path: byMode.path, reference_subtype: byMode.subtype });
  if (ref && ownPath && ref.mediaType === 'image' && !folderOf(ownPath.replace(/\\/g, '/')).includes(CHARACTER_VIDEO_DIR)) {
    const implied = impliedCharacterSubtype(ownPath);
    if (implied === SUBTYPE.turnaround || implied === SUBTYPE.main)
      return withVoice({ ...base, path: ownPath, reference_subtype: implied });
  }
  return null;
}

// ---- missing references -----------------------------------------------------------------------

/** Whether an own path of a reference names a file of the index. */
const ownPathExists = (ctx: GroupReferenceContext, ref: ShotAssetRef) =>
  ref.paths.some((path) => fileExistsInIndex(ctx.index, ctx.projectPath, path));

function characterHasPicture(shot: GroupShot, ref: ShotAssetRef, ctx: GroupReferenceContext): boolean {
  const role = characterNameOfRef(ref);
  const refs = shot.assetRefs.filter((r) => r.kind === 'character' && same(characterNameOfRef(r), role));
  if (
    refs.some(
      (r) => isWardrobeRef(r) && r.paths.some((p) => impliedCharacterSubtype(p) === SUBTYPE.wardrobeTurnaround) && ownPathExists(ctx, r),
    )
  )
    return true;
  if (refs.some((r) => wardrobeImageOf(ctx.index, r.sceneRoleName) || wardrobeImageOf(ctx.index, r.name))) return true;
  const covering = ctx.wardrobeSpans.some(
    (span) =>
      same(span.roleName, role) &&
      spanCoversShot(span, shot.sceneId) &&
      findAssetFile(ctx.index, 'wardrobeImage', wardrobeSpanName(span), episodeTag(span.partNum)),
  );
  if (covering || findAssetFile(ctx.index, 'turnaround', role) || findAssetFile(ctx.index, 'mainImage', role)) return true;
  return refs.some(
    (r) =>
      (r.referenceSubtype === SUBTYPE.turnaround || r.referenceSubtype === SUBTYPE.main) &&
      r.paths.some((p) => passesSubtypeCheck(p, r.referenceSubtype) && fileExistsInIndex(ctx.index, ctx.projectPath, p)),
  );
}

/** The lines naming the references each shot of a group lacks, in shot order; shots lacking none give no line. */
export function missingReferenceLines(shots: readonly GroupShot[], ctx: GroupReferenceContext, language: TextLanguage): string[] {
  const lines: string[] = [];
  for (const shot of shots) {
    const missing = (kind: 'scene' | 'prop', what: FileRuleKind) =>
      distinctBy(
        shot.assetRefs.filter((ref) => ref.kind === kind && !isIgnoredName(ctx, kind, ref.name)),
        (ref) => ref.name.toLowerCase(),
      )
        .filter((ref) => !findAssetFile(ctx.index, what, ref.name) && !ownPathExists(ctx, ref))
        .map((ref) => ref.name);
    const characters = distinctBy(
      shot.assetRefs.filter((ref) => ref.kind === 'character' && ref.mediaType === 'image'),
      (ref) => characterNameOfRef(ref).toLowerCase(),
    )
      .filter((ref) => {
        const role = characterNameOfRef(ref);
        if (isIgnoredName(ctx, 'character', role) || ctx.narratorRoles.some((n) => same(n, role))) return false;
        return !characterHasPicture(shot, ref, ctx);
      })
      .map(characterNameOfRef);
    const parts = (
      [
        ['scene', missing('scene', 'sceneImage')],
        ['prop', missing('prop', 'propImage')],
        ['character', characters],
      ] as const
    )
      .filter(([, names]) => names.length > 0)
      .map(([key, names]) => groupsText(language, `references.${key}`, { names: names.join(' ') }));
    if (parts.length > 0) lines.push(groupsText(language, 'references.missingLine', { id: shot.sceneId, parts: parts.join(' ') }));
  }
  return lines;
}

// ---- previews ---------------------------------------------------------------------------------

/** A reference as a screen shows it. */
export interface DisplayReference {
  kind: string;
  name: string;
  /** Its own paths (from the group's files; any that leave the project are never used). */
  paths: readonly string[];
  mediaType: MediaType;
  subtype: string;
  requiresAsset: boolean;
  /** The reference says itself that it is missing. */
  missing?: boolean;
  wardrobeBaseRoleName?: string;
  wardrobeFromSc?: string;
  wardrobeToSc?: string;
}

export interface ReferencePreview {
  /** Paths to show: images and URLs for images, local thumbnails for videos, none for audio. */
  shown: string[];
  /** The file to open, "" when there is none. */
  openable: string;
}

/** The wardrobe name of a display reference: its name, else "<base role>_<from>_<to>". */
function wardrobeNameOf(ref: DisplayReference): string {
  if (parseWardrobeName(ref.name)) return ref.name;
  const base = trimName(ref.wardrobeBaseRoleName);
  return base && ref.wardrobeFromSc && ref.wardrobeToSc ? `${base}_${ref.wardrobeFromSc}_${ref.wardrobeToSc}` : '';
}

/** The file rules that stand for a display reference, each with its name and episode folder. */
function rulesOf(ref: DisplayReference): { what: FileRuleKind; name: string; folder: string }[] {
  const wardrobe = wardrobeNameOf(ref);
  const span = wardrobe ? parseWardrobeName(wardrobe) : null;
  const w = (what: FileRuleKind) => (span ? [{ what, name: wardrobeSpanName(span), folder: episodeTag(span.partNum) }] : []);
  const role = roleOfName(ref.wardrobeBaseRoleName || ref.name);
  const r = (what: FileRuleKind) => [{ what, name: role, folder: '' }];
  if (ref.kind === 'scene') return r('sceneImage');
  if (ref.kind === 'prop') return r('propImage');
  if (ref.kind !== 'character') return [];
  if (ref.mediaType === 'audio') return r('voice');
  if (ref.mediaType === 'video')
    return span || ref.subtype.startsWith('换装')
      ? [...w('wardrobeVideo'), ...w('wardrobeVideoThumbnail')]
      : [...r('referenceVideo'), ...r('videoThumbnail')];
  if (ref.subtype.startsWith('换装')) return w('wardrobeImage');
  if (ref.subtype === SUBTYPE.turnaround) return r('turnaround');
  if (ref.subtype === SUBTYPE.main) return r('mainImage');
  return [...w('wardrobeImage'), ...r('turnaround'), ...r('mainImage')];
}

/** The own paths of a reference that stay in the project and, for character images, pass the subtype check. */
function usableOwnPaths(projectPath: string, ref: DisplayReference): string[] {
  return ref.paths.filter((path) => {
    if (!recordPath(projectPath, path)) return false;
    return !(ref.kind === 'character' && ref.mediaType === 'image' && ref.subtype) || passesSubtypeCheck(path, ref.subtype);
  });
}

const absolute = (projectPath: string, path: string) => {
  const accepted = recordPath(projectPath, path);
  if (!accepted) return '';
  return accepted.kind === 'url' ? accepted.url : `${projectPath.replace(/[\\/]+$/, '')}/${accepted.relative}`;
};

/** The paths a reference may show, best first: files the rules find, its own usable paths, the files the rules expect. */
function referencePaths(projectPath: string, ref: DisplayReference, index: AssetFileIndex): string[] {
  const rules = rulesOf(ref);
  const found = rules.map(({ what, name, folder }) => findAssetFile(index, what, name, folder)).filter(Boolean);
  const expected = rules.flatMap(({ what, name, folder }) => expectedAssetFiles(what, name, folder));
  return [...found, ...usableOwnPaths(projectPath, ref), ...expected];
}

/** The preview paths of a reference and the file it opens. */
export function previewPathsOfReference(projectPath: string, ref: DisplayReference, index: AssetFileIndex): ReferencePreview {
  const all = [
    ...new Set(
      referencePaths(projectPath, ref, index)
        .map((p) => absolute(projectPath, p))
        .filter(Boolean),
    ),
  ];
  const isImage = (p: string) => !isWebUrl(p) && mediaTypeOfPath(p) === 'image';
  const shown =
    ref.mediaType === 'audio' ? [] : ref.mediaType === 'video' ? all.filter(isImage) : all.filter((p) => isWebUrl(p) || isImage(p));
  const openable =
    ref.mediaType === 'audio'
      ? (all.find((p) => !isWebUrl(p) && mediaTypeOfPath(p) === 'audio') ?? '')
      : ref.mediaType === 'video'
        ? (all.find((p) => isWebUrl(p) || mediaTypeOfPath(p) === 'video') ?? '')
        : (all.find((p) => isWebUrl(p) || isImage(p)) ?? '');
  return { shown, openable };
}

/** The thumbnail of a local video: "<folder>/.thumbnails/<stem>_media_thumb.jpg". */
export const videoThumbnailPath = (videoPath: string) => {
  const folder = folderOf(videoPath);
  const name = `${stemOf(videoPath) || 'video'}_media_thumb.jpg`;
  return folder ? `${folder}/.thumbnails/${name}` : `.thumbnails/${name}`;
};

/** Whether a display reference lacks its file. */
export function referenceIsMissing(projectPath: string, ref: DisplayReference, index: AssetFileIndex): boolean {
  if (ref.missing) return true;
  if (ref.mediaType !== 'image') return false;
  if ((ref.kind === 'character' && ref.requiresAsset) || ref.kind === 'scene' || ref.kind === 'prop') {
    const found = rulesOf(ref).some(({ what, name, folder }) => findAssetFile(index, what, name, folder));
    return !found && !usableOwnPaths(projectPath, ref).some((p) => fileExistsInIndex(index, projectPath, p));
  }
  return previewPathsOfReference(projectPath, ref, index).shown.length === 0;
}

// ---- every file of the index as a reference ---------------------------------------------------

const stripSuffix = (stem: string, suffix: RegExp) => stem.replace(suffix, '');

/** Every file of the index that stands for a character, wardrobe, scene or prop, as a reference (project-relative paths). */
export function indexReferences(index: AssetFileIndex): ShotReferenceInfo[] {
  const out: ShotReferenceInfo[] = [];
  const add = (kind: ShotReferenceInfo['kind'], name: string, path: string, subtype: string, extra: Partial<ShotReferenceInfo> = {}) => {
    const media = mediaTypeOfPath(path);
    if (!name) return;
    out.push({
      kind,
      name,
      path,
      reference_subtype: subtype,
      media_type: media,
      reference_media_type: media,
      requires_asset: kind === 'character' && media !== 'audio',
      ...(kind === 'character' ? { voice_role_name: roleOfName(extra.wardrobe_base_role_name || name) } : {}),
      ...extra,
    });
  };
  for (const [dir, files] of Object.entries(index.filesByDir)) {
    const wardrobe = /^assets\/wardrobe\/(EP\d+)(\/videos)?$/i.exec(dir);
    for (const file of files) {
      const path = `${dir}/${file}`;
      const media = mediaTypeOfPath(file);
      if (!hasKnownExtension(file)) continue;
      const stem = stemOf(file).trim();
      if (dir === CHARACTER_DIR && media === 'image') {
        const name = withoutTurnaroundSuffix(stem);
        add('character', name, path, name !== stem ? SUBTYPE.turnaround : SUBTYPE.main);
      } else if (dir === TURNAROUND_DIR && media === 'image') add('character', withoutTurnaroundSuffix(stem), path, SUBTYPE.turnaround);
      else if (dir === CHARACTER_VIDEO_DIR && media === 'video')
        add('character', stripSuffix(stem, /_local_voice_reference$/i), path, SUBTYPE.referenceVideo);
      else if (dir === CHARACTER_VOICE_DIR && media === 'audio')
        add('character', stripSuffix(stem, /_from_ref_video$/i), path, SUBTYPE.voice);
      else if ((dir === 'assets/scene' || dir === 'assets/scenes') && media === 'image')
        add('scene', stripSuffix(stem, /^scene_/i), path, '');
      else if (dir === 'assets/props' && media === 'image') add('prop', stripSuffix(stem, /^prop_/i), path, '');
      else if (wardrobe && media === (wardrobe[2] ? 'video' : 'image')) {
        const name = wardrobe[2] ? stripSuffix(stem, /_local_voice_reference$/i) : stem;
        const span = parseWardrobeName(name);
        if (!span) continue;
        add('character', name, path, wardrobe[2] ? SUBTYPE.wardrobeVideo : SUBTYPE.wardrobeTurnaround, {
          voice_role_name: span.roleName,
          wardrobe_base_role_name: span.roleName,
          wardrobe_from_sc: span.fromSc,
          wardrobe_to_sc: span.toSc,
        });
      }
    }
  }
  return out;
}

// ---- the system's references of a group ---------------------------------------------------------

/** The references the system chooses of a group, before any limit is applied. */
export type ReferenceSelection = (characters: ShotReferenceInfo[], speakingRoles: ReadonlySet<string>) => ShotReferenceInfo[];

const referenceKey = (ref: ShotReferenceInfo) =>
  ref.kind === 'other'
    ? `other|${ref.media_type}|${ref.path}`
    : `${ref.kind}|${ref.media_type}|${ref.name.toLowerCase()}|${ref.reference_subtype}`;

/**
 * The references the system gives a group: per shot one image for each character that is not
 * ignored, passed through `select` (the system selection) with the group's speakers; the voice
 * file of each speaker; then the scenes, props and other pictures the shots name, each at its
 * first preview path. Duplicates are left out.
 */
export function systemReferencesOfGroup(
  shots: readonly GroupShot[],
  ctx: GroupReferenceContext,
  select: ReferenceSelection = (characters) => characters,
): ShotReferenceInfo[] {
  const images: ShotReferenceInfo[] = [];
  for (const shot of shots) {
    const roles = distinctBy(
      shot.assetRefs.filter((ref) => ref.kind === 'character'),
      (ref) => characterNameOfRef(ref).toLowerCase(),
    );
    for (const ref of roles) {
      const name = ref.sceneRoleName || ref.name;
      if (isIgnoredName(ctx, 'character', name)) continue;
      const image = characterImageOfShot(shot, name, ctx);
      if (image) images.push(image);
    }
  }
  const speakers = speakingRolesOfGroup(shots, ctx);
  const characters = select(images, speakers);
  for (const role of speakers) {
    if (isIgnoredName(ctx, 'character', role)) continue;
    const path = findAssetFile(ctx.index, 'voice', role);
    if (!path) continue;
    const voice = voiceSourceOf(ctx, role);
    characters.push({
      kind: 'character',
      name: role,
      path,
      reference_subtype: SUBTYPE.voice,
      media_type: 'audio',
      reference_media_type: 'audio',
      requires_asset: false,
      voice_role_name: role,
      ...(voice ? { voice_source: voice } : {}),
    });
  }
  const others = distinctBy(
    shots.flatMap((shot) => shot.assetRefs),
    (ref) => `${ref.kind}|${ref.name.toLowerCase()}`,
  ).filter((ref) => ref.kind !== 'character' && !(ref.kind !== 'other' && isIgnoredName(ctx, ref.kind, ref.name)));
  const rest = others.flatMap((ref): ShotReferenceInfo[] => {
    const display: DisplayReference = {
      kind: ref.kind,
      name: ref.name,
      paths: ref.paths,
      mediaType: ref.mediaType,
      subtype: ref.referenceSubtype,
      requiresAsset: ref.requiresAsset ?? false,
    };
    const path = referencePaths(ctx.projectPath, display, ctx.index)[0];
    if (!path) return [];
    return [
      {
        kind: ref.kind,
        name: ref.name,
        path,
        reference_subtype: ref.referenceSubtype,
        media_type: ref.mediaType,
        reference_media_type: ref.mediaType,
        requires_asset: ref.requiresAsset ?? false,
      },
    ];
  });
  return distinctBy([...characters, ...rest], referenceKey);
}

// ---- candidates offered for a manual choice -----------------------------------------------------

/**
 * The references offered when the user picks a group's references: those in use, then the
 * system's; for every character role among them the role's turnaround, main image, reference
 * video and voice from the index. Paths that leave the project are dropped (and with them their
 * reference); the rest are made absolute; the list is normalised (one entry per media type and
 * path, tokens numbered).
 */
export function candidateReferencesOfGroup(
  projectPath: string,
  inUse: readonly ShotReferenceInfo[],
  system: readonly ShotReferenceInfo[],
  index: AssetFileIndex,
): ReferenceAssetInfo[] {
  const listed = [...inUse, ...system];
  const roles = distinctBy(listed.filter((ref) => ref.kind === 'character').map(roleOfReference), (role) => role.toLowerCase());
  const added = roles.flatMap((role) => {
    const voice = listed.find(
      (ref) => ref.kind === 'character' && same(roleOfReference(ref), role) && trimName(ref.voice_source),
    )?.voice_source;
    const rules: [FileRuleKind, string, MediaType][] = [
      ['turnaround', SUBTYPE.turnaround, 'image'],
      ['mainImage', SUBTYPE.main, 'image'],
      ['referenceVideo', SUBTYPE.referenceVideo, 'video'],
      ['voice', SUBTYPE.voice, 'audio'],
    ];
    return rules.flatMap(([what, subtype, media]): ShotReferenceInfo[] => {
      const path = findAssetFile(index, what, role);
      if (!path) return [];
      return [
        {
          kind: 'character',
          name: role,
          path,
          reference_subtype: subtype,
          media_type: media,
          reference_media_type: media,
          requires_asset: media !== 'audio',
          voice_role_name: role,
          ...(voice ? { voice_source: voice } : {}),
        },
      ];
    });
  });
  const absoluteRefs = [...listed, ...added].flatMap((ref) => {
    const path = absolute(projectPath, ref.path);
    return path ? [{ ...ref, path }] : [];
  });
  return normaliseReferences(absoluteRefs);
}

/**
 * The further choices offered beside a group's references: its candidates, then every file of the
 * index, each once (by media type and absolute path) and none that is in use already.
 */
export function furtherReferenceChoices(
  projectPath: string,
  candidates: readonly ShotReferenceInfo[],
  index: AssetFileIndex,
  inUse: readonly ShotReferenceInfo[],
): ShotReferenceInfo[] {
  const key = (ref: ShotReferenceInfo) => `${ref.media_type}|${ref.path}`;
  const withAbsolutePaths = (refs: readonly ShotReferenceInfo[]) =>
    refs.flatMap((ref) => {
      const path = absolute(projectPath, ref.path);
      return path ? [{ ...ref, path }] : [];
    });
  const used = new Set(withAbsolutePaths(inUse).map(key));
  return distinctBy(withAbsolutePaths([...candidates, ...indexReferences(index)]), key).filter((ref) => !used.has(key(ref)));
}
