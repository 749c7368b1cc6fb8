import { isJsonObject } from '../../../lib/aiJson';
import { trimName } from '../../../lib/names';
import { fileNameOf, mediaTypeOfPath, type MediaType } from './assetIndex';
import { parseWardrobeName, roleOfName } from './groupShots';

// One reference of a group in the one form the studio keeps everywhere (files and memory), the
// error raised when a group's references cannot fit the model's limits, and the helpers that tell
// a reference's role and whether it belongs to a wardrobe.

export type ReferenceKind = 'character' | 'scene' | 'prop' | 'other';
export type ReferenceMediaType = MediaType;

export interface ReferenceAssetInfo {
  kind: ReferenceKind;
  name: string;
  path: string;
  reference_type: string;
  reference_subtype: string;
  media_type: ReferenceMediaType;
  reference_media_type: ReferenceMediaType;
  image_token: string;
  requires_asset: boolean;
  voice_role_name?: string;
  voice_source?: string;
  wardrobe_base_role_name?: string;
  wardrobe_from_sc?: string;
  wardrobe_to_sc?: string;
  composite_left_name?: string;
  composite_right_name?: string;
  composite_prop_names?: string[];
  carries_voice_reference?: boolean;
}

/** Added to the duration limits before a total counts as over. */
export const DURATION_TOLERANCE_SECONDS = 0.05;
/** Assumed length of a locally made reference video, and its longest length. */
export const LOCAL_REFERENCE_VIDEO_SECONDS = 4;
export const BOARD_MIN_PROPS = 2;
export const BOARD_MAX_PROPS = 4;
export const BOARD_STEM_MAX_LENGTH = 180;

/** Raised when a group's references exceed the limits; carries the references at that moment. */
export class ReferenceAssetLimitError extends Error {
  readonly references: ReferenceAssetInfo[];
  constructor(message: string, references: readonly ReferenceAssetInfo[]) {
    super(message);
    this.name = 'ReferenceAssetLimitError';
    this.references = references.map((reference) => ({ ...reference }));
  }
}

const LIMIT_PREFIXES = ['参考素材超限：', 'Reference assets exceed the limits:'];
export const isLimitMessage = (message: string) => LIMIT_PREFIXES.some((prefix) => message.startsWith(prefix));

const MEDIA_TYPES: readonly string[] = ['image', 'video', 'audio'];
const KINDS: readonly string[] = ['character', 'scene', 'prop', 'other'];

export const fileStemOf = (path: string) => fileNameOf(path).replace(/\.[^.]*$/, '');

const PATH_KEYS = [
  'path',
  'image_path',
  'imagePath',
  'preview_path',
  'previewPath',
  'reference_video_path',
  'referenceVideoPath',
  'video_path',
  'videoPath',
  'voice_preview_path',
  'voicePreviewPath',
] as const;

function firstText(entry: Record<string, unknown>, keys: readonly string[]): string {
  for (const key of keys) {
    const text = trimName(entry[key]);
    if (text) return text;
  }
  return '';
}

const optionalText = (value: unknown) => (typeof value === 'string' || typeof value === 'number' ? trimName(value) : undefined);

/** One entry in the normal form, without its token; null when it has no path. */
function normaliseEntry(entry: Record<string, unknown>): Omit<ReferenceAssetInfo, 'image_token'> | null {
  const path = firstText(entry, PATH_KEYS);
  if (!path) return null;
  const kind = (KINDS.includes(entry.kind as string) ? entry.kind : 'other') as ReferenceKind;
  const given = [entry.media_type, entry.reference_media_type].find((value) => MEDIA_TYPES.includes(value as string));
  const mediaType = (given as ReferenceMediaType | undefined) ?? mediaTypeOfPath(path);
  const info: Omit<ReferenceAssetInfo, 'image_token'> = {
    kind,
    name: firstText(entry, ['name', 'asset_name', 'scene_title']) || fileNameOf(path),
    path,
    reference_type: typeof entry.reference_type === 'string' ? entry.reference_type : '',
    reference_subtype: trimName(entry.reference_subtype),
    media_type: mediaType,
    reference_media_type: mediaType,
    requires_asset: typeof entry.requires_asset === 'boolean' ? entry.requires_asset : kind === 'character' && mediaType !== 'audio',
  };
  const texts = [
    'voice_role_name',
    'voice_source',
    'wardrobe_base_role_name',
    'wardrobe_from_sc',
    'wardrobe_to_sc',
    'composite_left_name',
    'composite_right_name',
  ] as const;
  for (const key of texts) {
    const text = optionalText(entry[key]);
    if (text) info[key] = text;
  }
  if (Array.isArray(entry.composite_prop_names)) {
    const names = entry.composite_prop_names.map(trimName).filter(Boolean);
    if (names.length > 0) info.composite_prop_names = names;
  }
  if (typeof entry.carries_voice_reference === 'boolean') info.carries_voice_reference = entry.carries_voice_reference;
  return info;
}

/** Tokens "image_<n>", "video_<n>", "audio_<n>" numbered from 1 per media type in list order. */
export function withTokens(references: readonly Omit<ReferenceAssetInfo, 'image_token'>[]): ReferenceAssetInfo[] {
  const counts: Record<ReferenceMediaType, number> = { image: 0, video: 0, audio: 0 };
  return references.map((reference) => {
    counts[reference.media_type] += 1;
    return { ...reference, image_token: `${reference.media_type}_${counts[reference.media_type]}` };
  });
}

/**
 * The normal form of a reference list: entries without a path and later entries with the same
 * media type and path are dropped, and the tokens are numbered again.
 */
export function normaliseReferences(value: unknown): ReferenceAssetInfo[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const kept: Omit<ReferenceAssetInfo, 'image_token'>[] = [];
  for (const entry of value) {
    if (!isJsonObject(entry)) continue;
    const info = normaliseEntry(entry);
    if (!info) continue;
    const key = `${info.media_type}\n${info.path}`;
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(info);
  }
  return withTokens(kept);
}

/** A wardrobe name "<role>_<from>_<to>", each end "EP<n>_SC<m>", "SC<m>" or a number. */
/** The role of a reference: base role, voice role, the role of a wardrobe name, name, file stem, file name. */
export function roleOfReference(
  reference: Pick<ReferenceAssetInfo, 'name' | 'path' | 'wardrobe_base_role_name' | 'voice_role_name'>,
): string {
  const candidates = [
    reference.wardrobe_base_role_name,
    reference.voice_role_name,
    parseWardrobeName(reference.name)?.roleName,
    reference.name,
    fileStemOf(reference.path),
    fileNameOf(reference.path),
  ];
  for (const candidate of candidates) {
    const text = trimName(candidate);
    if (text) return roleOfName(text);
  }
  return '';
}

/** A wardrobe reference: "换装" subtype, a base role, a wardrobe name, or a file in the wardrobe folders. */
export function isWardrobeReference(reference: ReferenceAssetInfo): boolean {
  if (reference.reference_subtype.startsWith('换装')) return true;
  if (trimName(reference.wardrobe_base_role_name)) return true;
  if (parseWardrobeName(reference.name)) return true;
  const path = reference.path.replace(/\\/g, '/');
  return /(^|\/)assets\/wardrobe\//i.test(path);
}
