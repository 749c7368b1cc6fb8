import { isJsonObject } from '../../../../lib/aiJson';
import { errorText } from '../../../../lib/errorText';
import {
  collectDisplayFallbacks,
  failureNamingPath,
  isDamagedProjectFileError,
  parseProjectJsonText,
  readProjectFileSettled,
  readProjectTextIfThere,
  type DisplayFallbackSink,
  type Project,
  type projectStore,
} from '../../../../services/projects';
import { readVoiceMappingDocument, referenceImageMode, type TextLanguage } from '../../../assets';
import {
  WARDROBE_DIR,
  loadAssetFileIndex,
  loadAssetFileIndexForDisplay,
  readWardrobeSpans,
  voiceSourcesOf,
  type AssetFileIndex,
  type AssetIndexStore,
  type GroupDataStore,
  type WardrobeSpan,
} from '../../../groups';
import { profileOfVideoClipKey, type VideoClipModelOption, type VideoProfileId } from '../../../workspace';
import { loadClipIndex } from '../../data/indexes';
import { createLatestRequest, latestOnly, type LatestRequest } from '../../../../lib/latestRequest';
import { CLIP_INDEX_PATH, parseIndexText, type ClipIndexMap } from '../../model/indexes';
import { clipsText } from '../../model/language';
import type { SupplementReferenceContext } from '../model/collect';
import {
  CONFIRMATION_PATH,
  GROUP_FILE_PATTERN,
  SCRIPT_DIR,
  STORYBOARD_FILE_PATTERN,
  TASKS_FILE,
  VIDEOS_DIR,
  VOICE_MAPPING_PATH,
  WARDROBE_FILE_PATTERN,
} from '../model/files';
import {
  buildSupplementGroups,
  readStoryboardScenes,
  sortSupplementGroups,
  type SupplementGroup,
  type SupplementScene,
} from '../model/groups';
import { mergeRunningEntries, runningEntriesOf, type RunningEntry, type SupplementTasksFile } from '../model/taskRecords';
import { loadTasksFile } from './taskFiles';

// Loading the clip revision cards: the project record and the listings of the script and video
// folders, the asset file index of every folder the references look in, then every file the cards
// are made of (storyboards, groups, wardrobe ranges, task records, the clip index, the voice
// mapping and the stored clip model). Optional files that are missing or unreadable read as empty
// for the cards, and those that could not be read are named in the reference context, so that no
// revision is sent from it; only the project record and the script folder's listing fail the load. A tasks file that is
// there but damaged shows no records and a warning naming it (every change to it is refused).

export type SupplementLoadStore = AssetIndexStore & GroupDataStore & Pick<typeof projectStore, 'get'>;

export interface LoadSupplementInput {
  store: SupplementLoadStore;
  projectId: string;
  language: TextLanguage;
  /** The clip model options of the client configuration; the stored model is looked up among them. */
  modelOptions: readonly VideoClipModelOption[];
  /** Running entries this window started itself: they are kept whatever the file says. */
  ownEntries?: readonly RunningEntry[];
}

export interface LoadedSupplement {
  project: Project | null;
  projectPath: string;
  /** The profile of the stored clip model: it decides the reference limits. */
  profileId: VideoProfileId;
  /** By episode, then order. */
  groups: SupplementGroup[];
  /** Every storyboard shot by its id. */
  scenes: Map<string, SupplementScene>;
  clipIndex: ClipIndexMap;
  tasks: SupplementTasksFile;
  /** Why the tasks file could not be read (it is there but damaged); empty when it was read. */
  tasksWarning: string;
  /** The running records of the file, with this window's own entries kept. */
  running: RunningEntry[];
  /** What the references of a selection are gathered from. */
  context: SupplementReferenceContext;
  /** "补镜头分组已加载" with "{n} 个分组｜{m} 个已完成". */
  status: { title: string; detail: string };
}

const nameCollator = new Intl.Collator('en', { numeric: true });

const namesOf = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((name): name is string => typeof name === 'string') : [];

/**
 * The reads of one load for what the cards show: a file or folder that cannot be read shows as
 * empty, and its failure ("<path>: <error>") is kept in `unreadable`, which the reference context
 * carries so that a generation from it refuses.
 */
function displayReads(store: SupplementLoadStore, projectId: string, language?: TextLanguage, tell?: DisplayFallbackSink) {
  const unreadable: string[] = [];
  const settle = async <T>(path: string, read: () => Promise<T>, shown: T): Promise<T> => {
    const result = await readProjectFileSettled(read);
    if (result.ok) return result.value;
    const { error } = result;
    unreadable.push(failureNamingPath(path, error));
    tell?.({ path, reason: isDamagedProjectFileError(error) ? error.reason : errorText(error) || String(error) });
    return shown;
  };
  /** A JSON file's text: '' when it is not there; one that does not read or is not JSON is named. */
  const jsonText = async (path: string) => {
    const text = await readProjectTextIfThere(store, projectId, path);
    if (text) parseProjectJsonText(path, text, { empty: () => null, language });
    return text ?? '';
  };
  return {
    unreadable,
    settle,
    list: async (folder: string, extension?: string) =>
      namesOf(await settle<unknown>(folder, () => store.listProjectFiles(projectId, folder, extension), [])),
    read: (path: string) => settle(path, () => jsonText(path), ''),
  };
}

/** The files of a listing matching `pattern`, in name order, with the number the name carries. */
const numberedFiles = (names: readonly string[], pattern: RegExp) =>
  names
    .flatMap((name) => {
      const match = pattern.exec(name);
      return match ? [{ name, part: Number(match[1]) }] : [];
    })
    .sort((a, b) => nameCollator.compare(a.name, b.name));

/** Folders the revision references look in beyond the group index: hand drawings and the singular prop folder. */
const EXTRA_FOLDERS = ['assets/characters/handdraw', 'assets/prop'];
const WARDROBE_EPISODE = new RegExp(`^${WARDROBE_DIR}/(EP\\d+)$`, 'i');

/**
 * The groups family's asset index with the folders only clip revisions read listed as well. It is
 * for what the cards show: a folder that cannot be listed is empty, and named in `unreadable`.
 */
/** The folders clip revisions list beyond those of the groups family's index. */
function extraFoldersOf(index: AssetFileIndex): string[] {
  const episodes = Object.keys(index.filesByDir).flatMap((folder) => WARDROBE_EPISODE.exec(folder)?.[0] ?? []);
  return [...EXTRA_FOLDERS, ...episodes.map((folder) => `${folder}/handdraw`)].filter((folder) => !(folder in index.filesByDir));
}

export async function loadSupplementAssetIndexForDisplay(
  store: SupplementLoadStore,
  projectId: string,
  unreadable: string[],
  tell: DisplayFallbackSink,
): Promise<AssetFileIndex> {
  const index = await loadAssetFileIndexForDisplay(store, projectId, unreadable, tell);
  const extra = extraFoldersOf(index);
  const reads = displayReads(store, projectId, undefined, tell);
  const lists = await Promise.all(extra.map((folder) => reads.list(folder)));
  unreadable.push(...reads.unreadable);
  return { filesByDir: { ...index.filesByDir, ...Object.fromEntries(extra.map((folder, i) => [folder, lists[i]])) } };
}

/**
 * The reference context a clip revision is sent from, read when it starts (never the cards' load):
 * every folder of the index, the voice mapping and the wardrobe files, each failing on a file or
 * folder that is there and cannot be read or parsed, with an error naming it.
 */
export async function loadSupplementReferenceContext(
  store: SupplementLoadStore,
  projectId: string,
  language: TextLanguage,
): Promise<SupplementReferenceContext> {
  const failing = async <T>(path: string, read: () => Promise<T>): Promise<T> => {
    const result = await readProjectFileSettled(read);
    if (result.ok) return result.value;
    throw new Error(failureNamingPath(path, result.error));
  };
  const [project, scriptNames, baseIndex] = await Promise.all([
    store.get(projectId),
    failing(SCRIPT_DIR, () => store.listProjectFiles(projectId, SCRIPT_DIR, 'json')).then(namesOf),
    loadAssetFileIndex(store, projectId),
  ]);
  const extra = extraFoldersOf(baseIndex);
  const wardrobeFiles = numberedFiles(scriptNames, WARDROBE_FILE_PATTERN).filter((file) => file.part > 0);
  const [lists, voiceMapping, wardrobeSpans] = await Promise.all([
    Promise.all(extra.map((folder) => failing(folder, () => store.listProjectFiles(projectId, folder)).then(namesOf))),
    failing(VOICE_MAPPING_PATH, () => readVoiceMappingDocument(store, projectId, language)),
    Promise.all(
      wardrobeFiles.map(async (file) => {
        const path = `${SCRIPT_DIR}/${file.name}`;
        const text = (await failing(path, () => readProjectTextIfThere(store, projectId, path))) ?? '';
        if (text) parseProjectJsonText(path, text, { empty: () => null, language });
        return readWardrobeSpans(file.name, text);
      }),
    ),
  ]);
  return {
    projectPath: project?.projectPath ?? '',
    index: { filesByDir: { ...baseIndex.filesByDir, ...Object.fromEntries(extra.map((folder, i) => [folder, lists[i]])) } },
    voiceSources: voiceSourcesOf(voiceMapping),
    wardrobeSpans: wardrobeSpans.flat(),
    referenceImageMode: referenceImageMode(project),
  };
}

/** The profile of the stored clip model: its option's, else the one its task code names, else the default. */
export function supplementProfile(confirmationText: string, options: readonly VideoClipModelOption[]): VideoProfileId {
  const confirmation = parseIndexText(confirmationText);
  const stored = isJsonObject(confirmation) ? confirmation.selected_video_service_value : undefined;
  return profileOfVideoClipKey(typeof stored === 'string' ? stored : '', options);
}

/** "{n} 个分组｜{m} 个已完成": m counts the groups whose current record succeeded with an output. */
export function supplementCountsText(language: TextLanguage, groups: readonly SupplementGroup[]): string {
  const done = groups.filter((group) => group.status === 'success' && group.outputPath).length;
  return clipsText(language, 'supplement.loading.counts', { count: groups.length, done });
}

/** Loads the cards; a failure rejects with its message (shown as "加载补镜头分组失败：{error}"). */
export async function loadSupplement(input: LoadSupplementInput): Promise<LoadedSupplement> {
  const { store, projectId, language } = input;
  const fallbacks = collectDisplayFallbacks();
  const reads = displayReads(store, projectId, language, fallbacks.tell);
  const unreadable = reads.unreadable;
  const [project, scriptNames, videoNames, index] = await Promise.all([
    store.get(projectId),
    store.listProjectFiles(projectId, SCRIPT_DIR, 'json').then(namesOf),
    reads.list(VIDEOS_DIR, 'json'),
    loadSupplementAssetIndexForDisplay(store, projectId, unreadable, fallbacks.tell),
  ]);
  const projectPath = project?.projectPath ?? '';
  const read = reads.read;
  const inScript = (name: string) => scriptNames.includes(name);

  const storyboards = numberedFiles(scriptNames, STORYBOARD_FILE_PATTERN);
  const groupFiles = numberedFiles(scriptNames, GROUP_FILE_PATTERN);
  const wardrobeFiles = numberedFiles(scriptNames, WARDROBE_FILE_PATTERN).filter((file) => file.part > 0);
  const confirmationName = CONFIRMATION_PATH.slice(SCRIPT_DIR.length + 1);
  const clipIndexName = CLIP_INDEX_PATH.slice(VIDEOS_DIR.length + 1);

  const readTasks = async (): Promise<{ tasks: SupplementTasksFile; warning: string }> => {
    if (!inScript(TASKS_FILE)) return { tasks: {}, warning: '' };
    try {
      return { tasks: await loadTasksFile(store, projectId, language), warning: '' };
    } catch (error) {
      return { tasks: {}, warning: errorText(error) };
    }
  };

  const [voiceMapping, confirmationText, tasksRead, clipIndex, storyboardTexts, groupTexts, wardrobeSpans] = await Promise.all([
    reads.settle(VOICE_MAPPING_PATH, () => readVoiceMappingDocument(store, projectId, language), {}),
    inScript(confirmationName) ? read(CONFIRMATION_PATH) : '',
    readTasks(),
    videoNames.includes(clipIndexName) ? loadClipIndex(store, projectId, projectPath) : {},
    Promise.all(storyboards.map((file) => read(`${SCRIPT_DIR}/${file.name}`))),
    Promise.all(groupFiles.map((file) => read(`${SCRIPT_DIR}/${file.name}`))),
    Promise.all(wardrobeFiles.map(async (file) => readWardrobeSpans(file.name, await read(`${SCRIPT_DIR}/${file.name}`)))),
  ]);

  const scenes = new Map<string, SupplementScene>();
  storyboards.forEach((file, i) => readStoryboardScenes(parseIndexText(storyboardTexts[i]), file.part, scenes));
  const { tasks } = tasksRead;
  const profileId = supplementProfile(confirmationText, input.modelOptions);
  const groups = sortSupplementGroups(
    groupFiles.flatMap((file, i) =>
      buildSupplementGroups(parseIndexText(groupTexts[i]), file.part, { scenes, clipIndex, tasks, profileId, projectPath, language }),
    ),
  );
  const spans: WardrobeSpan[] = wardrobeSpans.flat();
  return {
    project,
    projectPath,
    profileId,
    groups,
    scenes,
    clipIndex,
    tasks,
    tasksWarning: tasksRead.warning,
    running: mergeRunningEntries(runningEntriesOf(tasks), input.ownEntries ?? []),
    context: {
      projectPath,
      index,
      voiceSources: voiceSourcesOf(voiceMapping),
      wardrobeSpans: spans,
      referenceImageMode: referenceImageMode(project),
      unreadable: [...new Set(unreadable)],
      displayFallbacks: fallbacks.list(),
    },
    status: { title: clipsText(language, 'supplement.loading.loaded'), detail: supplementCountsText(language, groups) },
  };
}

/** The section's loads: each starts a new request, and a load overtaken by a newer one answers null. */
export interface SupplementLoader {
  load(input: LoadSupplementInput): Promise<LoadedSupplement | null>;
  /** Drops every load under way (the section went away). */
  cancel(): void;
}

export function createSupplementLoader(latest: LatestRequest = createLatestRequest()): SupplementLoader {
  return {
    load: async (input) => (await latestOnly(latest, () => loadSupplement(input)))?.value ?? null,
    cancel: () => latest.cancel(),
  };
}
