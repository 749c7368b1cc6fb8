import { mediaApi } from '../../../services/native';
import { buildAbsoluteProjectPath, projectStore, REDRAW_PROJECT_TYPE, type Project } from '../../../services/projects';
import { createProjectFileFinder, type AssetFileStore } from '../model/files';
import {
  assetItems,
  sourceItems,
  wardrobeItems,
  writeBackDerivedFields,
  type AssetItem,
  type AssetPayloads,
  type ItemContext,
} from '../model/items';
import { assetListPath, type AssetKind } from '../model/records';
import { ASSETS_PAGE_CACHE_SIZE, assetsPageCacheKey, LruCache } from '../model/registries';
import type { TextLanguage } from '../model/texts';
import { loadWardrobeFileEntries, SCRIPT_DIR, storyboardParts } from '../model/wardrobe';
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

export interface AssetsPageData {
  project: Project | null;
  assets: AssetItem[];
  payloads: AssetPayloads;
  sourceAssets: AssetItem[];
  sourcePayloads: AssetPayloads;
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

/** A list file's parsed content; a missing or unreadable file counts as {}. */
async function readPayload(store: AssetFileStore, projectId: string, path: string): Promise<unknown> {
  try {
    return JSON.parse(await store.readProjectTextFile(projectId, path));
  } catch {
    return {};
  }
}

async function readPayloads(store: AssetFileStore, projectId: string, source: boolean): Promise<AssetPayloads> {
  const [characters, sets, props] = await Promise.all(KINDS.map((kind) => readPayload(store, projectId, assetListPath(kind, source))));
  return { characters, sets, props };
}

const PAYLOAD_FIELD: Readonly<Record<string, keyof AssetPayloads>> = {
  [assetListPath('character')]: 'characters',
  [assetListPath('scene')]: 'sets',
  [assetListPath('prop')]: 'props',
};

export async function loadAssetsPageData({ store, projectId, language, fileModifiedTimeMs }: LoadAssetsOptions): Promise<AssetsPageData> {
  const finder = createProjectFileFinder(store, projectId);
  const storyboardFiles = finder.list(SCRIPT_DIR, 'json').then(async (names) => {
    const parts = [...storyboardParts(names)];
    const read = await Promise.all(
      parts.map(async ([part, name]) => {
        try {
          return { part, content: await store.readProjectTextFile(projectId, `${SCRIPT_DIR}/${name}`) };
        } catch {
          return null;
        }
      }),
    );
    return { exists: parts.length > 0, files: read.filter((file): file is { part: number; content: string } => file !== null) };
  });
  const [project, payloads, sourcePayloads, storyboards, wardrobeFiles] = await Promise.all([
    store.get(projectId),
    readPayloads(store, projectId, false),
    readPayloads(store, projectId, true),
    storyboardFiles,
    loadWardrobeFileEntries(store, projectId, finder),
  ]);

  const hasStoryboards = storyboards.exists;
  const usage = storyboardUsage(storyboards.files, hasStoryboards);
  let written: string[] = [];
  // Written back only from storyboards actually read: unreadable ones say nothing of who speaks.
  if (storyboards.files.length > 0) {
    written = await writeBackDerivedFields(store, projectId, usage.voices, usage.sceneCounts, usage.propCounts);
    // The cards carry what now stands in the files.
    await Promise.all(
      written.map(async (path) => {
        const field = PAYLOAD_FIELD[path];
        if (field) payloads[field] = await readPayload(store, projectId, path);
      }),
    );
  }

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
  const redraw = isRedrawProject(project);
  const [listed, wardrobes, sourceAssets] = await Promise.all([
    assetItems(payloads, context),
    wardrobeItems(wardrobeFiles, context),
    redraw ? sourceItems(sourcePayloads, context) : Promise.resolve([]),
  ]);
  return { project, assets: [...listed, ...wardrobes], payloads, sourceAssets, sourcePayloads, hasStoryboards, usage, written };
}

// ---- page memory ----------------------------------------------------------------------------

export type CachedAssetsPage = Pick<AssetsPageData, 'project' | 'assets' | 'payloads' | 'sourceAssets' | 'sourcePayloads'>;

/** The last loaded pages, per project and interface language, the least recently used out first. */
export const assetsPageCache = new LruCache<CachedAssetsPage>(ASSETS_PAGE_CACHE_SIZE);

export function rememberAssetsPage(projectId: string, uiLanguage: string, data: CachedAssetsPage): void {
  const { project, assets, payloads, sourceAssets, sourcePayloads } = data;
  assetsPageCache.set(assetsPageCacheKey(projectId, uiLanguage), { project, assets, payloads, sourceAssets, sourcePayloads });
}

export const cachedAssetsPage = (projectId: string, uiLanguage: string) => assetsPageCache.get(assetsPageCacheKey(projectId, uiLanguage));
