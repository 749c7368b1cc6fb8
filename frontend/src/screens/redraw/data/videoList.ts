import { createLatestRequest, latestOnly } from '../../../lib/latestRequest';
import { runPool } from '../../../lib/pool';
import { projectFileQueueKey, queueFileWrite } from '../../../lib/writeQueue';
import { mediaApi, type VideoMetadata } from '../../../services/native';
import { errorText } from '../../../lib/errorText';
import {
  collectDisplayFallbacks,
  isDamagedProjectFileError,
  parseProjectJsonText,
  projectStore,
  readForDisplay,
  readProjectJsonFile,
  readProjectFileSettled,
  readProjectTextIfReadable,
  readProjectTextIfThere,
  updateProjectJsonFile,
  type DisplayFallback,
  type DisplayFallbackSink,
  type ProjectJsonFileOptions,
  type ProjectTextStore,
} from '../../../services/projects';
import { textLanguage } from '../../assets';
import type { EpisodeAnalysisFiles } from '../model/analysis';
import {
  ANALYSIS_FOLDER,
  ASR_FOLDER,
  METADATA_CACHE_PATH,
  SOURCE_SHOT_FOLDER,
  SPLIT_RECORDS_PATH,
  VIDEO_ORDER_PATH,
  VIDEOS_FOLDER,
  buildEpisodes,
  displayOrder,
  fileStem,
  importText,
  metadataCacheText,
  parseMetadataCache,
  parseSplitRecords,
  parseVideoOrder,
  reusableMetadata,
  splitRecordsShape,
  splitRecordsText,
  videoOrderShape,
  videoOrderText,
  type CachedVideoMetadata,
  type Episode,
  type MetadataCacheEntry,
  type SplitRecord,
} from '../model/videoImport';

// The episode list of the video import section and the record files beside the videos. Loads are
// latest-only; sizes and durations come from the metadata cache and are refreshed in the
// background. The split records, the order file and the metadata cache are each changed in the
// file's page-wide write queue, each change reading the file fresh inside it; a record file that
// exists but does not parse fails the change and is left as it is.

/** The project files the list reads and writes. */
export interface VideoListStore {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<boolean>;
}

/** What the background pass asks of the media tools, by absolute path. */
export interface VideoMetadataSource {
  getVideoMetadata(videoFile: string): Promise<VideoMetadata>;
  getFileModifiedTimeMs(path: string): Promise<number | null>;
}

export const METADATA_READS_AT_ONCE = 3;

// A folder that does not exist lists as empty; a failing listing fails the load.
async function namesIn(store: VideoListStore, projectId: string, folder: string, extension?: string): Promise<string[]> {
  const names: unknown = await store.listProjectFiles(projectId, folder, extension);
  return Array.isArray(names) ? names.filter((name): name is string => typeof name === 'string') : [];
}

// A record file as the list shows it: missing ('') and unreadable (null, told so the section names
// it) both show as no records, and the parsers show a file that does not parse the same way (told
// too, by tellUnparsed; the metadata cache is only a cache, measured again and not written over). Only
// names, order and sizes come from it (the episodes are the folder's files); every change checks
// the record files (checkRecordFiles, updateProjectJsonFile) before it moves, deletes or writes anything.
const readRecordTextForDisplay = (
  store: VideoListStore,
  projectId: string,
  path: string,
  tell: DisplayFallbackSink,
): Promise<string | null> =>
  readForDisplay<string | null>(async () => (await readProjectTextIfThere(store, projectId, path)) ?? '', null, { path, tell });

// A split-records or order file that is there but not of its form shows as holding nothing: the section names it.
function tellUnparsed(path: string, text: string | null, shape: (parsed: unknown) => unknown, tell: DisplayFallbackSink): void {
  if (!text?.trim()) return;
  try {
    parseProjectJsonText(path, text, { empty: () => null, shape });
  } catch (error) {
    tell({ path, reason: isDamagedProjectFileError(error) ? error.reason : errorText(error) });
  }
}

// The native side answers false for a write it could not make.
async function writeText(store: VideoListStore, projectId: string, path: string, text: string, language?: string): Promise<void> {
  if ((await store.writeProjectTextFile(projectId, path, text)) === false)
    throw new Error(importText(textLanguage(language), 'errors.writeFailed', { path }));
}

const SOURCE_SHOT_FILE = /^source_shot_(.+)\.json$/;

export interface LoadedVideoList {
  /** Episodes in file-name order. */
  episodes: Episode[];
  /** Episode file names in display order. */
  order: string[];
  records: SplitRecord[];
  /** The metadata cache file's entries. */
  cache: Map<string, MetadataCacheEntry>;
  /** Which analysis files each episode has. */
  analysisFiles: Map<string, EpisodeAnalysisFiles>;
  /** The record files this load could not read and shows as holding nothing. */
  displayFallbacks: DisplayFallback[];
}

export interface VideoListInput {
  projectId: string;
  /** The project folder (absolute), for the episodes' absolute paths. */
  projectPath: string;
  store?: VideoListStore;
}

/** Reads the folders and record files and builds the episode list. */
export async function readVideoListForDisplay({ projectId, projectPath, store = projectStore }: VideoListInput): Promise<LoadedVideoList> {
  const fallbacks = collectDisplayFallbacks();
  const [videoNames, asrNames, analysisNames, sourceShotNames, recordsText, orderText, cacheText] = await Promise.all([
    namesIn(store, projectId, VIDEOS_FOLDER),
    namesIn(store, projectId, ASR_FOLDER, 'json'),
    namesIn(store, projectId, ANALYSIS_FOLDER, 'json'),
    namesIn(store, projectId, SOURCE_SHOT_FOLDER, 'json'),
    readRecordTextForDisplay(store, projectId, SPLIT_RECORDS_PATH, fallbacks.tell),
    readRecordTextForDisplay(store, projectId, VIDEO_ORDER_PATH, fallbacks.tell),
    readRecordTextForDisplay(store, projectId, METADATA_CACHE_PATH, fallbacks.tell),
  ]);
  tellUnparsed(SPLIT_RECORDS_PATH, recordsText, splitRecordsShape, fallbacks.tell);
  tellUnparsed(VIDEO_ORDER_PATH, orderText, videoOrderShape, fallbacks.tell);
  tellUnparsed(METADATA_CACHE_PATH, cacheText, (parsed) => parsed, fallbacks.tell);
  const records = parseSplitRecords(recordsText);
  const cache = parseMetadataCache(cacheText);
  const episodes = buildEpisodes({ projectPath, folderFileNames: videoNames, records, cache });
  const stems = (names: string[]) => new Set(names.filter((n) => n.toLowerCase().endsWith('.json')).map(fileStem));
  const asr = stems(asrNames);
  const analysis = stems(analysisNames);
  const sourceShots = new Set(sourceShotNames.map((n) => SOURCE_SHOT_FILE.exec(n)?.[1]).filter((s): s is string => !!s));
  const analysisFiles = new Map<string, EpisodeAnalysisFiles>(
    episodes.map((e) => {
      const stem = fileStem(e.fileName);
      return [e.fileName, { asr: asr.has(stem), analysis: analysis.has(stem), sourceShot: sourceShots.has(stem) }];
    }),
  );
  const order = displayOrder(
    episodes.map((e) => e.fileName),
    parseVideoOrder(orderText),
  );
  return { episodes, order, records, cache, analysisFiles, displayFallbacks: fallbacks.list() };
}

export interface VideoListLoader {
  /** Loads the list; null when a newer load started meanwhile. */
  load(input: VideoListInput): Promise<LoadedVideoList | null>;
  /** Whether the load that produced `list` is still the newest. */
  isCurrent(list: LoadedVideoList): boolean;
  /** Makes every running load stale (the view went away). */
  cancel(): void;
}

/** A list loader where the newest load wins. */
export function createVideoListLoaderForDisplay(): VideoListLoader {
  const latest = createLatestRequest();
  let current: LoadedVideoList | null = null;
  return {
    async load(input) {
      const result = await latestOnly(latest, () => readVideoListForDisplay(input));
      if (result) current = result.value;
      return result ? result.value : null;
    },
    isCurrent: (list) => list === current,
    cancel() {
      current = null;
      latest.cancel();
    },
  };
}

// ---------------------------------------------------------------------------------------------
// Metadata in the background

// Metadata read this page session, per project, so a reload does not ask the media tools again
// for a file whose modification time is unchanged.
const memoryCaches = new Map<string, Map<string, MetadataCacheEntry>>();

const memoryCache = (projectId: string) => {
  let cache = memoryCaches.get(projectId);
  if (!cache) {
    cache = new Map();
    memoryCaches.set(projectId, cache);
  }
  return cache;
};

const toCached = (metadata: VideoMetadata): CachedVideoMetadata => ({ ...metadata });

export interface MetadataRefreshInput {
  projectId: string;
  list: LoadedVideoList;
  store?: VideoListStore;
  media?: VideoMetadataSource;
  /** Called with each episode's metadata as it is known. */
  onMetadata?: (fileName: string, metadata: CachedVideoMetadata) => void;
  /** False once the list is stale: nothing more is reported or written. */
  isCurrent?: () => boolean;
}

/**
 * Reads each episode's modification time (3 at a time), reuses the metadata known for that time
 * or reads it, and finally writes the cache file with this list's entries. A file whose time or
 * metadata cannot be read is left out. Answers the entries.
 */
export async function refreshVideoMetadata({
  projectId,
  list,
  store = projectStore,
  media = mediaApi,
  onMetadata,
  isCurrent = () => true,
}: MetadataRefreshInput): Promise<Map<string, MetadataCacheEntry>> {
  const memory = memoryCache(projectId);
  const entries = new Map<string, MetadataCacheEntry>();
  await runPool(list.episodes, METADATA_READS_AT_ONCE, async (episode) => {
    if (!isCurrent()) return;
    try {
      const modifiedTimeMs = await media.getFileModifiedTimeMs(episode.absolutePath);
      if (typeof modifiedTimeMs !== 'number' || !Number.isFinite(modifiedTimeMs)) return;
      const metadata =
        reusableMetadata(episode.relativePath, modifiedTimeMs, memory, list.cache) ??
        toCached(await media.getVideoMetadata(episode.absolutePath));
      const entry = { modifiedTimeMs, metadata };
      entries.set(episode.relativePath, entry);
      memory.set(episode.relativePath, entry);
      if (isCurrent()) onMetadata?.(episode.fileName, metadata);
    } catch {
      // The card keeps "--" for this file; the next load tries again.
    }
  });
  if (!isCurrent()) return entries;
  const ordered = new Map(
    [...list.episodes].flatMap((e) => (entries.has(e.relativePath) ? [[e.relativePath, entries.get(e.relativePath)!]] : [])),
  );
  await writeMetadataCache(projectId, ordered, store);
  return ordered;
}

/**
 * Writes the cache file with exactly these entries, unless it already holds them. A cache file
 * that cannot be read or does not parse is left as it is (the list names it): its bytes are the
 * user's until they are put aside, and the cache is only a cache.
 */
export const writeMetadataCache = (
  projectId: string,
  entries: ReadonlyMap<string, MetadataCacheEntry>,
  store: VideoListStore = projectStore,
) =>
  queueFileWrite(projectFileQueueKey(projectId, METADATA_CACHE_PATH), async () => {
    const text = metadataCacheText(entries);
    // One read: '' when the cache is not there, null when it is there and cannot be read.
    const current = await readProjectTextIfReadable(store, projectId, METADATA_CACHE_PATH);
    if (current === null || current === text) return;
    const usable = await readProjectFileSettled(async () => parseProjectJsonText(METADATA_CACHE_PATH, current, { empty: () => null }));
    if (!usable.ok) return;
    await writeText(store, projectId, METADATA_CACHE_PATH, text);
  });

// ---------------------------------------------------------------------------------------------
// Record writers

const nowIso = () => new Date().toISOString();

// The store as the record writers use it: a write the native side answers false for fails.
const failingWrites = (store: VideoListStore, language?: string): ProjectTextStore => ({
  readProjectTextFile: (projectId, path) => store.readProjectTextFile(projectId, path),
  writeProjectTextFile: (projectId, path, text) => writeText(store, projectId, path, text, language),
});

// A missing file holds no records; one that does not parse (or holds no record list) is an error
// naming it, and it is never written over.
const splitRecordsFile = (language?: string): ProjectJsonFileOptions<SplitRecord[]> & { format: (r: SplitRecord[]) => string } => ({
  empty: () => [],
  shape: splitRecordsShape,
  format: (records) => splitRecordsText(records, nowIso()),
  ...(language ? { language } : {}),
});

const videoOrderFile = (language?: string): ProjectJsonFileOptions<string[]> & { format: (names: string[]) => string } => ({
  empty: () => [],
  shape: videoOrderShape,
  format: (names) => videoOrderText(names, nowIso()),
  ...(language ? { language } : {}),
});

/**
 * Reads both record files as a change would: rejects with DamagedProjectFileError (naming the
 * file) when either exists but cannot be used, so a run can refuse before it moves or deletes
 * anything.
 */
export async function checkRecordFiles(
  projectId: string,
  language?: string,
  store: VideoListStore = projectStore,
  files: 'both' | 'split-records' = 'both',
): Promise<void> {
  await readProjectJsonFile(store, projectId, SPLIT_RECORDS_PATH, splitRecordsFile(language));
  if (files === 'both') await readProjectJsonFile(store, projectId, VIDEO_ORDER_PATH, videoOrderFile(language));
}

/** Appends one import's split record to the records read fresh. */
export const appendSplitRecord = (projectId: string, record: SplitRecord, store: VideoListStore = projectStore, language?: string) =>
  changeSplitRecords(projectId, (records) => [...records, record], store, language);

/**
 * Rewrites the split records with `change` applied to the records read fresh; answers the text it
 * replaced (null when there was no file) so a failed reorder can put it back byte for byte.
 */
export async function changeSplitRecords(
  projectId: string,
  change: (records: SplitRecord[]) => SplitRecord[],
  store: VideoListStore = projectStore,
  language?: string,
): Promise<{ previousText: string | null }> {
  let previousText: string | null = null;
  const writer = failingWrites(store, language);
  const reading: ProjectTextStore = {
    async readProjectTextFile(id, path) {
      previousText = await store.readProjectTextFile(id, path);
      return previousText;
    },
    writeProjectTextFile: writer.writeProjectTextFile,
  };
  await updateProjectJsonFile(reading, projectId, SPLIT_RECORDS_PATH, splitRecordsFile(language), change);
  return { previousText };
}

/** Writes back a split-records text answered by `changeSplitRecords`, in the file's own queue. */
export const restoreSplitRecordsText = (projectId: string, text: string, store: VideoListStore = projectStore) =>
  queueFileWrite(projectFileQueueKey(projectId, SPLIT_RECORDS_PATH), () => writeText(store, projectId, SPLIT_RECORDS_PATH, text));

/** Rewrites the order file with `change` applied to the names read fresh. */
export const changeVideoOrder = (
  projectId: string,
  change: (order: string[]) => string[],
  store: VideoListStore = projectStore,
  language?: string,
) =>
  updateProjectJsonFile(failingWrites(store, language), projectId, VIDEO_ORDER_PATH, videoOrderFile(language), change).then(
    () => undefined,
  );
