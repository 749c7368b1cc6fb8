import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { errorText } from '../../../lib/errorText';
import {
  isDamagedProjectFileError,
  parseProjectJsonText,
  type Project,
  type ProjectFileBundle,
  type projectStore,
} from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import {
  GROUP_CONFIRMATION_PATH,
  GROUP_DIR,
  episodeGroups,
  groupFilePath,
  groupJsonOptions,
  groupOverridesInEffect,
  groupPromptFilePath,
  groupSignature,
  groupStatesInEffect,
  loadGroupReferenceContextForDisplay,
  readGroupShots,
  storyboardEpisode,
  type GroupContextStore,
  type GroupDataStore,
  type GroupPromptOverride,
  type GroupReferenceContext,
  type GroupShot,
  type GroupStatePair,
  type IgnoreListReader,
  type StoredGroup,
} from '../../groups';
import { groupPageProfile, type VideoProfileId } from '../../workspace';
import {
  CLIP_FAILURE_INDEX_PATH,
  CLIP_INDEX_PATH,
  parseIndexText,
  readClipIndex,
  readFailureIndex,
  type ClipIndexMap,
  type FailureIndexMap,
} from '../model/indexes';
import {
  DIRECTOR_NOTES_FILE,
  buildGroupRecords,
  groupCountsText,
  sortShots,
  visibleGroups,
  type ClipGroupRecord,
  type GroupViewBuilder,
} from '../model/groupRecords';
import { clipsText } from '../model/language';

// Loading the video clips section's groups: two bundle reads (the script folder's listing with the
// confirmation file, then every file the groups are made of) beside the loading context of their
// references; the shots with their clips; each episode's groups, signature, state and overrides;
// and the group records the cards show.

export type ClipLoadStore = GroupContextStore & GroupDataStore & Pick<typeof projectStore, 'get' | 'readProjectFileBundle'>;

export interface LoadClipGroupsInput<V extends object> {
  store: ClipLoadStore;
  projectId: string;
  language: TextLanguage;
  /** The selected model option's key and profile. */
  selectedKey: string;
  selectedProfile: VideoProfileId;
  readIgnoreList: IgnoreListReader;
  buildView: GroupViewBuilder<V>;
}

export interface LoadedClipGroups<V extends object> {
  project: Project | null;
  projectPath: string;
  /** The profile in effect for the stored model value. */
  profileId: VideoProfileId;
  confirmation: JsonObject;
  states: GroupStatePair;
  shots: GroupShot[];
  /** Episode → its stored groups and their signature ("" without groups). */
  episodes: Record<number, { groups: StoredGroup[]; signature: string }>;
  overrides: Record<number, Record<string, GroupPromptOverride>>;
  clipIndex: ClipIndexMap;
  failures: FailureIndexMap;
  context: GroupReferenceContext;
  /** Every group of an episode with shots, by episode and order. */
  groups: ClipGroupRecord<V>[];
  /** The groups of confirmed episodes. */
  visible: ClipGroupRecord<V>[];
  /** The status published when the load succeeds: "视频分组已加载" with "{n} 个分组｜{m} 个已生成". */
  status: { title: string; detail: string };
}

const SHOT_FILE = /^voice_scenes_out_part\d+\.json$/;

const bundleTexts = (bundle: ProjectFileBundle | null | undefined): Record<string, string> =>
  isJsonObject(bundle?.textByPath) ? bundle.textByPath : {};

/** The shot files of a listing, by episode then name. */
export const shotFilesOf = (names: readonly string[]) =>
  names.filter((name) => SHOT_FILE.test(name)).sort((a, b) => storyboardEpisode(a) - storyboardEpisode(b) || (a < b ? -1 : a > b ? 1 : 0));

/** An episode's overrides from the bundle's text, a redraw project's style lines left out; nothing is written. */
const episodeOverrides = (text: string | undefined, projectType: unknown): Record<string, GroupPromptOverride> =>
  groupOverridesInEffect(parseIndexText(text), projectType);

/** The error naming a file whose text is there and not JSON, with its reason; null when it is missing, blank or JSON. */
function unparsedText(path: string, text: string | undefined, language: TextLanguage): { message: string; reason: string } | null {
  try {
    parseProjectJsonText(path, text ?? '', { empty: () => null, language });
    return null;
  } catch (error) {
    return { message: errorText(error), reason: isDamagedProjectFileError(error) ? error.reason : errorText(error) };
  }
}

/** Loads the groups; a failure rejects with its message (shown as "加载视频分组失败：{error}"). */
export async function loadClipGroups<V extends object>(input: LoadClipGroupsInput<V>): Promise<LoadedClipGroups<V>> {
  const { store, projectId, language } = input;
  const [project, first] = await Promise.all([
    store.get(projectId),
    store.readProjectFileBundle(projectId, [GROUP_DIR], [GROUP_CONFIRMATION_PATH]),
  ]);
  const projectPath = project?.projectPath ?? '';
  const listing = (first?.filesByDirectory?.[GROUP_DIR] ?? []).filter((name): name is string => typeof name === 'string');
  // Which episodes are confirmed cannot be told from a damaged file: the load fails naming it.
  const confirmation = parseProjectJsonText(GROUP_CONFIRMATION_PATH, bundleTexts(first)[GROUP_CONFIRMATION_PATH] ?? '', groupJsonOptions());
  const profileId = groupPageProfile(input.selectedKey, input.selectedProfile, confirmation);

  const shotFiles = shotFilesOf(listing);
  const episodeNumbers = [...new Set(shotFiles.map(storyboardEpisode))].filter((n) => n > 0);
  const notesPath = listing.includes(DIRECTOR_NOTES_FILE) ? `${GROUP_DIR}/${DIRECTOR_NOTES_FILE}` : '';
  const paths = [
    CLIP_INDEX_PATH,
    CLIP_FAILURE_INDEX_PATH,
    ...(notesPath ? [notesPath] : []),
    ...shotFiles.map((name) => `${GROUP_DIR}/${name}`),
    ...episodeNumbers.flatMap((episode) => [groupFilePath(episode), groupPromptFilePath(episode)]),
  ];
  const [second, loadedContext] = await Promise.all([
    store.readProjectFileBundle(projectId, [], paths),
    // What the cards show; a run refuses on the files it names as unreadable.
    loadGroupReferenceContextForDisplay(
      store,
      projectId,
      { projectPath, characterReferenceImageMode: project?.characterReferenceImageMode ?? '' },
      input.readIgnoreList,
      language,
    ),
  ]);
  const texts = bundleTexts(second);
  let context = loadedContext;

  // The clip index decides what a run skips as made: one that does not parse shows no clips and is
  // named in the context, so no run acts on the cards while it stands.
  const indexProblem = unparsedText(CLIP_INDEX_PATH, texts[CLIP_INDEX_PATH], language);
  if (indexProblem)
    context = {
      ...context,
      unreadable: [...(context.unreadable ?? []), indexProblem.message],
      displayFallbacks: [...(context.displayFallbacks ?? []), { path: CLIP_INDEX_PATH, reason: indexProblem.reason }],
    };
  // Every other text the cards are made of that does not parse shows as empty, named on the page.
  const told = paths
    .filter((path) => path !== CLIP_INDEX_PATH)
    .flatMap((path) => {
      const problem = unparsedText(path, texts[path], language);
      return problem ? [{ path, reason: problem.reason }] : [];
    });
  if (told.length > 0) context = { ...context, displayFallbacks: [...(context.displayFallbacks ?? []), ...told] };
  const clipIndex = readClipIndex(parseIndexText(texts[CLIP_INDEX_PATH]), projectPath);
  const failures = readFailureIndex(parseIndexText(texts[CLIP_FAILURE_INDEX_PATH]));
  if (notesPath && texts[notesPath] === undefined) throw new Error(clipsText(language, 'load.directorNotesUnread'));
  const notes = notesPath ? parseIndexText(texts[notesPath]) : undefined;

  const shotLists = shotFiles.map((name) => {
    const text = texts[`${GROUP_DIR}/${name}`];
    if (text === undefined) throw new Error(clipsText(language, 'load.storyboardUnread', { file: name }));
    return readGroupShots(name, text, clipIndex, projectPath);
  });
  const shots = sortShots(shotLists.flat());

  const states = groupStatesInEffect(confirmation, profileId);
  const withShots = [...new Set(shots.map((shot) => shot.partNum))].filter((n) => n > 0).sort((a, b) => a - b);
  const episodes: LoadedClipGroups<V>['episodes'] = {};
  const overrides: LoadedClipGroups<V>['overrides'] = {};
  await Promise.all(
    withShots.map(async (episode) => {
      const groupText = texts[groupFilePath(episode)];
      const groups = episodeGroups(episode, groupText);
      episodes[episode] = { groups, signature: groupText ? await groupSignature(parseIndexText(groupText)) : '' };
      overrides[episode] = episodeOverrides(texts[groupPromptFilePath(episode)], project?.projectType);
    }),
  );

  const groups = buildGroupRecords({
    groups: withShots.flatMap((episode) => episodes[episode].groups),
    shots,
    overrides,
    states: states.parts,
    failures,
    notes,
    context,
    buildView: input.buildView,
  });
  const visible = visibleGroups(groups, states.parts);
  return {
    project,
    projectPath,
    profileId,
    confirmation,
    states,
    shots,
    episodes,
    overrides,
    clipIndex,
    failures,
    context,
    groups,
    visible,
    status: { title: clipsText(language, 'load.loaded'), detail: groupCountsText(language, visible) },
  };
}
