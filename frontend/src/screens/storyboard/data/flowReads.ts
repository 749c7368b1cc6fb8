import { errorText } from '../../../lib/errorText';
import { naturalChineseCompare } from '../../../lib/names';
import { compareShotIdsByNumber } from '../../../lib/shotIds';
import {
  errorNamingPath,
  listFolderNamingIt,
  parseProjectJsonText,
  partFilesOfListing,
  readProjectTextIfThere,
  type ListedPartFile,
  type Project,
} from '../../../services/projects';
import { WARDROBE_FILE_PATTERN, wardrobeFilePath } from '../../assets';
import { storyboardText } from '../model/language';
import { pictureFile, type AssetFile } from '../model/matching';
import {
  episodeStoryboardPath,
  IMAGE_ASSET_FOLDERS,
  IMAGE_EXTENSIONS,
  REDRAW_SOURCE_SHOT_DIR,
  readShots,
  SCRIPT_PART_DIR,
  scriptPartFilePart,
  STORYBOARD_DIR,
  storyboardFileName,
  storyboardFilePart,
  type ShotRecord,
} from '../model/shots';
import type { StoryboardFlowBase } from './pageData';

// What a flow decides from, read when the flow runs: the project record and the folder listings
// that give paths, "this one exists" answers and whole sets. A folder that is not there lists as
// empty (the store answers so); any other failure rejects naming the folder, so the flow stops
// before its first write or task. What the page loaded for showing is never used here.

export type FlowReadEnv = Pick<StoryboardFlowBase, 'store' | 'projectId' | 'language'> & Partial<Pick<StoryboardFlowBase, 'notify'>>;

/** The message of a listing of `dir` that failed, naming the folder. */
export const unlistedMessage = (env: Pick<FlowReadEnv, 'language'>, dir: string) => (error: unknown) =>
  storyboardText(env.language, 'reads.unlisted', { dir, error: errorText(error) || String(error) });

/**
 * One storyboard per episode of a listing of `assets/script` ("voice_scenes_out_part<N>.json"), in
 * episode order: of two names of an episode ("…_part2.json" and "…_part02.json"), the two-digit one.
 */
export const storyboardsByEpisode = (names: readonly string[]): ListedPartFile[] =>
  partFilesOfListing(names, (name) => storyboardFilePart(name) || null, storyboardFileName);

const lastSegment = (name: string) => name.replace(/^.*[\\/]/, '');

/**
 * One wardrobe file per episode of a listing of `assets/script` ("wardrobe_part<N>.json"), in
 * episode order: of two names of an episode, the two-digit one.
 */
export const wardrobesByEpisode = (names: readonly string[]): ListedPartFile[] =>
  partFilesOfListing(
    names,
    (name) => {
      const episode = Number(WARDROBE_FILE_PATTERN.exec(lastSegment(name))?.[1] ?? 0);
      return episode > 0 ? episode : null;
    },
    (episode) => lastSegment(wardrobeFilePath(episode)),
  );

/** An episode's wardrobe file among the listed ones (an older "wardrobe_part1.json" keeps its name), else the two-digit name a new one gets. */
export const episodeWardrobePath = (wardrobes: readonly ListedPartFile[], episode: number): string => {
  const listed = wardrobes.find((file) => file.part === episode);
  return listed ? `${STORYBOARD_DIR}/${lastSegment(listed.name)}` : wardrobeFilePath(episode);
};

// The warnings each flow environment has given: a run that lists the folder again (once per
// episode, say) says it once. A job runs with an environment of its own, so each run says it; the
// page's single edits share the page's, so saving shot after shot says it once while the page is open.
const toldDoubles = new WeakMap<object, Set<string>>();

/** Tells, once per flow environment, each episode whose file is listed under two names and the one used. */
function tellPartFileDoubles(env: FlowReadEnv, files: readonly ListedPartFile[]): void {
  const { notify } = env;
  if (!notify) return;
  const told = toldDoubles.get(env) ?? new Set<string>();
  toldDoubles.set(env, told);
  for (const { part, name, passedOver } of files) {
    if (passedOver.length === 0) continue;
    const path = (file: string) => `${STORYBOARD_DIR}/${file}`;
    const text = storyboardText(env.language, 'reads.partFileTwice', {
      episode: part,
      files: [name, ...passedOver].map(path).join(env.language === 'en' ? ', ' : '、'), // zh-only: the Chinese list joiner
      used: path(name),
    });
    if (told.has(text)) continue;
    told.add(text);
    notify.warning(text);
  }
}

const listScriptFolderNow = (env: FlowReadEnv): Promise<string[]> =>
  listFolderNamingIt(
    STORYBOARD_DIR,
    () => env.store.listProjectFiles(env.projectId, STORYBOARD_DIR, 'json'),
    unlistedMessage(env, STORYBOARD_DIR),
  );

/** The storyboard files of `assets/script`, one per episode (`storyboardsByEpisode`), in episode order. */
export async function listStoryboardsNow(env: FlowReadEnv): Promise<string[]> {
  const files = storyboardsByEpisode(await listScriptFolderNow(env));
  tellPartFileDoubles(env, files);
  return files.map((file) => file.name);
}

/** The wardrobe files of `assets/script`, one per episode (`wardrobesByEpisode`); pick one with `episodeWardrobePath`. */
export async function listWardrobesNow(env: FlowReadEnv): Promise<ListedPartFile[]> {
  const files = wardrobesByEpisode(await listScriptFolderNow(env));
  tellPartFileDoubles(env, files);
  return files;
}

/**
 * Where an episode's storyboard is, listed now: its file as the project holds it (an older
 * one-digit "voice_scenes_out_part1.json" keeps its name), else the two-digit name of a new one.
 */
export async function storyboardPathNow(env: FlowReadEnv, episode: number): Promise<string> {
  return episodeStoryboardPath(await listStoryboardsNow(env), episode);
}

/** The script part files of `assets/pre_clipped` ("…_part<N>.txt"), in natural order. */
export async function listScriptPartsNow(env: FlowReadEnv): Promise<string[]> {
  const names = await listFolderNamingIt(
    SCRIPT_PART_DIR,
    () => env.store.listProjectTextFiles(env.projectId, SCRIPT_PART_DIR),
    unlistedMessage(env, SCRIPT_PART_DIR),
  );
  return names.filter((name) => scriptPartFilePart(name) > 0).sort(naturalChineseCompare);
}

/** The JSON files of `redraw/source_shot` (the redraw's source shots), listed now. */
export const listSourceShotsNow = (env: FlowReadEnv): Promise<string[]> =>
  listFolderNamingIt(
    REDRAW_SOURCE_SHOT_DIR,
    () => env.store.listProjectFiles(env.projectId, REDRAW_SOURCE_SHOT_DIR, 'json'),
    unlistedMessage(env, REDRAW_SOURCE_SHOT_DIR),
  );

/**
 * Every storyboard's shots as the files are now, by shot id. A storyboard gone since the listing
 * (or blank) holds no shots; one that cannot be read or is not JSON rejects naming it, since what
 * it holds is not known.
 */
export async function readShotsNow(env: FlowReadEnv): Promise<ShotRecord[]> {
  const files = await listStoryboardsNow(env);
  const perFile = await Promise.all(
    files.map(async (name) => {
      const path = `${STORYBOARD_DIR}/${name}`;
      const text = await readProjectTextIfThere(env.store, env.projectId, path, errorNamingPath(path));
      if (text === null) return [];
      parseProjectJsonText(path, text, { empty: () => null, language: env.language });
      return readShots(name, text);
    }),
  );
  return perFile.flat().sort((a, b) => compareShotIdsByNumber(a.sceneId, b.sceneId));
}

/** The project record as it is now; null when the project is gone. */
export const readProjectNow = (env: Pick<StoryboardFlowBase, 'store' | 'projectId'>): Promise<Project | null> =>
  env.store.get(env.projectId);

const isImage = (name: string) => (IMAGE_EXTENSIONS as readonly string[]).includes((/\.([^.]+)$/.exec(name)?.[1] ?? '').toLowerCase());

/**
 * The pictures of the project's picture folders (characters, turnarounds, scenes, props), listed
 * now; with `only`, of the folders whose label it accepts.
 */
export async function listPicturesNow(env: FlowReadEnv, only: (label: string) => boolean = () => true): Promise<AssetFile[]> {
  const perFolder = await Promise.all(
    IMAGE_ASSET_FOLDERS.filter(({ label }) => only(label)).map(async ({ dir, label }) =>
      (await listFolderNamingIt(dir, () => env.store.listProjectFiles(env.projectId, dir), unlistedMessage(env, dir)))
        .filter(isImage)
        .sort(naturalChineseCompare)
        .map((name) => pictureFile(label, `${dir}/${name}`)),
    ),
  );
  const seen = new Set<string>();
  return perFolder.flat().filter((picture) => !seen.has(picture.relativePath) && Boolean(seen.add(picture.relativePath)));
}
