import { mediaApi } from '../../../services/native';
import { errorText } from '../../../lib/errorText';
import {
  buildAbsoluteProjectPath,
  collectDisplayFallbacks,
  projectStore,
  REDRAW_PROJECT_TYPE,
  type DisplayFallback,
  type DisplayFallbackSink,
  type Project,
} from '../../../services/projects';
import { createProjectFileFinderForDisplay, type AssetFileStore, type DisplayFileFinder, type ProjectFileFinder } from '../model/files';
import {
  assetItems,
  readListFileForDisplay,
  readListWithDerivedFields,
  sourceItems,
  wardrobeItems,
  type AssetItem,
  type AssetPayloads,
  type ItemContext,
  type ListFileRead,
  type WardrobeFileEntries,
} from '../model/items';
import { parseDocument } from '../model/merge';
import { assetListPath, type AssetKind } from '../model/records';
import { ASSETS_PAGE_CACHE_SIZE, assetsPageCacheKey, LruCache } from '../model/registries';
import { assetText, type TextLanguage } from '../model/texts';
import { loadWardrobeFileEntriesForDisplay, SCRIPT_DIR, storyboardParts } from '../model/wardrobe';
import { storyboardUsage, type StoryboardUsage } from './storyboardUsage';

// Loading the assets page: the asset lists (and a redraw project's source lists), the
// storyboards' voice and usage information, the wardrobe files and the project record, read in
// parallel; the derived fields written back into the lists that changed; the cards built.

/** The project store functions the page uses; tests pass an in-memory store. */
export interface AssetsPageStore extends AssetFileStore {
  get(projectId: string): Promise<Project | null>;
}

/** The page's store in the running studio: the native project store and file times. */
export const liveAssetsPageStore: AssetsPageStore = projectStore;
export const liveFileModifiedTimeMs = (absolutePath: string) => mediaApi.getFileModifiedTimeMs(absolutePath);

export { REDRAW_PROJECT_TYPE };
export const isRedrawProject = (project: Pick<Project, 'projectType'> | null | undefined) =>
  (project?.projectType ?? '').trim() === REDRAW_PROJECT_TYPE;

/** The cards of a project and the lists they were built from. */
export interface AssetCards {
  project: Project | null;
  assets: AssetItem[];
  payloads: AssetPayloads;
  sourceAssets: AssetItem[];
  sourcePayloads: AssetPayloads;
}

export interface AssetsPageData extends AssetCards {
  /**
   * The list files (and the redraw source lists) that are there and could not be read, and the
   * folders that could not be listed: each one's error, naming it. They show as empty; a run given
   * the page's lists or cards refuses on them while there are any.
   */
  unreadableLists?: readonly string[];
  /** Each file or folder this load could not read and shows as empty, once each: the page names them. */
  displayFallbacks: DisplayFallback[];
  /** At least one storyboard voice file exists. */
  hasStoryboards: boolean;
  usage: StoryboardUsage;
  /** The list files the derived-field write-back changed. */
  written: string[];
}

export interface LoadAssetsOptions {
  store: AssetsPageStore;
  projectId: string;
  language: TextLanguage;
  /** Modification time of an absolute path (the newer reference video wins); none: the first found. */
  fileModifiedTimeMs?: (absolutePath: string) => Promise<number | null | undefined>;
}

const KINDS: readonly AssetKind[] = ['character', 'scene', 'prop'];

/**
 * Whether a project file may be there, from its folder's listing (a new project has none yet).
 * A folder that cannot be listed says nothing: the file is read, and its read tells.
 */
async function fileListed(finder: DisplayFileFinder, path: string): Promise<boolean> {
  const slash = path.lastIndexOf('/');
  const dot = path.lastIndexOf('.');
  const names = await finder.listed(path.slice(0, slash), path.slice(dot + 1));
  if (names === null) return true;
  const name = path.slice(slash + 1).toLowerCase();
  return names.some((candidate) => candidate.replace(/^.*\//, '').toLowerCase() === name);
}

/** A source list as the page shows it (a missing one is not read); one that does not read carries its error. */
async function readSourcePayload(
  store: AssetFileStore,
  finder: DisplayFileFinder,
  projectId: string,
  path: string,
  tell: DisplayFallbackSink,
): Promise<ListFileRead> {
  if (!(await fileListed(finder, path))) return { payload: {} };
  return readListFileForDisplay(store, projectId, path, tell);
}

async function readSourcePayloads(
  store: AssetFileStore,
  finder: DisplayFileFinder,
  projectId: string,
  tell: DisplayFallbackSink,
): Promise<ListFileRead[]> {
  return Promise.all(KINDS.map((kind) => readSourcePayload(store, finder, projectId, assetListPath(kind, true), tell)));
}

/** What the cards are built from, however it was read. */
export interface AssetCardSources {
  project: Project | null;
  payloads: AssetPayloads;
  sourcePayloads: AssetPayloads;
  wardrobeFiles: readonly WardrobeFileEntries[];
  usage: StoryboardUsage;
}

export interface AssetCardLookup {
  /** Looks up each card's pictures, voices and videos. */
  finder: ProjectFileFinder;
  language: TextLanguage;
  /** Modification time of an absolute path (the newer reference video wins); none: the first found. */
  fileModifiedTimeMs?: LoadAssetsOptions['fileModifiedTimeMs'];
}

/**
 * The cards of what was read: characters, scenes, props, then wardrobes, and a redraw project's
 * source cards. The page and the runs build them alike; only their readers differ.
 */
export async function buildAssetCards(
  { project, payloads, sourcePayloads, wardrobeFiles, usage }: AssetCardSources,
  { finder, language, fileModifiedTimeMs }: AssetCardLookup,
): Promise<AssetCards> {
  const context: ItemContext = {
    finder,
    language,
    voices: usage.voices,
    sceneCounts: usage.sceneCounts,
    propCounts: usage.propCounts,
    modifiedAt: fileModifiedTimeMs
      ? async (relativePath) => {
          const absolute = buildAbsoluteProjectPath(project, relativePath);
          if (!absolute) return undefined;
          return (await fileModifiedTimeMs(absolute)) ?? undefined;
        }
      : undefined,
  };
  const [listed, wardrobes, sourceAssets] = await Promise.all([
    assetItems(payloads, context),
    wardrobeItems(wardrobeFiles, context),
    isRedrawProject(project) ? sourceItems(sourcePayloads, context) : Promise.resolve([]),
  ]);
  return { project, assets: [...listed, ...wardrobes], payloads, sourceAssets, sourcePayloads };
}

export async function loadAssetsPageData({ store, projectId, language, fileModifiedTimeMs }: LoadAssetsOptions): Promise<AssetsPageData> {
  const fallbacks = collectDisplayFallbacks();
  // eslint-disable-next-line quorvel/no-display-reads-in-flows -- display only: a folder that does not list gives no storyboards, so nothing is written back, and answers `listed` with null, so each list is read and its read tells
  const finder = createProjectFileFinderForDisplay(store, projectId, fallbacks.tell);
  const storyboards = finder.list(SCRIPT_DIR, 'json').then(async (names) => {
    const parts = [...storyboardParts(names)];
    const read = await Promise.all(
      parts.map(async ([part, name]) => {
        const path = `${SCRIPT_DIR}/${name}`;
        try {
          return { part, path, content: await store.readProjectTextFile(projectId, path) };
        } catch (error) {
          // Display only, and said on the page: the cards show what the readable storyboards say; nothing is written back then.
          fallbacks.tell({ path, reason: errorText(error) || String(error) });
          return null;
        }
      }),
    );
    const files = read.filter((file): file is { part: number; path: string; content: string } => file !== null);
    // A storyboard that is not JSON adds nothing to the cards: the page says so, naming it.
    for (const file of files)
      if (file.content.trim() && parseDocument(file.content) === undefined)
        fallbacks.tell({ path: file.path, reason: assetText(language, 'page.storyboardNotJson') });
    // Every listed storyboard read and parsed: only then do the derived fields go back into the lists.
    const complete =
      files.length === parts.length && files.every((file) => !file.content.trim() || parseDocument(file.content) !== undefined);
    return { exists: parts.length > 0, files, complete };
  });
  // The lists are read once each, inside their write queues; the derived fields go back into
  // them from the complete set of storyboards only: one that does not read could name a speaker.
  const derived = storyboards.then((found) =>
    found.files.length > 0 && found.complete ? storyboardUsage(found.files, found.exists) : null,
  );
  const lists = Promise.all(
    KINDS.map((kind) =>
      readListWithDerivedFields(
        store,
        projectId,
        kind,
        fileListed(finder, assetListPath(kind)),
        // eslint-disable-next-line quorvel/no-failure-as-value -- no write: without the storyboards' usage nothing is written back
        derived.catch(() => null),
        fallbacks.tell,
      ),
    ),
  );
  const [project, [characters, sets, props], sourceReads, found, wardrobeFiles] = await Promise.all([
    store.get(projectId),
    lists,
    readSourcePayloads(store, finder, projectId, fallbacks.tell),
    storyboards,
    // eslint-disable-next-line quorvel/no-display-reads-in-flows -- display only: the wardrobe cards; the write-back of the derived fields rests on the storyboards and the lists alone
    loadWardrobeFileEntriesForDisplay(store, projectId, fallbacks.tell, finder),
  ]);
  const [sourceCharacters, sourceSets, sourceProps] = sourceReads;
  const unreadableLists = [characters, sets, props, ...sourceReads].flatMap((read) => (read.unreadable ? [read.unreadable] : []));
  const written = [characters, sets, props].flatMap((read) => (read.written ? [read.written] : []));
  const hasStoryboards = found.exists;
  const usage = storyboardUsage(found.files, hasStoryboards);
  const cards = await buildAssetCards(
    {
      project,
      payloads: { characters: characters.payload, sets: sets.payload, props: props.payload },
      sourcePayloads: { characters: sourceCharacters.payload, sets: sourceSets.payload, props: sourceProps.payload },
      wardrobeFiles,
      usage,
    },
    { finder, language, fileModifiedTimeMs },
  );
  // The folders the cards' files were looked for in and could not be listed: a run that skips what
  // exists would otherwise take their files for missing.
  unreadableLists.push(...finder.unlisted());
  return {
    ...cards,
    unreadableLists,
    displayFallbacks: fallbacks.list(),
    hasStoryboards,
    usage,
    written,
  };
}

// ---- page memory ----------------------------------------------------------------------------

/** What the page keeps of a load; `displayFallbacks` is what it says it could not read (none when absent). */
export type CachedAssetsPage = Pick<
  AssetsPageData,
  'project' | 'assets' | 'payloads' | 'sourceAssets' | 'sourcePayloads' | 'unreadableLists'
> &
  Partial<Pick<AssetsPageData, 'displayFallbacks'>>;

/** The last loaded pages, per project and interface language, the least recently used out first. */
export const assetsPageCache = new LruCache<CachedAssetsPage>(ASSETS_PAGE_CACHE_SIZE);

export function rememberAssetsPage(projectId: string, uiLanguage: string, data: CachedAssetsPage): void {
  const { project, assets, payloads, sourceAssets, sourcePayloads, unreadableLists, displayFallbacks } = data;
  assetsPageCache.set(assetsPageCacheKey(projectId, uiLanguage), {
    project,
    assets,
    payloads,
    sourceAssets,
    sourcePayloads,
    unreadableLists,
    displayFallbacks,
  });
}

export const cachedAssetsPage = (projectId: string, uiLanguage: string) => assetsPageCache.get(assetsPageCacheKey(projectId, uiLanguage));
