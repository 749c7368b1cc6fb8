import { AUDIO_EXTENSIONS, extensionOf, stemOf, VIDEO_EXTENSIONS, type MediaKind } from './mediaKinds';

// The project's own asset files offered by the "添加项目资产" dialog: character turnarounds
// and main images, reference videos and voices, wardrobe, scene and prop images. The rules
// here turn folder listings into candidates; reading the folders is the data layer's job.

export const ASSET_CATEGORIES = [
  'character',
  'character_audio',
  'character_reference_video',
  'character_wardrobe',
  'scene',
  'prop',
] as const;
export type AssetCategory = (typeof ASSET_CATEGORIES)[number];
export type AssetFilter = 'all' | AssetCategory;
export type AssetSubtype = 'turnaround' | 'main' | 'wardrobeImage';

export interface ProjectAssetCandidate {
  /** Project-relative path, the candidate's identity. */
  relativePath: string;
  name: string;
  category: AssetCategory;
  subtype?: AssetSubtype;
  mediaType: MediaKind;
  /** Filled by the data layer. */
  absolutePath?: string;
  previewUrl?: string;
  durationSeconds?: number;
}

export const ASSET_IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp'];
const VOICE_EXTENSIONS = [...AUDIO_EXTENSIONS, 'mp4'];

export const ASSET_FOLDERS = {
  turnarounds: 'assets/characters/multi-view',
  characters: 'assets/characters',
  characterVideos: 'assets/characters/videos',
  voices: 'assets/characters/voices',
  wardrobe: 'assets/wardrobe',
  scene: 'assets/scene',
  prop: 'assets/prop',
  props: 'assets/props',
} as const;

/** A project uses main images only when its mode is "main_only" (trimmed, any case). */
export const usesMainImagesOnly = (mode: string | null | undefined) => (mode ?? '').trim().toLowerCase() === 'main_only';

// "_three_view", "-three-views", "_threeview", "_3view", "_三视图" at the end of a name.
const TURNAROUND_SUFFIX = /[_-](?:three[_-]?views?|3view|三视图)$/i;

export const isTurnaroundName = (stem: string) => TURNAROUND_SUFFIX.test(stem);
export const withoutTurnaroundSuffix = (stem: string) => stem.replace(TURNAROUND_SUFFIX, '') || stem;

// A voice's name without a trailing "voice", "audio", "音频", "音色", "声音" or the suffix of a
// voice taken from a reference video.
const VOICE_SUFFIX = /[_\-\s]*(?:from[_-]?ref(?:erence)?[_-]?video|ref(?:erence)?[_-]?video|voice|audio|音频|音色|声音)$/i;
export const voiceName = (stem: string) => stem.replace(VOICE_SUFFIX, '').trim() || stem;

// Scene and prop names lose a leading "scene", "set" or "prop" word (also plural) and trailing
// media-extension words ("客厅_png", "剑.jpg").
const LEADING_WORD = /^(?:scenes?|sets?|props?)(?![a-z])[_\-\s.]*/i;
const TRAILING_EXTENSIONS = /(?:[._\-\s]+(?:png|jpe?g|webp|bmp|gif|tiff?|mp4|mov|m4v|mp3|wav))+$/i;
export const sceneOrPropName = (stem: string) => stem.replace(LEADING_WORD, '').replace(TRAILING_EXTENSIONS, '').trim() || stem;

/** File names of the asset folders; `wardrobe` maps each wardrobe folder (one level or two) to its files. */
export interface AssetListing {
  turnarounds: readonly string[];
  characters: readonly string[];
  characterVideos: readonly string[];
  voices: readonly string[];
  wardrobe: ReadonlyArray<{ folder: string; files: readonly string[] }>;
  scene: readonly string[];
  prop: readonly string[];
  props: readonly string[];
}

const isImage = (name: string) => ASSET_IMAGE_EXTENSIONS.includes(extensionOf(name));
const sameName = (name: string) => name.trim().toLowerCase();

// The candidates in dialog order, each relative path once. For the whitelist, audios are
// left out.
export function buildAssetCandidates(
  listing: AssetListing,
  options: { mainImagesOnly: boolean; forWhitelist: boolean },
): ProjectAssetCandidate[] {
  const out: ProjectAssetCandidate[] = [];
  const seen = new Set<string>();
  const push = (candidate: ProjectAssetCandidate) => {
    if (seen.has(candidate.relativePath)) return;
    if (options.forWhitelist && candidate.mediaType === 'audio') return;
    seen.add(candidate.relativePath);
    out.push(candidate);
  };

  // 1–2. Characters: turnarounds (not in main-only projects), then main images.
  const turnaroundNames = new Set<string>();
  const characterImages = listing.characters.filter(isImage);
  if (!options.mainImagesOnly) {
    for (const file of listing.turnarounds.filter(isImage)) {
      const name = withoutTurnaroundSuffix(stemOf(file));
      turnaroundNames.add(sameName(name));
      push({
        relativePath: `${ASSET_FOLDERS.turnarounds}/${file}`,
        name,
        category: 'character',
        subtype: 'turnaround',
        mediaType: 'image',
      });
    }
    for (const file of characterImages) {
      if (isTurnaroundName(stemOf(file))) turnaroundNames.add(sameName(withoutTurnaroundSuffix(stemOf(file))));
    }
  }
  for (const file of characterImages) {
    const stem = stemOf(file);
    const relativePath = `${ASSET_FOLDERS.characters}/${file}`;
    if (isTurnaroundName(stem)) {
      if (!options.mainImagesOnly) {
        push({ relativePath, name: withoutTurnaroundSuffix(stem), category: 'character', subtype: 'turnaround', mediaType: 'image' });
      }
    } else if (options.mainImagesOnly) {
      push({ relativePath, name: stem, category: 'character', subtype: 'main', mediaType: 'image' });
    } else if (!turnaroundNames.has(sameName(stem))) {
      push({ relativePath, name: stem, category: 'character', mediaType: 'image' });
    }
  }

  // 3. Reference videos and voices.
  for (const file of listing.characterVideos.filter((f) => (VIDEO_EXTENSIONS as readonly string[]).includes(extensionOf(f)))) {
    push({
      relativePath: `${ASSET_FOLDERS.characterVideos}/${file}`,
      name: stemOf(file),
      category: 'character_reference_video',
      mediaType: 'video',
    });
  }
  for (const file of listing.voices.filter((f) => VOICE_EXTENSIONS.includes(extensionOf(f)))) {
    push({
      relativePath: `${ASSET_FOLDERS.voices}/${file}`,
      name: voiceName(stemOf(file)),
      category: 'character_audio',
      mediaType: 'audio',
    });
  }

  // 4. Wardrobe images.
  for (const { folder, files } of listing.wardrobe) {
    for (const file of files.filter(isImage)) {
      push({
        relativePath: `${folder}/${file}`,
        name: stemOf(file),
        category: 'character_wardrobe',
        subtype: 'wardrobeImage',
        mediaType: 'image',
      });
    }
  }

  // 5. Scenes and props.
  const places: Array<[string, readonly string[], AssetCategory]> = [
    [ASSET_FOLDERS.scene, listing.scene, 'scene'],
    [ASSET_FOLDERS.prop, listing.prop, 'prop'],
    [ASSET_FOLDERS.props, listing.props, 'prop'],
  ];
  for (const [folder, files, category] of places) {
    for (const file of files.filter(isImage)) {
      push({ relativePath: `${folder}/${file}`, name: sceneOrPropName(stemOf(file)), category, mediaType: 'image' });
    }
  }
  return out;
}

export interface SelectionCounts {
  images: number;
  videos: number;
  audios: number;
}
export type ReferenceLimits = SelectionCounts;

export function countByMediaType(candidates: readonly Pick<ProjectAssetCandidate, 'mediaType'>[]): SelectionCounts {
  const counts: SelectionCounts = { images: 0, videos: 0, audios: 0 };
  for (const { mediaType } of candidates) counts[`${mediaType}s`] += 1;
  return counts;
}

export const exceedsLimits = (counts: SelectionCounts, limits: ReferenceLimits) =>
  counts.images > limits.images || counts.videos > limits.videos || counts.audios > limits.audios;
