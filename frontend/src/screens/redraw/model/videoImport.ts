import { naturalChineseCompare } from '../../../lib/names';
import type { TextLanguage } from '../../assets';
import { redrawText } from './language';

// The episode files of a redraw project: source videos are transcoded and cut into five-minute
// pieces named EP01, EP02, …, each with up to four analysis files named after its stem. This module
// holds the pure rules: names, sizes, the records kept beside the videos, and the plans for
// reordering and deleting episodes (the data layer runs them).

export const REDRAW_FOLDER = 'redraw';
export const VIDEOS_FOLDER = `${REDRAW_FOLDER}/videos`;
export const ASR_FOLDER = `${REDRAW_FOLDER}/asr`;
export const ASR_AUDIO_FOLDER = `${REDRAW_FOLDER}/asr_audio`;
export const ANALYSIS_FOLDER = `${REDRAW_FOLDER}/analysis`;
export const SOURCE_SHOT_FOLDER = `${REDRAW_FOLDER}/source_shot`;
export const SPLIT_RECORDS_PATH = `${REDRAW_FOLDER}/video_split_records.json`;
export const VIDEO_ORDER_PATH = `${REDRAW_FOLDER}/video_order.json`;
export const METADATA_CACHE_PATH = `${REDRAW_FOLDER}/source_video_metadata.json`;

export const SEGMENT_SECONDS = 300;
export const MIN_SEGMENT_SECONDS = 5;
export const TARGET_HEIGHT = 480;
export const UNKNOWN_SIZE_WIDTH = 854;

export const VIDEO_EXTENSIONS = ['mp4', 'mov', 'm4v', 'mkv', 'avi', 'webm', 'wmv', 'flv', 'mpeg', 'mpg'] as const;

/** A text of the import subtree. */
export const importText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  redrawText(language, `import.${key}`, vars);

/** A failure the section reports by key, with the values its text needs. */
export interface ImportFailure {
  key: string;
  vars: Record<string, string>;
}

// ---------------------------------------------------------------------------------------------
// Names

/** The last segment of a path written with either separator. */
export const baseName = (path: string) => path.split(/[\\/]/).pop() ?? '';

/** The extension with its dot (".mp4"), "" when there is none; a leading dot starts no extension. */
export function fileExtension(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(dot) : '';
}

/** The file name without its extension. */
export const fileStem = (fileName: string) => fileName.slice(0, fileName.length - fileExtension(fileName).length);

/** Whether the name carries one of the video extensions (any case). */
export const isVideoFileName = (fileName: string) =>
  (VIDEO_EXTENSIONS as readonly string[]).includes(fileExtension(fileName).slice(1).toLowerCase());

const STEM_LIMIT = 96;
const UNSAFE_STEM_CHARACTER = /[\p{Cc}<>:"/\\|?*]/gu;

/** An episode's display stem: unsafe characters and white space as "_", single "_", none at the ends, 96 characters, "video" when empty. */
export function episodeStem(fileName: string): string {
  const stem = fileStem(baseName(fileName))
    .replace(UNSAFE_STEM_CHARACTER, '_')
    .replace(/\s+/g, '_')
    .replace(/_+/g, '_')
    .replace(/^_+|_+$/g, '');
  return Array.from(stem).slice(0, STEM_LIMIT).join('') || 'video';
}

/** File names in Chinese collation, numbers by value, case ignored. */
export const sortFileNames = (names: Iterable<string>) => [...names].sort(naturalChineseCompare);

const EPISODE_NAME = /^EP(\d+)(?:_part\d+)?(?:\.[^.]*)?$/i;

/** The episode number a file name holds ("EP04.mp4", "EP04_part002.mp4" → 4), null for other names. */
export function episodeNumber(fileName: string): number | null {
  const match = EPISODE_NAME.exec(fileName);
  return match ? Number(match[1]) : null;
}

export const episodeName = (n: number) => `EP${String(n).padStart(2, '0')}`;

function smallestFree(used: ReadonlySet<number>): number {
  let n = 1;
  while (used.has(n)) n += 1;
  return n;
}

function usedNumbers(fileNames: Iterable<string>, ignored: Iterable<string> = []): Set<number> {
  const skip = new Set(ignored);
  const used = new Set<number>();
  for (const name of fileNames) {
    if (skip.has(name)) continue;
    const n = episodeNumber(name);
    if (n !== null) used.add(n);
  }
  return used;
}

/** The first episode name no file of the folder uses, a piece like "EP04_part002.mp4" counting for EP04. */
export const firstFreeEpisodeStem = (fileNames: Iterable<string>) => episodeName(smallestFree(usedNumbers(fileNames)));

/**
 * The names the freshly written pieces of one source take, in file-name order: each the next free
 * episode name with its own extension. The pieces themselves do not hold their names while they
 * are being renamed, so the first piece of "EP01_part001.mp4", … becomes EP01.
 */
export function segmentRenames(folderFileNames: Iterable<string>, segmentFileNames: Iterable<string>): { from: string; to: string }[] {
  const segments = sortFileNames(new Set(segmentFileNames));
  const used = usedNumbers(folderFileNames, segments);
  return segments.map((from) => {
    const n = smallestFree(used);
    used.add(n);
    return { from, to: `${episodeName(n)}${fileExtension(from)}` };
  });
}

// ---------------------------------------------------------------------------------------------
// Target size

/** 480 high, the width keeping the source's shape rounded to an even number (at least 2); 854×480 when unknown. */
export function targetSize(width: unknown, height: unknown): { width: number; height: number } {
  const known = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;
  if (!known(width) || !known(height)) return { width: UNKNOWN_SIZE_WIDTH, height: TARGET_HEIGHT };
  const rounded = Math.round((TARGET_HEIGHT * width) / height);
  return { width: Math.max(2, rounded % 2 === 0 ? rounded : rounded + 1), height: TARGET_HEIGHT };
}

// ---------------------------------------------------------------------------------------------
// Records kept beside the videos

/** Pretty JSON as every file of the section is written: two-space indent and a closing line break. */
export const jsonFileText = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

export const videoRelativePath = (fileName: string) => `${VIDEOS_FOLDER}/${fileName}`;

export interface SplitRecord {
  id: string;
  sourcePath: string;
  sourceFileName: string;
  outputStem: string;
  segmentSeconds: number;
  minSegmentSeconds: number;
  targetWidth: number;
  targetHeight: number;
  sourceDuration: number | null;
  videoFileNames: string[];
  relativePaths: string[];
  createdAt: string;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function parseJson(text: string | null | undefined): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: the parsers for showing the list, which names a record file that does not parse; changes read the record files through splitRecordsShape and videoOrderShape and stop on a damaged one
    return null;
  }
}

const texts = (value: unknown) => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

const recordsOf = (records: unknown[]): SplitRecord[] =>
  records.filter(isObject).map((r) => ({
    ...(r as unknown as SplitRecord),
    videoFileNames: texts(r.videoFileNames),
    relativePaths: texts(r.relativePaths),
  }));

/**
 * The records of a parsed split-records file, undefined when it is not one (not an object, or
 * `records` is there but no list); non-object entries are skipped.
 */
export function splitRecordsShape(parsed: unknown): SplitRecord[] | undefined {
  if (!isObject(parsed)) return undefined;
  if (parsed.records === undefined || parsed.records === null) return [];
  return Array.isArray(parsed.records) ? recordsOf(parsed.records) : undefined;
}

/** The records of a split-records file for showing the list; a missing or unreadable file has none. */
export function parseSplitRecords(text: string | null | undefined): SplitRecord[] {
  return splitRecordsShape(parseJson(text)) ?? [];
}

export const splitRecordsText = (records: readonly SplitRecord[], nowIso: string) =>
  jsonFileText({ version: 1, updatedAt: nowIso, records });

/** The record of one imported source. */
export function makeSplitRecord(input: {
  sourcePath: string;
  outputStem: string;
  size: { width: number; height: number };
  sourceDuration: number | null;
  videoFileNames: string[];
  nowMs: number;
}): SplitRecord {
  return {
    id: `${input.outputStem}-${input.nowMs}`,
    sourcePath: input.sourcePath,
    sourceFileName: baseName(input.sourcePath),
    outputStem: input.outputStem,
    segmentSeconds: SEGMENT_SECONDS,
    minSegmentSeconds: MIN_SEGMENT_SECONDS,
    targetWidth: input.size.width,
    targetHeight: input.size.height,
    sourceDuration: input.sourceDuration,
    videoFileNames: [...input.videoFileNames],
    relativePaths: input.videoFileNames.map(videoRelativePath),
    createdAt: new Date(input.nowMs).toISOString(),
  };
}

/** The episode file → its source file name, from the split records. */
export function sourceFileNames(records: readonly SplitRecord[]): Map<string, string> {
  const names = new Map<string, string>();
  for (const record of records) {
    for (const name of record.videoFileNames) if (typeof record.sourceFileName === 'string') names.set(name, record.sourceFileName);
  }
  return names;
}

/** The names of a parsed order file, undefined when it is not one (not an object, or `fileNames` is no list). */
export function videoOrderShape(parsed: unknown): string[] | undefined {
  if (!isObject(parsed)) return undefined;
  if (parsed.fileNames === undefined || parsed.fileNames === null) return [];
  return Array.isArray(parsed.fileNames) ? texts(parsed.fileNames) : undefined;
}

/** The names of the order file for showing the list, empty when it is missing or unreadable. */
export function parseVideoOrder(text: string | null | undefined): string[] {
  return videoOrderShape(parseJson(text)) ?? [];
}

export const videoOrderText = (fileNames: readonly string[], nowIso: string) => jsonFileText({ fileNames, updatedAt: nowIso });

/** The saved order's names that still exist, then the others in file-name order. */
export function displayOrder(fileNames: Iterable<string>, savedOrder: readonly string[]): string[] {
  const remaining = new Set(fileNames);
  const ordered: string[] = [];
  for (const name of savedOrder) {
    if (remaining.delete(name)) ordered.push(name);
  }
  return [...ordered, ...sortFileNames(remaining)];
}

// ---------------------------------------------------------------------------------------------
// Video metadata cache

export interface CachedVideoMetadata {
  width?: number;
  height?: number;
  duration?: number;
  fileSizeBytes?: number;
  [key: string]: unknown;
}

export interface MetadataCacheEntry {
  modifiedTimeMs: number;
  metadata: CachedVideoMetadata;
}

/** The cache file's entries by relative path; entries without a modification time or with a non-object metadata are ignored. */
export function parseMetadataCache(text: string | null | undefined): Map<string, MetadataCacheEntry> {
  const file = parseJson(text);
  const entries = new Map<string, MetadataCacheEntry>();
  if (!isObject(file) || !isObject(file.videos)) return entries;
  for (const [path, entry] of Object.entries(file.videos)) {
    if (!isObject(entry) || typeof entry.modifiedTimeMs !== 'number' || !Number.isFinite(entry.modifiedTimeMs)) continue;
    if (!isObject(entry.metadata)) continue;
    entries.set(path, { modifiedTimeMs: entry.modifiedTimeMs, metadata: entry.metadata });
  }
  return entries;
}

/** The metadata known for a file at this modification time (memory first, then the file), null when it must be read. */
export function reusableMetadata(
  relativePath: string,
  modifiedTimeMs: number,
  ...caches: ReadonlyMap<string, MetadataCacheEntry>[]
): CachedVideoMetadata | null {
  for (const cache of caches) {
    const entry = cache.get(relativePath);
    if (entry && entry.modifiedTimeMs === modifiedTimeMs) return entry.metadata;
  }
  return null;
}

/** The cache file holding exactly the given entries. */
export const metadataCacheText = (entries: ReadonlyMap<string, MetadataCacheEntry>) =>
  jsonFileText({ version: 1, videos: Object.fromEntries(entries) });

// ---------------------------------------------------------------------------------------------
// Episodes

export interface Episode {
  fileName: string;
  relativePath: string;
  absolutePath: string;
  originalFileName: string;
  fileSizeBytes: number | null;
  duration: number | null;
}

const finiteOrNull = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null);

/** The list's entries: video files only, sorted, with their source names and the cached size and duration. */
export function buildEpisodes(input: {
  projectPath: string;
  folderFileNames: Iterable<string>;
  records: readonly SplitRecord[];
  cache: ReadonlyMap<string, MetadataCacheEntry>;
}): Episode[] {
  const sources = sourceFileNames(input.records);
  const root = input.projectPath.replace(/[\\/]+$/, '');
  return sortFileNames([...input.folderFileNames].filter(isVideoFileName)).map((fileName) => {
    const relativePath = videoRelativePath(fileName);
    const metadata = input.cache.get(relativePath)?.metadata;
    return {
      fileName,
      relativePath,
      absolutePath: `${root}/${relativePath}`,
      originalFileName: sources.get(fileName) ?? fileName,
      fileSizeBytes: finiteOrNull(metadata?.fileSizeBytes),
      duration: finiteOrNull(metadata?.duration),
    };
  });
}

// ---------------------------------------------------------------------------------------------
// Analysis files of an episode

/** The files named after an episode: the video, then recognition, audio, analysis and source shot. */
export function episodeFiles(videoFileName: string): { folder: string; fileName: string }[] {
  const stem = fileStem(videoFileName);
  return [
    { folder: VIDEOS_FOLDER, fileName: videoFileName },
    { folder: ASR_FOLDER, fileName: `${stem}.json` },
    { folder: ASR_AUDIO_FOLDER, fileName: `${stem}.wav` },
    { folder: ANALYSIS_FOLDER, fileName: `${stem}.json` },
    { folder: SOURCE_SHOT_FOLDER, fileName: `source_shot_${stem}.json` },
  ];
}

export const REORDER_FOLDERS = [VIDEOS_FOLDER, ASR_FOLDER, ASR_AUDIO_FOLDER, ANALYSIS_FOLDER, SOURCE_SHOT_FOLDER] as const;

// ---------------------------------------------------------------------------------------------
// Reordering

export interface FileMove {
  from: string;
  to: string;
}

export interface ReorderMove {
  folder: string;
  fromName: string;
  toName: string;
  /** Project-relative paths of the source, its temporary name and its target. */
  from: string;
  temporary: string;
  to: string;
}

export interface ReorderPlan {
  /** Old video file name → new one, for the videos whose name changes. */
  renames: Map<string, string>;
  moves: ReorderMove[];
}

/** The temporary name prefix; the source name is kept at its end. */
export const REORDER_TEMP_PREFIX = '.__quorvel-reorder-';

export const randomToken = () => Array.from({ length: 7 }, () => Math.floor(Math.random() * 36).toString(36)).join('');

/**
 * The moves that give episode i of the new order the name EP(i+1) with its extension, together
 * with its analysis files in each folder. `folders` lists the file names present in each of the
 * five folders. A missing video, or a target that exists and is not itself moved away, fails the
 * plan before anything is touched.
 */
export function planReorder(input: {
  order: readonly string[];
  folders: Readonly<Record<string, readonly string[]>>;
  nowMs: number;
  token?: string;
}): { plan: ReorderPlan } | { failure: ImportFailure } {
  const token = input.token ?? randomToken();
  const renames = new Map<string, string>();
  const pending: Omit<ReorderMove, 'temporary'>[] = [];
  const present = (folder: string) => new Set(input.folders[folder] ?? []);
  const videos = present(VIDEOS_FOLDER);
  for (const [index, fileName] of input.order.entries()) {
    if (!videos.has(fileName)) return { failure: { key: 'errors.videoReorderSourceMissing', vars: { fileName } } };
    const target = `${episodeName(index + 1)}${fileExtension(fileName)}`;
    if (target === fileName) continue;
    renames.set(fileName, target);
    const sources = episodeFiles(fileName);
    const targets = episodeFiles(target);
    sources.forEach((source, i) => {
      if (i > 0 && !present(source.folder).has(source.fileName)) return;
      pending.push({
        folder: source.folder,
        fromName: source.fileName,
        toName: targets[i].fileName,
        from: `${source.folder}/${source.fileName}`,
        to: `${source.folder}/${targets[i].fileName}`,
      });
    });
  }
  for (const folder of REORDER_FOLDERS) {
    const movedAway = new Set(pending.filter((m) => m.folder === folder).map((m) => m.fromName));
    const existing = present(folder);
    const clash = pending.find((m) => m.folder === folder && existing.has(m.toName) && !movedAway.has(m.toName));
    if (clash) return { failure: { key: 'errors.videoReorderTargetExists', vars: { fileName: clash.toName } } };
  }
  const moves = pending.map((m, index) => ({
    ...m,
    temporary: `${m.folder}/${REORDER_TEMP_PREFIX}${input.nowMs}-${token}-${index}-${m.fromName}`,
  }));
  return { plan: { renames, moves } };
}

/** The moves in the order they run: every source to its temporary name, then every temporary name to its target. */
export const reorderSteps = (plan: ReorderPlan): FileMove[] => [
  ...plan.moves.map((m) => ({ from: m.from, to: m.temporary })),
  ...plan.moves.map((m) => ({ from: m.temporary, to: m.to })),
];

/** The moves that take back the ones done, last first. */
export const undoMoves = (done: readonly FileMove[]): FileMove[] => [...done].reverse().map((m) => ({ from: m.to, to: m.from }));

/** The split records with renamed videos: names, relative paths and the output stem follow the videos. */
export function renameInSplitRecords(records: readonly SplitRecord[], renames: ReadonlyMap<string, string>): SplitRecord[] {
  return records.map((record) => {
    const renamed = (name: string) => renames.get(name) ?? name;
    const stemOwner = record.videoFileNames.find((name) => fileStem(name) === record.outputStem);
    return {
      ...record,
      outputStem: stemOwner ? fileStem(renamed(stemOwner)) : record.outputStem,
      videoFileNames: record.videoFileNames.map(renamed),
      relativePaths: record.relativePaths.map((path) => {
        const name = baseName(path);
        const target = renames.get(name);
        return target ? `${path.slice(0, path.length - name.length)}${target}` : path;
      }),
    };
  });
}

/** A value keyed by file name (selections, "asr:"/"analysis:" errors) carried over to the new names. */
export function renameKey(key: string, renames: ReadonlyMap<string, string>): string {
  const colon = key.indexOf(':');
  const prefix = colon >= 0 ? key.slice(0, colon + 1) : '';
  const name = key.slice(prefix.length);
  const target = renames.get(name);
  return target ? `${prefix}${target}` : key;
}

// ---------------------------------------------------------------------------------------------
// Deleting

/** The project-relative paths deleting an episode removes: its four analysis files, the video last. */
export function deletePaths(videoFileName: string): string[] {
  const [video, ...analysis] = episodeFiles(videoFileName);
  return [...analysis, video].map((f) => `${f.folder}/${f.fileName}`);
}

/** The split records without any record that lists the video: a deleted piece drops its source's whole record. */
export const recordsWithout = (records: readonly SplitRecord[], videoFileName: string) =>
  records.filter((r) => !r.videoFileNames.includes(videoFileName) && !r.relativePaths.some((p) => baseName(p) === videoFileName));

export const orderWithout = (order: readonly string[], videoFileName: string) => order.filter((name) => name !== videoFileName);

// ---------------------------------------------------------------------------------------------
// Card texts

/** Megabytes with one decimal and " MB", "--" when unknown. */
export function sizeText(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) return '--';
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** mm:ss, or hh:mm:ss from an hour on (whole seconds), "--:--" when unknown. */
export function durationText(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return '--:--';
  const whole = Math.floor(seconds);
  const two = (n: number) => String(n).padStart(2, '0');
  const hours = Math.floor(whole / 3600);
  const rest = `${two(Math.floor((whole % 3600) / 60))}:${two(whole % 60)}`;
  return hours > 0 ? `${two(hours)}:${rest}` : rest;
}
