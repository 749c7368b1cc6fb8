import { naturalChineseCompare } from '../../../lib/names';
import { compareShotIdsByNumber } from '../../../lib/shotIds';
import { errorText } from '../../../lib/errorText';
import {
  collectDisplayFallbacks,
  isDamagedProjectFileError,
  parseProjectJsonText,
  projectStore,
  readForDisplay,
  type DisplayFallbackSink,
  type Project,
} from '../../../services/projects';
import { convertFileSrc } from '../../../shell';
import { assetListPath, parseWardrobeFile, readKindList, readVoiceMappingDocument, wardrobeFilePart, type AssetKind } from '../../assets';
import type { StoryboardFlowVariant } from '../../workspace';
import { readIgnoreListForDisplay } from './ignoreList';
import type { ReferenceVideoFile, StoryboardPageData, StoryboardStore } from './pageData';
import {
  pictureFile,
  projectAbsolutePath,
  referenceVideoFile,
  videoPoster,
  voiceAssetFile,
  voiceMappingOf,
  wardrobeRanges,
  type AssetFile,
  type WardrobeRange,
} from '../model/matching';
import {
  IMAGE_ASSET_FOLDERS,
  IMAGE_EXTENSIONS,
  parseStoryboard,
  REFERENCE_VIDEO_EXTENSIONS,
  SCRIPT_PART_DIR,
  STORYBOARD_DIR,
  storyboardFilePart,
  storyboardShotObjects,
  shotRecord,
  VOICE_DIR,
  VOICE_EXTENSIONS,
  VOICE_MAPPING_PATH,
  WARDROBE_IMAGE_DIR,
  type ShotRecord,
} from '../model/shots';
import { readWardrobeAdvice, wardrobeFolderEpisode, type WardrobeAdvice } from '../model/wardrobe';

// Loading the storyboard section: the project, its storyboards (read one after another, the
// remembered episode first, so the list fills while the rest is read), the wardrobe files, the
// asset lists, the ignore list, the voice mapping and, with a project folder, the pictures,
// reference videos and voice files the shots are matched against. Loads may overlap; only the
// newest one started may report anything.

/** The project commands the page reads with. */
export type StoryboardPageStore = StoryboardStore & { get(projectId: string): Promise<Project | null> };

export const liveStoryboardPageStore: StoryboardPageStore = projectStore;

export const REFERENCE_VIDEO_DIR = 'assets/characters/videos';
export const REFERENCE_VIDEO_THUMBNAIL_DIR = 'assets/characters/videos/thumbnails';
export const WARDROBE_PICTURE_LABEL = '换装';
/** How deep the wardrobe picture folders are searched below `assets/wardrobe`. */
const WARDROBE_FOLDER_DEPTH = 4;

/** The shots as they stand while storyboards are still being read. */
export interface StoryboardLoadProgress {
  /** Storyboard file names, in natural order. */
  storyboardFiles: string[];
  /** The shots read so far, by shot id. */
  shots: ShotRecord[];
  /** Episodes whose storyboard is not read yet. */
  pendingEpisodes: number[];
}

export interface LoadStoryboardPageOptions {
  store: StoryboardPageStore;
  projectId: string;
  /** The episode the page remembers; its storyboard is read first. */
  rememberedEpisode?: number | null;
  /** A page address for a local file; the shell's by default. */
  previewUrl?: (absolutePath: string) => string;
  /**
   * The shots while reading: once the files are listed, at once for the first file with shots,
   * then merged on the next tick for later ones (several files read within a tick arrive together).
   */
  onProgress?(progress: StoryboardLoadProgress): void;
  /** Puts off a merge to the next tick; a zero timer unless a test gives its own. */
  nextTick?(run: () => void): void;
}

/** Thrown (and caught by the loader) when a newer load has started. */
class Superseded extends Error {}

const extensionOf = (name: string) => (/\.([^.]+)$/.exec(name)?.[1] ?? '').toLowerCase();
const hasExtension = (name: string, extensions: readonly string[]) => extensions.includes(extensionOf(name));
const naturalFileOrder = (a: string, b: string) => naturalChineseCompare(a, b);

/** The shell's page address of a local file, empty when it cannot serve one. */
export function shellPreviewUrl(absolutePath: string): string {
  if (!absolutePath) return '';
  try {
    return convertFileSrc(absolutePath);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a file the shell cannot serve shows no preview
    return '';
  }
}

/** Why a storyboard's text is not JSON, as the project store's JSON reader says it. */
function notJsonReason(path: string, text: string): string {
  try {
    parseProjectJsonText(path, text, { empty: () => null });
    return '';
  } catch (error) {
    return isDamagedProjectFileError(error) ? error.reason : errorText(error);
  }
}

/** Storyboard files of a listing, in natural order, the remembered episode's first. */
export function storyboardReadOrder(files: readonly string[], rememberedEpisode?: number | null): string[] {
  if (!rememberedEpisode) return [...files];
  const first = files.filter((file) => storyboardFilePart(file) === rememberedEpisode);
  return [...first, ...files.filter((file) => !first.includes(file))];
}

/** Records unique by relative path, first kept. */
export function uniqueByPath<T extends Pick<AssetFile, 'relativePath'>>(records: readonly T[]): T[] {
  const seen = new Set<string>();
  return records.filter((record) => {
    if (seen.has(record.relativePath)) return false;
    seen.add(record.relativePath);
    return true;
  });
}

/** The episodes the menu lists: those of the shots and of the storyboard files, sorted. */
export function menuEpisodes(shots: readonly Pick<ShotRecord, 'partNum'>[], storyboardFiles: readonly string[]): number[] {
  const episodes = new Set<number>();
  for (const shot of shots) if (shot.partNum > 0) episodes.add(shot.partNum);
  for (const file of storyboardFiles) {
    const part = storyboardFilePart(file);
    if (part > 0) episodes.add(part);
  }
  return [...episodes].sort((a, b) => a - b);
}

/**
 * Starts loads of the storyboard page. Each load takes a new sequence number; once a newer one
 * has started, an older one stops at its next step, reports nothing and resolves to null.
 */
export function createStoryboardPageLoader() {
  let sequence = 0;

  async function load(options: LoadStoryboardPageOptions): Promise<StoryboardPageData | null> {
    const ticket = ++sequence;
    const check = () => {
      if (ticket !== sequence) throw new Superseded();
    };
    try {
      return await loadPage(options, check, () => ticket === sequence);
    } catch (error) {
      if (error instanceof Superseded) return null;
      throw error;
    }
  }

  return {
    load,
    /** Makes every running load stale (the page went away or changed project). */
    invalidate() {
      sequence += 1;
    },
    /** Whether a load of this sequence number is still the newest; for tests. */
    get sequence() {
      return sequence;
    },
  };
}

async function loadPage(options: LoadStoryboardPageOptions, check: () => void, isCurrent: () => boolean): Promise<StoryboardPageData> {
  const { store, projectId, rememberedEpisode, onProgress } = options;
  const previewUrl = options.previewUrl ?? shellPreviewUrl;
  const nextTick = options.nextTick ?? ((run: () => void) => void setTimeout(run, 0));

  // Files and folders that cannot be read show as empty, and the page says so, one line each;
  // the flows that write or pay list and read again when they run.
  const fallbacks = collectDisplayFallbacks();
  const { tell } = fallbacks;
  const list = (dir: string, extension?: string) =>
    readForDisplay(() => store.listProjectFiles(projectId, dir, extension), [] as string[], { path: dir, tell });
  const readList = (kind: AssetKind) => readForDisplay(() => readKindList(store, projectId, kind), [], { path: assetListPath(kind), tell });
  const readMapping = () =>
    readForDisplay(() => readVoiceMappingDocument(store, projectId), {}, { path: VOICE_MAPPING_PATH, tell }).then(voiceMappingOf);

  const [project, scriptJson, scriptParts, characters, scenes, props, ignores, voiceMapping] = await Promise.all([
    store.get(projectId),
    list(STORYBOARD_DIR, 'json'),
    readForDisplay(() => store.listProjectTextFiles(projectId, SCRIPT_PART_DIR), [] as string[], { path: SCRIPT_PART_DIR, tell }),
    readList('character'),
    readList('scene'),
    readList('prop'),
    readIgnoreListForDisplay(store, projectId, tell),
    readMapping(),
  ]);
  check();

  const storyboardFiles = scriptJson.filter((name) => storyboardFilePart(name) > 0).sort(naturalFileOrder);
  const scriptPartFiles = scriptParts.filter((name) => /_part\d+\.txt$/i.test(name)).sort(naturalFileOrder);

  // ---- storyboards, one after another ----
  let shots: ShotRecord[] = [];
  const wardrobeAdvice: WardrobeAdvice[] = [];
  const pending = new Set(storyboardFiles.map(storyboardFilePart));
  let shown = false;
  let mergeQueued = false;
  let finished = false;
  const report = () => {
    if (!finished && isCurrent()) onProgress?.({ storyboardFiles, shots, pendingEpisodes: [...pending].sort((a, b) => a - b) });
  };
  report();
  for (const fileName of storyboardReadOrder(storyboardFiles, rememberedEpisode)) {
    const path = `${STORYBOARD_DIR}/${fileName}`;
    const text = await store.readProjectTextFile(projectId, path);
    check();
    const episode = storyboardFilePart(fileName);
    const storyboard = parseStoryboard(text);
    // A storyboard that is not JSON shows no shots, and the page says so.
    if (storyboard === undefined && text.trim()) tell({ path, reason: notJsonReason(path, text) });
    const records = storyboardShotObjects(storyboard).map((shot) => shotRecord(shot, episode));
    wardrobeAdvice.push(readWardrobeAdvice(episode, fileName, storyboard));
    pending.delete(episode);
    shots = [...shots.filter((shot) => shot.partNum !== episode), ...records].sort((a, b) => compareShotIdsByNumber(a.sceneId, b.sceneId));
    if (!shown && records.length > 0) {
      shown = true;
      report();
    } else if (shown && !mergeQueued) {
      mergeQueued = true;
      nextTick(() => {
        mergeQueued = false;
        report();
      });
    }
  }
  // Shots still waiting for their merge show now; the whole state replaces them when the load ends.
  if (mergeQueued) report();
  finished = true;
  wardrobeAdvice.sort((a, b) => a.partNum - b.partNum);

  // ---- wardrobe files ----
  const wardrobeFiles = scriptJson.filter((name) => wardrobeFilePart(name) !== undefined).sort(naturalFileOrder);
  const designed = new Set<number>();
  const perFile = await Promise.all(
    wardrobeFiles.map(async (fileName): Promise<WardrobeRange[]> => {
      const part = wardrobeFilePart(fileName) ?? 0;
      if (part > 0) designed.add(part);
      // An unreadable wardrobe file shows no outfit ranges (and says so); the wardrobe flows read the file again.
      const path = `${STORYBOARD_DIR}/${fileName}`;
      return readForDisplay(
        async () => {
          const { entries } = parseWardrobeFile(await store.readProjectTextFile(projectId, path));
          return wardrobeRanges(part, entries);
        },
        [],
        { path, tell },
      );
    }),
  );
  const ranges = perFile.flat();
  check();

  // ---- the project folder's media ----
  const media = project?.projectPath?.trim()
    ? await loadMedia(store, projectId, project.projectPath, previewUrl, tell)
    : { pictures: [], referenceVideos: [], voiceFiles: [], wardrobeImageEpisodes: [] };
  check();

  return {
    project,
    storyboardFiles,
    scriptPartFiles,
    shots,
    wardrobeAdvice,
    wardrobeRanges: ranges,
    designedWardrobeEpisodes: [...designed].sort((a, b) => a - b),
    wardrobeImageEpisodes: media.wardrobeImageEpisodes,
    assetLists: { characters, scenes, props },
    ignores,
    voiceMapping,
    pictures: media.pictures,
    referenceVideos: media.referenceVideos,
    voiceFiles: media.voiceFiles,
    displayFallbacks: fallbacks.list(),
  };
}

interface LoadedMedia {
  pictures: AssetFile[];
  referenceVideos: AssetFile[];
  voiceFiles: AssetFile[];
  wardrobeImageEpisodes: number[];
}

async function loadMedia(
  store: StoryboardPageStore,
  projectId: string,
  projectPath: string,
  previewUrl: (absolutePath: string) => string,
  tell: DisplayFallbackSink,
): Promise<LoadedMedia> {
  // Pictures, videos and voices of a folder that cannot be listed are not shown, and the page says so.
  const list = (dir: string) => readForDisplay(() => store.listProjectFiles(projectId, dir), [] as string[], { path: dir, tell });
  const folders = (dir: string) => readForDisplay(() => store.listProjectDirectories(projectId, dir), [] as string[], { path: dir, tell });
  const url = (relativePath: string) => previewUrl(projectAbsolutePath(projectPath, relativePath));
  const imagesIn = async (dir: string) =>
    (await list(dir))
      .filter((name) => hasExtension(name, IMAGE_EXTENSIONS))
      .sort(naturalFileOrder)
      .map((name) => `${dir}/${name}`);

  // Every folder below the wardrobe root, with the episode folder (directly under it) it belongs to.
  const wardrobeFolders: { dir: string; top: string }[] = [];
  const walk = async (dir: string, top: string, depth: number): Promise<void> => {
    if (depth > WARDROBE_FOLDER_DEPTH) return;
    const children = (await folders(dir)).sort(naturalFileOrder);
    await Promise.all(
      children.map(async (child) => {
        const path = `${dir}/${child}`;
        const owner = top || child;
        wardrobeFolders.push({ dir: path, top: owner });
        await walk(path, owner, depth + 1);
      }),
    );
  };

  const [labelled, thumbnails, videoNames, voiceNames] = await Promise.all([
    Promise.all(
      IMAGE_ASSET_FOLDERS.map(async ({ dir, label }) => (await imagesIn(dir)).map((path) => pictureFile(label, path, url(path)))),
    ),
    imagesIn(REFERENCE_VIDEO_THUMBNAIL_DIR),
    list(REFERENCE_VIDEO_DIR),
    list(VOICE_DIR),
    walk(WARDROBE_IMAGE_DIR, '', 1),
  ]);
  wardrobeFolders.sort((a, b) => naturalFileOrder(a.dir, b.dir));
  const wardrobeImages = await Promise.all(
    [{ dir: WARDROBE_IMAGE_DIR, top: '' }, ...wardrobeFolders].map(async (folder) => ({ ...folder, paths: await imagesIn(folder.dir) })),
  );
  const wardrobePictures = wardrobeImages.flatMap(({ paths }) => paths.map((path) => pictureFile(WARDROBE_PICTURE_LABEL, path, url(path))));
  const wardrobeImageEpisodes = new Set<number>();
  for (const { top, paths } of wardrobeImages) {
    const episode = top ? wardrobeFolderEpisode(top) : 0;
    if (episode > 0 && paths.length > 0) wardrobeImageEpisodes.add(episode);
  }

  const posters = thumbnails.map((path) => pictureFile('', path, url(path)));
  const referenceVideos = videoNames
    .filter((name) => hasExtension(name, REFERENCE_VIDEO_EXTENSIONS))
    .sort(naturalFileOrder)
    .map((name) => {
      const path = `${REFERENCE_VIDEO_DIR}/${name}`;
      const video: ReferenceVideoFile = referenceVideoFile(path, url(path));
      const poster = videoPoster(video, posters);
      return poster ? { ...video, poster } : video;
    });
  const mappingName = VOICE_MAPPING_PATH.slice(VOICE_DIR.length + 1).toLowerCase();
  const voiceFiles = voiceNames
    .filter((name) => hasExtension(name, VOICE_EXTENSIONS) && name.toLowerCase() !== mappingName)
    .sort(naturalFileOrder)
    .map((name) => voiceAssetFile(`${VOICE_DIR}/${name}`, url(`${VOICE_DIR}/${name}`)));

  return {
    pictures: uniqueByPath([...labelled.flat(), ...wardrobePictures]),
    referenceVideos: uniqueByPath(referenceVideos),
    voiceFiles: uniqueByPath(voiceFiles),
    wardrobeImageEpisodes: [...wardrobeImageEpisodes].sort((a, b) => a - b),
  };
}

// ---- page memory ----------------------------------------------------------------------------

/** What the page keeps of its last load, per project and flow variant. */
export interface StoryboardPageCacheEntry {
  projectId: string;
  flowVariant: StoryboardFlowVariant;
  data: StoryboardPageData;
}

const pageCache = new Map<string, StoryboardPageCacheEntry>();
const cacheKey = (projectId: string, flowVariant: StoryboardFlowVariant) => `${projectId}\n${flowVariant}`;

export function rememberStoryboardPage(projectId: string, flowVariant: StoryboardFlowVariant, data: StoryboardPageData): void {
  pageCache.set(cacheKey(projectId, flowVariant), { projectId, flowVariant, data });
}

/** The page last loaded for this project and flow variant, if any. */
export function cachedStoryboardPage(projectId: string, flowVariant: StoryboardFlowVariant): StoryboardPageData | undefined {
  const entry = pageCache.get(cacheKey(projectId, flowVariant));
  return entry && entry.projectId === projectId && entry.flowVariant === flowVariant ? entry.data : undefined;
}

const selectedEpisodes = new Map<string, number | null>();

/** Forgets every remembered page and selected episode; for tests. */
export function clearStoryboardPageCache(): void {
  pageCache.clear();
  selectedEpisodes.clear();
}

/** The episode the section showed last (null: all). */
export const recalledEpisode = (key: string) => selectedEpisodes.get(key) ?? null;
export const rememberEpisode = (key: string, episode: number | null) => void selectedEpisodes.set(key, episode);
