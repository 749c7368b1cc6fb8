import { absoluteInProject, isWebUrl, recordPath } from '../../../lib/recordPaths';
import {
  AUDIO_EXTENSIONS,
  IMAGE_EXTENSIONS,
  VIDEO_EXTENSIONS,
  findAssetFile,
  previewPathsOfReference,
  referenceIsMissing,
  type AssetFileIndex,
  type DisplayReference,
  type MediaType,
  type ReferenceDisplayItem,
} from '../../groups';

// What a group card's reference tiles and the prompt editor's reference rows show of a
// reference: its preview paths, the file it opens, whether it is missing, and the tokens of the
// rows in use. The tiles and rows draw only this; nothing here reads a file.

export const TAIL_FRAME_SUBTYPE = '上一个视频的尾帧';
export const VOICE_SUBTYPE = '角色说话声音';

export type TileBadge = 'adopted' | 'unadopted' | 'calculating';

/** A planned prop board: the props it would merge and up to four of their pictures. */
export interface PlannedBoard {
  propNames: string[];
  propImages: string[];
}

/** A reference as a tile or row shows it. */
export interface ReferenceTileData {
  /** Stable list key. */
  key: string;
  kind: string;
  name: string;
  mediaType: MediaType;
  subtype: string;
  /** Pictures to try in order (absolute paths or web addresses). */
  shown: string[];
  /** The file a click opens, "" when none. */
  openable: string;
  missing: boolean;
  /** "image_<n>", "video_<n>" or "audio_<n>", "" when unnumbered. */
  token: string;
  plannedBoard?: PlannedBoard;
  /** The previous group's last frame, known only while the run goes. */
  runtimeTailFrame?: boolean;
  /** The role whose voice it carries, "" when none. */
  voiceRole: string;
  /** The voice file that the "音色" button plays, "" when none. */
  voicePreview: string;
}

/** What the display plan gives of a reference beyond its display form. */
export interface TileSource extends DisplayReference {
  token?: string;
  voiceRoleName?: string;
  /** The role's voice file, when the reference has a voice to preview. */
  voicePreviewPath?: string;
  /** Prop names of a board still to be merged; `paths` then hold prop pictures. */
  plannedBoardPropNames?: readonly string[];
  runtimeTailFrame?: boolean;
}

const MAX_BOARD_PICTURES = 4;

/** A path in the project made absolute, a web address kept; "" for anything that leaves the project. */
export function usablePath(projectPath: string, path: string): string {
  const accepted = recordPath(projectPath, path);
  if (!accepted) return '';
  return accepted.kind === 'url' ? accepted.url : absoluteInProject(projectPath, accepted.relative);
}

/** The tile of a display reference. */
export function referenceTileData(projectPath: string, source: TileSource, index: AssetFileIndex, key: string): ReferenceTileData {
  const base = {
    key,
    kind: source.kind,
    name: source.name,
    mediaType: source.mediaType,
    subtype: source.subtype,
    token: source.token ?? '',
    voiceRole: source.voiceRoleName?.trim() ?? '',
    voicePreview: source.voicePreviewPath ? usablePath(projectPath, source.voicePreviewPath) : '',
  };
  if (source.runtimeTailFrame) return { ...base, shown: [], openable: '', missing: false, runtimeTailFrame: true };
  if (source.plannedBoardPropNames) {
    const propImages = source.paths
      .map((path) => usablePath(projectPath, path))
      .filter(Boolean)
      .slice(0, MAX_BOARD_PICTURES);
    return {
      ...base,
      shown: propImages,
      openable: '',
      missing: false,
      plannedBoard: { propNames: [...source.plannedBoardPropNames], propImages },
    };
  }
  const preview = previewPathsOfReference(projectPath, source, index);
  const missing = referenceIsMissing(projectPath, source, index) || (source.mediaType === 'image' && preview.shown.length === 0);
  return { ...base, shown: preview.shown, openable: preview.openable, missing };
}

/** Missing references first, the others in plan order. */
export const missingFirst = <T extends Pick<ReferenceTileData, 'missing'>>(tiles: readonly T[]): T[] => [
  ...tiles.filter((tile) => tile.missing),
  ...tiles.filter((tile) => !tile.missing),
];

/** The audio reference that a tile's voice button plays. */
export function voiceReferenceOf(tile: ReferenceTileData): DisplayReference {
  return {
    kind: 'character',
    name: tile.voiceRole || tile.name,
    paths: tile.voicePreview ? [tile.voicePreview] : [],
    mediaType: 'audio',
    subtype: VOICE_SUBTYPE,
    requiresAsset: false,
  };
}

/** The voice source of a character whose voice is the sound of its reference video. */
const VIDEO_VOICE_SOURCE = '参考视频音色';

/**
 * The voice file a reference previews, project-relative ("" when none): an audio reference's own
 * file; a reference with a voice source, the voice file of its role (the sound taken from the
 * reference video first when that is the role's voice). The voice source itself is a label, never
 * a file.
 */
export function voicePreviewPathOf(
  reference: Pick<ReferenceDisplayItem, 'mediaType' | 'path' | 'paths' | 'name' | 'voiceRoleName' | 'voiceSource' | 'wardrobeBaseRoleName'>,
  index: AssetFileIndex,
): string {
  if (reference.mediaType === 'audio') return reference.path || reference.paths[0] || '';
  const source = reference.voiceSource?.trim() ?? '';
  if (!source) return '';
  const role = reference.voiceRoleName?.trim() || reference.wardrobeBaseRoleName?.trim() || reference.name.trim();
  const fromVideo = source === VIDEO_VOICE_SOURCE ? findAssetFile(index, 'voice', `${role}_from_ref_video`) : '';
  return fromVideo || findAssetFile(index, 'voice', role);
}

const MEDIA_EXTENSIONS: ReadonlySet<string> = new Set([
  ...IMAGE_EXTENSIONS,
  ...VIDEO_EXTENSIONS,
  ...AUDIO_EXTENSIONS,
  'gif',
  'bmp',
  'webm',
  'mkv',
  'avi',
  'flac',
  'ogg',
]);

/** Whether a path names a picture, sound or video file by its extension: the only files a tile hands to the system opener. */
export function isMediaFile(path: string): boolean {
  const name =
    path
      .split(/[?#]/)[0]
      .replace(/[\\/]+$/, '')
      .split(/[\\/]/)
      .pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot > 0 && MEDIA_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

/** Whether a file can be opened from the user's disk (not a web address, not empty). */
export const isLocalFile = (path: string) => !!path && !isWebUrl(path);

/** The rows with the enabled ones' tokens numbered again per media type in row order; others unchanged. */
export function renumberEnabledTokens<T extends { enabled: boolean; mediaType: MediaType; token: string }>(rows: readonly T[]): T[] {
  const counts: Record<MediaType, number> = { image: 0, video: 0, audio: 0 };
  return rows.map((row) => {
    if (!row.enabled) return row;
    counts[row.mediaType] += 1;
    return { ...row, token: `${row.mediaType}_${counts[row.mediaType]}` };
  });
}
