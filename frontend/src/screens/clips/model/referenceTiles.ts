import { absoluteInProject, isWebUrl, recordPath } from '../../../lib/recordPaths';
import { previewPathsOfReference, referenceIsMissing, type AssetFileIndex, type DisplayReference, type MediaType } from '../../groups';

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

/** Whether a file can be opened from the user's disk (not a web address, not empty). */
export const isLocalFile = (path: string) => !!path && !isWebUrl(path);

/** Token parts of "<kind>_<n>"; an unreadable token takes the media type and 1. */
export function tokenParts(token: string, mediaType: MediaType): { media: MediaType; n: number } {
  const match = /^(image|video|audio)_(\d+)$/i.exec(token.trim());
  if (!match) return { media: mediaType, n: 1 };
  return { media: match[1].toLowerCase() as MediaType, n: Number(match[2]) };
}

/** The rows with the enabled ones' tokens numbered again per media type in row order; others unchanged. */
export function renumberEnabledTokens<T extends { enabled: boolean; mediaType: MediaType; token: string }>(rows: readonly T[]): T[] {
  const counts: Record<MediaType, number> = { image: 0, video: 0, audio: 0 };
  return rows.map((row) => {
    if (!row.enabled) return row;
    counts[row.mediaType] += 1;
    return { ...row, token: `${row.mediaType}_${counts[row.mediaType]}` };
  });
}
