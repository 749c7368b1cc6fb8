import { errorText } from '../../../lib/errorText';
import { projectStore, type Project } from '../../../services/projects';
import { chooseVideoModel } from '../../clips';
import { groupPageProfile, type VideoClipModelOption, type VideoProfileId } from '../../workspace';
import {
  CLIP_FOLDER,
  episodeCounts,
  episodeFolders,
  flatSceneEpisodes,
  groupEpisodes,
  isVideoFile,
  listLoadingDetail,
  MERGED_FOLDER,
  type CompositionSourceMode,
  type EpisodeCounts,
  type EpisodeEntry,
} from '../model/episodes';
import { compositionText } from '../model/language';
import type { TextLanguage } from '../../assets';

// Loading the clip list of the merge section: the project record, the clips by episode in the
// section's folder layout, and which episodes already have a merged file. The episode-folder
// layout first settles the video model profile the way the clips section does; every folder
// read here is the same whichever profile that is.

export const GROUP_CONFIRMATION_PATH = 'assets/script/video_group_confirmation.json';

/** The project files the list reads. */
export interface ClipListStore {
  get(projectId: string): Promise<Project | null>;
  listProjectDirectories(projectId: string, relativeDir: string): Promise<string[]>;
  listProjectFiles(projectId: string, relativeDir: string): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
}

/** The status line of the section: `(message, detail, progress)`. */
export type StatusShortcut = (message: string, detail?: string, progress?: { completed: number; total: number } | null) => void;

export interface SectionStatus {
  idle: StatusShortcut;
  running: StatusShortcut;
  success: StatusShortcut;
  warning: StatusShortcut;
  error: StatusShortcut;
}

export interface ClipListInput {
  projectId: string;
  mode: CompositionSourceMode;
  language: TextLanguage;
  status: SectionStatus;
  /** The video model options of the clips section (episode-groups layout only). */
  modelOptions?: readonly VideoClipModelOption[];
  store?: ClipListStore;
}

export interface LoadedClipList {
  project: Project | null;
  entries: EpisodeEntry[];
  counts: EpisodeCounts;
  /** The video model profile the clips section works with; null in the flat layout. */
  profileId: VideoProfileId | null;
  /** No clip at all: the section shows the "generate clips first" text. */
  empty: boolean;
}

// A folder that does not exist lists as empty; a listing that fails fails the load.
const namesOf = async (read: () => Promise<string[]>) => {
  const names: unknown = await read();
  return Array.isArray(names) ? names.filter((name): name is string => typeof name === 'string') : [];
};

async function readJsonForDisplay(store: ClipListStore, projectId: string, path: string): Promise<unknown> {
  try {
    return JSON.parse(await store.readProjectTextFile(projectId, path));
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: the profile the list reports, which no merge reads; a confirmation that cannot be read gives the default model
    return null;
  }
}

/** The profile the clips section works with: the remembered model option, checked against the stored groups. */
export async function resolveClipProfile(
  store: ClipListStore,
  projectId: string,
  options: readonly VideoClipModelOption[],
): Promise<VideoProfileId> {
  const confirmation = await readJsonForDisplay(store, projectId, GROUP_CONFIRMATION_PATH);
  const choice = chooseVideoModel(options, confirmation);
  return groupPageProfile(choice.key, choice.profileId, confirmation, options);
}

async function episodeEntries(store: ClipListStore, projectId: string, mode: CompositionSourceMode, merged: string[]) {
  if (mode === 'flat-scenes') {
    return flatSceneEpisodes(await namesOf(() => store.listProjectFiles(projectId, CLIP_FOLDER)), merged);
  }
  const folders = episodeFolders(await namesOf(() => store.listProjectDirectories(projectId, CLIP_FOLDER)));
  const listings = await Promise.all(
    folders.map(async (folder) => ({
      folder,
      files: await namesOf(() => store.listProjectFiles(projectId, `${CLIP_FOLDER}/${folder}`)),
    })),
  );
  return groupEpisodes(listings, merged);
}

/**
 * Loads the list and publishes its status. A failure publishes the error status and rejects with
 * the toast text ("加载视频片段列表失败：{error}").
 */
export async function loadClipList(input: ClipListInput): Promise<LoadedClipList> {
  const { projectId, mode, language, status } = input;
  const store = input.store ?? projectStore;
  const text = (key: string, vars?: Record<string, string | number>) => compositionText(language, key, vars);
  status.running(text('merge.list.loading'), listLoadingDetail(mode));
  try {
    const profileId = mode === 'episode-groups' ? await resolveClipProfile(store, projectId, input.modelOptions ?? []) : null;
    const [project, mergedNames] = await Promise.all([
      store.get(projectId),
      namesOf(() => store.listProjectFiles(projectId, MERGED_FOLDER)),
    ]);
    const merged = mergedNames.filter(isVideoFile);
    const entries = await episodeEntries(store, projectId, mode, merged);
    const counts = episodeCounts(entries);
    if (counts.files === 0) {
      status.warning(text('merge.list.emptyFolder'), listLoadingDetail(mode));
    } else {
      status.success(text('merge.list.loaded'), text('merge.list.loadedDetail', { n: counts.files, k: counts.episodes, m: counts.merged }));
    }
    return { project, entries, counts, profileId, empty: counts.files === 0 };
  } catch (error) {
    const reason = errorText(error);
    status.error(text('merge.list.loadFailed'), reason);
    throw new Error(text('merge.list.loadFailedToast', { error: reason }));
  }
}
