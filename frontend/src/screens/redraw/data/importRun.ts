import { errorText } from '../../../lib/errorText';
import { runPool } from '../../../lib/pool';
import { mediaApi, type SegmentOptions, type VideoMetadata } from '../../../services/native';
import { projectStore } from '../../../services/projects';
import { onProjectCancellation } from '../../../services/workspace-tasks';
import {
  MIN_SEGMENT_SECONDS,
  SEGMENT_SECONDS,
  VIDEOS_FOLDER,
  baseName,
  firstFreeEpisodeStem,
  importText,
  makeSplitRecord,
  segmentRenames,
  sortFileNames,
  targetSize,
  videoRelativePath,
} from '../model/videoImport';
import type { RedrawRunContext } from './context';
import { runText } from './runText';
import { beginRedrawJob, setImportState } from './runtime';
import { appendSplitRecord, checkRecordFiles, type VideoListStore } from './videoList';

// Importing source videos as episodes: the duration check and the long-video notice, then each
// source transcoded and cut into five-minute pieces named EP01, EP02, …, one source after another.

export interface ImportRequest extends RedrawRunContext {
  /** The chosen video files, or the videos found in the chosen folder. */
  paths: readonly string[];
  /** Shows the long-video notice for this many videos; true on "确定", false when it was closed. */
  confirmLongVideos(count: number): Promise<boolean>;
  /** Called after each source's episodes are in place (the import's progress in the runtime says so too). */
  onEpisodesAdded?(): void;
}

export type ImportOutcome =
  { kind: 'imported'; count: number } | { kind: 'declined' } | { kind: 'busy' } | { kind: 'failed'; message: string };

/** The project files an import touches. */
export interface ImportStore extends VideoListStore {
  moveProjectFile(projectId: string, sourceRelativePath: string, targetRelativePath: string): Promise<boolean>;
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<number>;
  scanLocalVideoFiles(directoryPath: string): Promise<string[]>;
}

/** The media commands an import uses. */
export interface ImportMedia {
  getVideoMetadata(videoFile: string): Promise<VideoMetadata>;
  preprocessVideoSegments(inputVideo: string, outputDir: string, outputFileStem: string, options?: SegmentOptions): Promise<string[]>;
}

export interface ImportServices {
  store: ImportStore;
  media: ImportMedia;
  /** Milliseconds since the epoch. */
  now(): number;
  /** Runs the handler when the project's workspace closes; answers the unsubscribe. */
  onProjectCancellation(projectId: string, handler: () => void): () => void;
}

/** The running studio's project store, media commands and clock. */
export const importServices: ImportServices = {
  store: projectStore,
  media: mediaApi,
  now: () => Date.now(),
  onProjectCancellation: (projectId, handler) => onProjectCancellation(projectId, () => handler()),
};

/** Durations are checked this many videos at a time. */
export const DURATION_CHECKS_AT_ONCE = 50;

class ImportError extends Error {}

const trimmedPaths = (paths: readonly string[]) => {
  const byName = new Map<string, string[]>();
  for (const path of paths.map((p) => p.trim()).filter((p) => p !== '')) {
    const name = baseName(path);
    byName.set(name, [...(byName.get(name) ?? []), path]);
  }
  return sortFileNames(byName.keys()).flatMap((name) => byName.get(name)!);
};

const isLong = (metadata: VideoMetadata | null) =>
  typeof metadata?.duration === 'number' && Number.isFinite(metadata.duration) && metadata.duration > SEGMENT_SECONDS;

const durationOf = (metadata: VideoMetadata | null) =>
  typeof metadata?.duration === 'number' && Number.isFinite(metadata.duration) && metadata.duration >= 0 ? metadata.duration : null;

/** Runs an import under the project's lock, reporting status and toasts itself. */
export async function runVideoImport(request: ImportRequest, services: ImportServices = importServices): Promise<ImportOutcome> {
  const { projectId, language, status, notices } = request;
  const handle = beginRedrawJob(projectId, 'import');
  if (!handle) return { kind: 'busy' };
  const text = (key: string, vars?: Record<string, string | number>) => runText(language, key, vars);
  let stopped = false;
  const unsubscribe = services.onProjectCancellation(projectId, () => {
    stopped = true;
  });
  let count = 0;
  try {
    const paths = trimmedPaths(request.paths);
    const root = request.projectPath.trim().replace(/[\\/]+$/, '');
    if (!root) {
      const message = text('warnings.projectNotLoaded');
      notices.warning(message);
      return { kind: 'failed', message };
    }
    if (paths.length === 0) return { kind: 'imported', count: 0 };
    // Every source appends its record: a records file that does not parse stops the import before
    // anything is transcoded, not after the first source's episodes are in place.
    await checkRecordFiles(projectId, language, services.store, 'split-records');

    const total = paths.length;
    setImportState(handle, projectId, { preparing: true, progress: { selectedCount: total, processedCount: 0 } });
    status.running(text('status.checkingVideos'), undefined, null);
    // A video whose metadata cannot be read imports at the default size; the command reports a real fault itself.
    const metadata = await runPool(paths, DURATION_CHECKS_AT_ONCE, (path) =>
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: a video whose metadata cannot be probed imports at the default size; the transcode reports a real fault itself
      services.media.getVideoMetadata(path).catch((): VideoMetadata | null => null),
    );
    const longCount = metadata.filter(isLong).length;
    if (longCount > 0 && !(await request.confirmLongVideos(longCount))) {
      status.idle(text('status.importDeclined'), undefined, null);
      return { kind: 'declined' };
    }

    setImportState(handle, projectId, { preparing: false, running: true });
    const videosFolder = `${root}/${VIDEOS_FOLDER}`;
    for (const [index, path] of paths.entries()) {
      if (stopped) break;
      status.running(
        text('status.transcoding'),
        text('messages.batchFileProgress', { current: index + 1, total, fileName: baseName(path) }),
        { completed: index, total },
      );
      count += await importSource(services, request, path, metadata[index], videosFolder);
      setImportState(handle, projectId, { progress: { selectedCount: total, processedCount: index + 1 } });
      request.onEpisodesAdded?.();
    }

    if (stopped) {
      status.idle(text('status.importStopped'), text('messages.importedClips', { count }), null);
      return { kind: 'imported', count };
    }
    status.success(text('status.importComplete'), text('messages.importedClips', { count }), { completed: total, total });
    notices.success(text('toasts.importSuccess', { count }));
    return { kind: 'imported', count };
  } catch (error) {
    const message = errorText(error) || String(error);
    status.error(text('status.importFailed'), message);
    notices.error(text('toasts.importFailed', { message }));
    return { kind: 'failed', message };
  } finally {
    unsubscribe();
    handle.finish();
  }
}

/** Transcodes and cuts one source, names its pieces as episodes and records the split; answers the episode count. */
async function importSource(
  services: ImportServices,
  request: ImportRequest,
  path: string,
  metadata: VideoMetadata | null,
  videosFolder: string,
): Promise<number> {
  const { store, media } = services;
  const { projectId, language } = request;
  const listVideos = async () => {
    const names: unknown = await store.listProjectFiles(projectId, VIDEOS_FOLDER);
    return Array.isArray(names) ? names.filter((n): n is string => typeof n === 'string') : [];
  };
  const stem = firstFreeEpisodeStem(await listVideos());
  const size = targetSize(metadata?.width, metadata?.height);
  const renamed: string[] = [];
  try {
    const written = await media.preprocessVideoSegments(path, videosFolder, stem, {
      segmentSeconds: SEGMENT_SECONDS,
      minSegmentSeconds: MIN_SEGMENT_SECONDS,
      targetWidth: size.width,
      targetHeight: size.height,
    });
    const pieces = (Array.isArray(written) ? written : [])
      .filter((p): p is string => typeof p === 'string' && p.trim() !== '')
      .map(baseName);
    for (const { from, to } of segmentRenames(await listVideos(), pieces)) {
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a move that fails is reported by the check below, naming the file
      const moved = await store.moveProjectFile(projectId, videoRelativePath(from), videoRelativePath(to)).catch(() => false);
      if (moved === false) throw new ImportError(importText(language, 'errors.videoSegmentRenameFailed', { fileName: from }));
      renamed.push(to);
    }
  } catch (error) {
    await removeUnrenamedPieces(services, projectId, stem);
    throw error;
  }
  if (renamed.length === 0) return 0;
  const record = makeSplitRecord({
    sourcePath: path,
    outputStem: stem,
    size,
    sourceDuration: durationOf(metadata),
    videoFileNames: renamed,
    nowMs: services.now(),
  });
  await appendSplitRecord(projectId, record, store, language);
  return renamed.length;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The stem was free when the source started, so every "<stem>_partNNN" piece still in the folder
// is this source's and not an episode yet: left there, it would list as one and hold the stem.
async function removeUnrenamedPieces(services: ImportServices, projectId: string, stem: string): Promise<void> {
  try {
    const piece = new RegExp(`^${escapeRegExp(stem)}_part\\d+(?:\\.[^.]*)?$`, 'i');
    const names: unknown = await services.store.listProjectFiles(projectId, VIDEOS_FOLDER);
    const leftovers = (Array.isArray(names) ? names : []).filter((n): n is string => typeof n === 'string' && piece.test(n));
    if (leftovers.length > 0) await services.store.deleteProjectFiles(projectId, leftovers.map(videoRelativePath));
  } catch {
    // The import's own failure is what the user is told; a leftover piece shows in the list.
  }
}

/** The videos under a folder (recursively); null after a failed scan or an empty folder (both told to the user). */
export async function scanFolderForImport(
  context: RedrawRunContext,
  folder: string,
  services: Pick<ImportServices, 'store'> = importServices,
): Promise<string[] | null> {
  const text = (key: string, vars?: Record<string, string | number>) => runText(context.language, key, vars);
  let found: unknown;
  try {
    found = await services.store.scanLocalVideoFiles(folder);
  } catch (error) {
    context.notices.error(text('toasts.scanFolderFailed', { message: errorText(error) || String(error) }));
    return null;
  }
  const paths = (Array.isArray(found) ? found : []).filter((p): p is string => typeof p === 'string' && p.trim() !== '');
  if (paths.length === 0) {
    context.status.warning(text('status.noVideoFilesFound'), undefined, null);
    context.notices.warning(text('toasts.noImportableVideos'));
    return null;
  }
  return paths;
}
