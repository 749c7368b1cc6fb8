import { naturalChineseCompare } from '../../../lib/names';
import { compositionText } from './language';
import type { TextLanguage } from '../../assets';

// The clips of a project by episode: which files count as clips in each folder layout, the order
// clips are joined in, and the entries the list shows. Everything here works on names only; the
// folders are read by the data layer.

/** The two layouts of the clip folder. */
export type CompositionSourceMode = 'episode-groups' | 'flat-scenes';

export const CLIP_FOLDER = 'output/videos';
export const MERGED_FOLDER = 'output/merged_videos';
export const MERGED_TMP_FOLDER = `${MERGED_FOLDER}/.tmp`;
export const MERGED_THUMBNAIL_FOLDER = `${MERGED_FOLDER}/thumbnails`;

const VIDEO_FILE = /\.(?:mp4|avi|mov)$/i;
const EPISODE_FOLDER = /^EP(\d+)$/i;
const GROUP_CLIP = /^(?:EP\d+_)?GROUP\d+(?:_\d+(?:\.\d+)?s)?\.(?:mp4|avi|mov)$/i;
const SHOT_CLIP = /^EP\d+_SC\d+(?:_\d+)?\.(?:mp4|avi|mov)$/i;
const SHOT_EPISODE = /^EP\d+/i;

/** The name without its last extension. */
export function stemOf(fileName: string): string {
  const name = fileName.trim();
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export const isVideoFile = (name: string) => VIDEO_FILE.test(name.trim());

export const isEpisodeFolder = (name: string) => EPISODE_FOLDER.test(name.trim());

/** The episode a folder holds: its name in upper case. */
export const episodeNameOfFolder = (name: string) => name.trim().toUpperCase();

/** The number of an episode name or folder; a name that is not "EP<digits>" sorts after every number. */
export function episodeNumberOf(name: string): number {
  const match = EPISODE_FOLDER.exec(name.trim());
  return match ? Number(match[1]) : Number.POSITIVE_INFINITY;
}

export const isGroupClip = (name: string) => GROUP_CLIP.test(name.trim());

/** A shot clip of the flat layout; a lip-synced "_s2v" render is not one. */
export const isShotClip = (name: string) => SHOT_CLIP.test(name.trim()) && !/_s2v$/i.test(stemOf(name));

/** The episode a shot clip belongs to ("EP01_SC02_3.mp4" → "EP01"); "" for other names. */
export function shotClipEpisode(name: string): string {
  const match = SHOT_EPISODE.exec(name.trim());
  return match ? match[0].toUpperCase() : '';
}

/** The merged file of an episode: the first video file whose stem, upper-cased, is the episode name. */
export function mergedFileOf(episode: string, mergedFiles: readonly string[]): string | null {
  const name = episode.trim().toUpperCase();
  return mergedFiles.find((file) => isVideoFile(file) && stemOf(file).toUpperCase() === name) ?? null;
}

// ---------------------------------------------------------------------------------------------
// Clip order

// A token stands between the ends of the name and "_".
const GROUP_TOKEN = /(?:^|_)GROUP(\d+)(?=_|$)/i;
const SHOT_TOKEN = /(?:^|_)SC(\d+)(?:_(\d+))?(?=_|$)/i;

interface ClipSortKey {
  kind: number;
  n: number;
  m: number;
  stem: string;
}

function clipSortKey(fileName: string): ClipSortKey {
  const stem = stemOf(fileName);
  const group = GROUP_TOKEN.exec(stem);
  if (group) return { kind: 0, n: Number(group[1]), m: -1, stem };
  const shot = SHOT_TOKEN.exec(stem);
  if (shot) return { kind: 1, n: Number(shot[1]), m: shot[2] === undefined ? -1 : Number(shot[2]), stem };
  return { kind: 2, n: 0, m: -1, stem };
}

/** Group clips by group number first, then shot clips by shot and take, then the rest; ties by natural name order. */
export function compareClips(a: string, b: string): number {
  const ka = clipSortKey(a);
  const kb = clipSortKey(b);
  return ka.kind - kb.kind || ka.n - kb.n || ka.m - kb.m || naturalChineseCompare(ka.stem, kb.stem);
}

export const sortClips = (files: readonly string[]) => [...files].sort(compareClips);

// ---------------------------------------------------------------------------------------------
// Episode entries

export interface EpisodeEntry {
  /** The episode name, upper case ("EP01"). */
  episode: string;
  /** The episode's own folder under the clip folder as it is spelled on disk; null in the flat layout. */
  folder: string | null;
  /** Clip file names in clip order. */
  files: string[];
  merged: boolean;
  mergedFile: string | null;
}

function entry(episode: string, folder: string | null, files: string[], mergedFiles: readonly string[]): EpisodeEntry {
  const mergedFile = mergedFileOf(episode, mergedFiles);
  return { episode, folder, files: sortClips(files), merged: mergedFile !== null, mergedFile };
}

const byEpisodeNumber = (a: EpisodeEntry, b: EpisodeEntry) =>
  episodeNumberOf(a.episode) - episodeNumberOf(b.episode) || naturalChineseCompare(a.episode, b.episode);

/** The flat layout: shot clips of the clip folder grouped by their episode prefix. */
export function flatSceneEpisodes(clipFiles: readonly string[], mergedFiles: readonly string[]): EpisodeEntry[] {
  const byEpisode = new Map<string, string[]>();
  for (const file of [...clipFiles].filter(isShotClip).sort(naturalChineseCompare)) {
    const episode = shotClipEpisode(file);
    byEpisode.set(episode, [...(byEpisode.get(episode) ?? []), file.trim()]);
  }
  return [...byEpisode].map(([episode, files]) => entry(episode, null, files, mergedFiles)).sort(byEpisodeNumber);
}

export interface EpisodeFolderListing {
  folder: string;
  files: readonly string[];
}

/** The episode-folder layout: group clips of each "EP<n>" folder; folders without one are left out. */
export function groupEpisodes(folders: readonly EpisodeFolderListing[], mergedFiles: readonly string[]): EpisodeEntry[] {
  const entries: EpisodeEntry[] = [];
  const seen = new Set<string>();
  for (const { folder, files } of folders) {
    if (!isEpisodeFolder(folder)) continue;
    const episode = episodeNameOfFolder(folder);
    // "ep01" and "EP01" side by side on a case-sensitive disk: the first listed one is the episode.
    if (seen.has(episode)) continue;
    const clips = files.filter(isGroupClip).map((file) => file.trim());
    if (clips.length === 0) continue;
    seen.add(episode);
    entries.push(entry(episode, folder.trim(), clips, mergedFiles));
  }
  return entries.sort(byEpisodeNumber);
}

/** The sorted episode folders of the clip folder's subfolders. */
export const episodeFolders = (names: readonly string[]) =>
  names.filter(isEpisodeFolder).sort((a, b) => episodeNumberOf(a) - episodeNumberOf(b) || naturalChineseCompare(a, b));

/** Where a clip lies, relative to the project. */
export const clipRelativePath = (entry: Pick<EpisodeEntry, 'folder'>, file: string) =>
  entry.folder ? `${CLIP_FOLDER}/${entry.folder}/${file}` : `${CLIP_FOLDER}/${file}`;

/** The detail of the loading status: the clip folder, with "/EPxx" in the episode-folder layout. */
export const listLoadingDetail = (mode: CompositionSourceMode) => (mode === 'flat-scenes' ? CLIP_FOLDER : `${CLIP_FOLDER}/EPxx`);

export interface EpisodeCounts {
  files: number;
  episodes: number;
  merged: number;
}

export const episodeCounts = (entries: readonly EpisodeEntry[]): EpisodeCounts => ({
  files: entries.reduce((sum, item) => sum + item.files.length, 0),
  episodes: entries.length,
  merged: entries.filter((item) => item.merged).length,
});

/** The merged file of an episode, or the file its merge would write. */
export const mergedFileName = (entry: Pick<EpisodeEntry, 'episode' | 'mergedFile'>) => entry.mergedFile ?? `${entry.episode}.mp4`;

export interface MergedPlaylist {
  items: { episode: string; file: string }[];
  index: number;
}

/** Every merged episode in list order, starting at the chosen one. */
export function mergedPlaylist(entries: readonly EpisodeEntry[], episode: string): MergedPlaylist {
  const items = entries
    .filter((item) => item.merged || item.episode === episode)
    .map((item) => ({ episode: item.episode, file: mergedFileName(item) }));
  return {
    items,
    index: Math.max(
      0,
      items.findIndex((item) => item.episode === episode),
    ),
  };
}

// ---------------------------------------------------------------------------------------------
// Clip labels

/** The clip's name without extension and without a trailing "_merged". */
export const clipBaseName = (fileName: string) => stemOf(fileName).replace(/_merged$/i, '');

/** "Group 3" for a group clip (group 0 shows as 1), "SC 02" for a shot clip, else the bare name. */
export function clipLabel(language: TextLanguage, fileName: string): string {
  const base = clipBaseName(fileName);
  const group = /^(?:EP\d+_)?GROUP(\d+)(?:_\d+(?:\.\d+)?s)?$/i.exec(base);
  if (group) return compositionText(language, 'merge.clipGroup', { n: Number(group[1]) || 1 });
  const shot = /^EP\d+_SC(\d+)(?:_\d+)?$/i.exec(base);
  if (shot) return compositionText(language, 'merge.clipShot', { n: shot[1] });
  return base;
}
