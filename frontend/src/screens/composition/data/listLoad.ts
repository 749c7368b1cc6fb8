import { errorText } from '../../../lib/errorText';
import {
  collectDisplayFallbacks,
  parseProjectJsonText,
  projectStore,
  readForDisplay,
  readProjectTextIfThere,
  type DisplayFallback,
  type DisplayFallbackSink,
  type Project,
} from '../../../services/projects';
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
// read here is the same whichever profile that is. That profile is only shown (no merge or subtitle
// run reads it): a confirmation file that cannot be read gives the default model and is named on
// the page.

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
  /** The files read for showing that could not be read, each shown as empty. */
  displayFallbacks: DisplayFallback[];
}

// A folder that does not exist lists as empty; a listing that fails fails the load.
const namesOf = async (read: () => Promise<string[]>) => {
  const names: unknown = await read();
  return Array.isArray(names) ? names.filter((name): name is string => typeof name === 'string') : [];
};

/** A JSON file for showing: null when it is not there or blank; one that cannot be read or parsed is told and shown as null. */
const readJsonForDisplay = (store: ClipListStore, projectId: string, path: string, tell: DisplayFallbackSink): Promise<unknown> =>
  readForDisplay(
    async () => {
      const text = await readProjectTextIfThere(store, projectId, path);
      return text === null ? null : parseProjectJsonText<unknown>(path, text, { empty: () => null });
    },
    null,
    { path, tell },
  );

/**
 * The profile the clips section works with, for showing: the remembered model option, checked
 * against the stored groups. A confirmation that cannot be read is told to `tell` and gives the
 * default model.
 */
export async function resolveClipProfileForDisplay(
  store: ClipListStore,
  projectId: string,
  options: readonly VideoClipModelOption[],
  tell: DisplayFallbackSink,
): Promise<VideoProfileId> {
  const confirmation = await readJsonForDisplay(store, projectId, GROUP_CONFIRMATION_PATH, tell);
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
    const fallbacks = collectDisplayFallbacks();
    const profileId =
      mode === 'episode-groups' ? await resolveClipProfileForDisplay(store, projectId, input.modelOptions ?? [], fallbacks.tell) : null;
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
      status.success(
        text('merge.list.loaded'),
        text('merge.list.loadedDetail', {
          files: text('merge.count.videoFiles', { count: counts.files }),
          episodes: text('merge.count.episodes', { count: counts.episodes }),
          m: counts.merged,
        }),
      );
    }
    return { project, entries, counts, profileId, empty: counts.files === 0, displayFallbacks: fallbacks.list() };
  } catch (error) {
    const reason = errorText(error);
    status.error(text('merge.list.loadFailed'), reason);
    throw new Error(text('merge.list.loadFailedToast', { error: reason }));
  }
}
