import type { EpisodeEntry } from './episodes';

// Which episodes and clips a merge takes. The episode boxes follow their clips: an episode is
// ticked when every one of its clips is. The drop-down shows "all", one episode, or "custom"
// when the boxes match neither.

export interface MergeSelection {
  episodes: Record<string, boolean>;
  /** Keyed by episode, "/" and file name. */
  clips: Record<string, boolean>;
}

export const ALL_EPISODES = 'all';
export const CUSTOM_SELECTION = 'custom';
/** "all", "custom" or an episode name. */
export type SelectionMode = string;

export const clipKey = (episode: string, file: string) => `${episode}/${file}`;

function selectionOf(entries: readonly EpisodeEntry[], picked: (entry: EpisodeEntry) => boolean): MergeSelection {
  const selection: MergeSelection = { episodes: {}, clips: {} };
  for (const entry of entries) {
    const on = picked(entry);
    selection.episodes[entry.episode] = on;
    for (const file of entry.files) selection.clips[clipKey(entry.episode, file)] = on;
  }
  return selection;
}

/** Everything selected: the state after every list load. */
export const selectAll = (entries: readonly EpisodeEntry[]) => selectionOf(entries, () => true);

/** The selection a drop-down choice stands for: every clip, or exactly one episode's clips. */
export const selectionForMode = (entries: readonly EpisodeEntry[], mode: SelectionMode) =>
  mode === ALL_EPISODES ? selectAll(entries) : selectionOf(entries, (entry) => entry.episode === mode);

const selectedCount = (entry: EpisodeEntry, selection: MergeSelection) =>
  entry.files.filter((file) => selection.clips[clipKey(entry.episode, file)]).length;

/** An episode box is ticked when all of its clips are. */
export const isEpisodeFullySelected = (entry: EpisodeEntry, selection: MergeSelection) =>
  entry.files.length > 0 && selectedCount(entry, selection) === entry.files.length;

/** What the drop-down shows for the boxes as they are. */
export function selectionMode(entries: readonly EpisodeEntry[], selection: MergeSelection): SelectionMode {
  if (entries.length === 0) return ALL_EPISODES;
  const touched = entries.filter((entry) => selectedCount(entry, selection) > 0);
  if (touched.length === 0) return CUSTOM_SELECTION;
  if (entries.every((entry) => isEpisodeFullySelected(entry, selection))) return ALL_EPISODES;
  if (touched.length === 1 && isEpisodeFullySelected(touched[0], selection)) return touched[0].episode;
  return CUSTOM_SELECTION;
}

/** Ticking or clearing an episode box sets all of its clips. */
export function toggleEpisode(entries: readonly EpisodeEntry[], selection: MergeSelection, episode: string, on: boolean): MergeSelection {
  const entry = entries.find((item) => item.episode === episode);
  if (!entry) return selection;
  const clips = { ...selection.clips };
  for (const file of entry.files) clips[clipKey(episode, file)] = on;
  return { episodes: { ...selection.episodes, [episode]: on }, clips };
}

/** Ticking or clearing one clip; its episode box follows. */
export function toggleClip(
  entries: readonly EpisodeEntry[],
  selection: MergeSelection,
  episode: string,
  file: string,
  on: boolean,
): MergeSelection {
  const entry = entries.find((item) => item.episode === episode);
  if (!entry || !entry.files.includes(file)) return selection;
  const next: MergeSelection = { episodes: selection.episodes, clips: { ...selection.clips, [clipKey(episode, file)]: on } };
  return { episodes: { ...selection.episodes, [episode]: isEpisodeFullySelected(entry, next) }, clips: next.clips };
}

export interface ChosenEpisode {
  entry: EpisodeEntry;
  /** The selected clips in list order. */
  files: string[];
}

/** The episodes with selected clips, each with those clips in list order. */
export function chosenEpisodes(entries: readonly EpisodeEntry[], selection: MergeSelection): ChosenEpisode[] {
  return entries
    .map((entry) => ({ entry, files: entry.files.filter((file) => selection.clips[clipKey(entry.episode, file)]) }))
    .filter((chosen) => chosen.files.length > 0);
}

/** With "skip merged" on, episodes that already have a merged file drop out. */
export const episodesToMerge = (chosen: readonly ChosenEpisode[], skipMerged: boolean) =>
  skipMerged ? chosen.filter((item) => !item.entry.merged) : [...chosen];
