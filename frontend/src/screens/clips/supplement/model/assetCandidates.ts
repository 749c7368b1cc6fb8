import { parseWardrobeName } from '../../../groups';
import {
  ASSET_FOLDERS,
  countByMediaType,
  exceedsLimits,
  type AssetListing,
  type ReferenceLimits,
  type VideoProfileLimits,
} from '../../../workspace';
import { baseNameOf, supplementReference, supplementMediaType, type SupplementMedia, type SupplementReference } from './references';

// The project's own asset files a clip revision can add ("添加项目资产"): character turnarounds and
// pictures, reference videos and voices, every wardrobe picture, scene and prop pictures; their
// filter classes, and the count of a list with the ticked ones against the model's limits.

/** The two reference areas of a revision: "报白" (whitelist) and plain references. */
export type SupplementArea = 'whitelist' | 'references';

export const emptyAssetListing = (): AssetListing => ({
  turnarounds: [],
  characters: [],
  characterVideos: [],
  voices: [],
  wardrobe: [],
  scene: [],
  prop: [],
  props: [],
});

const TURNAROUND_SUFFIX = /_(?:three_views?|3view|三视图)$/i;
const REFERENCE_VIDEO_SUFFIX = /[_-](?:from[_-]?)?(?:ref(?:erence)?[_-]?)?video.*$/i;
const VOICE_WORD_SUFFIX = /[_-](?:voice|audio|音频|音色|声音)$/i;

const strip = (name: string, pattern: RegExp) => name.replace(pattern, '') || name;

/** Whether a file's base name carries a turnaround suffix ("_three_view", "_three_views", "_3view", "_三视图"). */
export const hasTurnaroundSuffix = (path: string) => TURNAROUND_SUFFIX.test(baseNameOf(path));

/** A turnaround's name: the base name without its turnaround suffix. */
export const turnaroundName = (path: string) => strip(baseNameOf(path), TURNAROUND_SUFFIX);

/** A voice file's name: the base name without a reference-video suffix, then without a voice word. */
export const voiceFileName = (path: string) => strip(strip(baseNameOf(path), REFERENCE_VIDEO_SUFFIX), VOICE_WORD_SUFFIX);

const ofMedia = (media: SupplementMedia) => (file: string) => supplementMediaType('', file) === media && hasKnownExtension(file);
const KNOWN = /\.(?:png|jpe?g|webp|mp4|mov|m4v|avi|mkv|webm|mp3|wav|m4a|aac|flac|ogg)$/i;
const hasKnownExtension = (file: string) => KNOWN.test(file);
const isImage = ofMedia('image');
const isVideo = ofMedia('video');
const isAudio = ofMedia('audio');
const sameName = (name: string) => name.trim().toLowerCase();

/** A project asset as a reference item of the area. */
export function projectAssetItem(
  path: string,
  fields: Pick<SupplementReference, 'kind' | 'name'> & Partial<SupplementReference>,
  area: SupplementArea,
): SupplementReference {
  const item = supplementReference({
    refId: `project|${path}`,
    path,
    source: 'project_reference',
    requiresAsset: area === 'whitelist',
    ...fields,
  });
  item.label = `${item.kindCn} · ${item.name}`;
  return item;
}

/**
 * The candidates in the picker's order, each path once: turnarounds (the multi-view folder, then
 * suffixed character pictures), other character pictures whose name no turnaround took, reference
 * videos, voices, wardrobe pictures, scenes, props. The whitelist area takes no audio.
 */
export function supplementAssetCandidates(listing: AssetListing, area: SupplementArea): SupplementReference[] {
  const F = ASSET_FOLDERS;
  const out: SupplementReference[] = [];
  const seen = new Set<string>();
  const push = (path: string, fields: Pick<SupplementReference, 'kind' | 'name'> & Partial<SupplementReference>) => {
    if (seen.has(path)) return;
    const item = projectAssetItem(path, fields, area);
    if (area === 'whitelist' && item.mediaType === 'audio') return;
    seen.add(path);
    out.push(item);
  };

  const turnarounds = new Set<string>();
  const turnaround = (path: string) => {
    const name = turnaroundName(path);
    turnarounds.add(sameName(name));
    push(path, { kind: 'character', name, referenceSubtype: '角色三视图' });
  };
  for (const file of listing.turnarounds.filter(isImage)) turnaround(`${F.turnarounds}/${file}`);
  const pictures = listing.characters.filter(isImage);
  for (const file of pictures.filter(hasTurnaroundSuffix)) turnaround(`${F.characters}/${file}`);
  for (const file of pictures.filter((f) => !hasTurnaroundSuffix(f))) {
    const name = baseNameOf(file);
    if (!turnarounds.has(sameName(name))) push(`${F.characters}/${file}`, { kind: 'character', name });
  }

  for (const file of listing.characterVideos.filter(isVideo)) {
    push(`${F.characterVideos}/${file}`, { kind: 'character', name: baseNameOf(file), referenceSubtype: '角色参考视频' });
  }
  for (const file of listing.voices.filter(isAudio)) push(`${F.voices}/${file}`, { kind: 'character', name: voiceFileName(file) });

  for (const { folder, files } of listing.wardrobe) {
    for (const file of files.filter(isImage))
      push(`${folder}/${file}`, { kind: 'character', name: baseNameOf(file), referenceSubtype: '换装图片' });
  }

  const places: Array<[string, readonly string[], 'scene' | 'prop']> = [
    [F.scene, listing.scene, 'scene'],
    [F.prop, listing.prop, 'prop'],
    [F.props, listing.props, 'prop'],
  ];
  for (const [folder, files, kind] of places) {
    for (const file of files.filter(isImage)) push(`${folder}/${file}`, { kind, name: baseNameOf(file) });
  }
  return out;
}

// ---- filter classes ----------------------------------------------------------------------------

export const SUPPLEMENT_ASSET_FILTERS = [
  'all',
  'character',
  'character_audio',
  'character_reference_video',
  'character_wardrobe',
  'scene',
  'prop',
] as const;
export type SupplementAssetFilter = (typeof SUPPLEMENT_ASSET_FILTERS)[number];
export type SupplementFilterClass = Exclude<SupplementAssetFilter, 'all'> | 'other';

const inWardrobeFolder = (path: string) => path.replace(/\\/g, '/').toLowerCase().split('/').slice(0, -1).includes('wardrobe');

/** The class an item is filtered by: the character's audio, reference video or wardrobe, else its kind. */
export function supplementFilterClass(
  item: Pick<SupplementReference, 'kind' | 'mediaType' | 'referenceSubtype' | 'path' | 'name'>,
): SupplementFilterClass {
  if (item.kind !== 'character') return item.kind;
  const subtype = item.referenceSubtype.trim();
  if (item.mediaType === 'audio') return 'character_audio';
  if (item.mediaType === 'video' || subtype === '角色参考视频') return 'character_reference_video';
  if (subtype.startsWith('换装') || inWardrobeFolder(item.path) || parseWardrobeName(item.name) !== null) return 'character_wardrobe';
  return 'character';
}

export const matchesAssetFilter = (item: SupplementReference, filter: SupplementAssetFilter) =>
  filter === 'all' || supplementFilterClass(item) === filter;

// ---- counting --------------------------------------------------------------------------------

/** The picker's limits of a profile (or a model's) in the workspace counter's form. */
export const supplementLimits = (limits: Pick<VideoProfileLimits, 'maxImages' | 'maxVideos' | 'maxAudios'>): ReferenceLimits => ({
  images: limits.maxImages,
  videos: limits.maxVideos,
  audios: limits.maxAudios,
});

const sameFile = (a: SupplementReference, b: SupplementReference) =>
  a.refId === b.refId || (a.mediaType === b.mediaType && a.path === b.path);

/** The list with the added items appended, leaving out those already in it (same id, or the same file and media). */
export function appendReferences(current: readonly SupplementReference[], added: readonly SupplementReference[]): SupplementReference[] {
  const out = [...current];
  for (const item of added) if (!out.some((present) => sameFile(present, item))) out.push(item);
  return out;
}

/** Images, videos and audio of the current list merged with the ticked items, and whether a limit is exceeded. */
export function pickerCount(current: readonly SupplementReference[], ticked: readonly SupplementReference[], limits: ReferenceLimits) {
  const counts = countByMediaType(appendReferences(current, ticked));
  return { counts, overLimit: exceedsLimits(counts, limits) };
}
