import type { VideoMetadata } from '../../../services/native';
import type { WorkspaceStatusInput } from '../../../services/workspace-tasks';
import { fakeAssetStore, type FakeAssetStore } from '../../../test/assetStore';
import type { TextLanguage } from '../../assets';
import { createSectionStatusPublisher } from '../../workspace';
import type { RedrawRunContext } from '../data/context';
import { importServices, type ImportMedia, type ImportServices, type ImportStore } from '../data/importRun';

// Test support for the import, ordering and deletion runs: a project's files in memory behind the
// project commands they use (with chosen moves, deletions and writes failing), media commands that
// "write" their pieces into those files, and a run context that keeps what it reported.

export const PROJECT_PATH = '/projects/redraw';

let projectCounter = 0;
/** A project id of its own, so the page-wide locks and queues of one test leave the next alone. */
export const newProjectId = (prefix: string) => `${prefix}-${++projectCounter}`;

export interface RunReports {
  context: RedrawRunContext;
  statuses: WorkspaceStatusInput[];
  toasts: { kind: 'success' | 'info' | 'warning' | 'error'; text: string }[];
}

/** A run context over the real status publisher, its records and the toasts kept. */
export function runContext(projectId: string, options: { language?: TextLanguage; projectPath?: string } = {}): RunReports {
  const statuses: WorkspaceStatusInput[] = [];
  const toasts: RunReports['toasts'] = [];
  const toast = (kind: RunReports['toasts'][number]['kind']) => (text: string) => void toasts.push({ kind, text });
  return {
    statuses,
    toasts,
    context: {
      projectId,
      projectPath: options.projectPath ?? PROJECT_PATH,
      language: options.language ?? 'zh',
      status: createSectionStatusPublisher({
        projectId,
        sectionId: 'redraw-video-import',
        dedupeWindowMs: 0,
        dispatch: (r) => statuses.push(r),
      }),
      notices: { success: toast('success'), info: toast('info'), warning: toast('warning'), error: toast('error') },
    },
  };
}

export interface FakeRedrawStore extends FakeAssetStore, ImportStore {
  /** A move from → to answers false (as the native side does) while this says so. */
  failMove: (from: string, to: string) => boolean;
  /** A deletion of these paths throws while this says so. */
  failDelete: (paths: string[]) => boolean;
  /** A write of this path answers false while this says so. */
  failWrite: (path: string) => boolean;
  /** Folders the scan of a local folder finds, by folder. */
  scans: Record<string, string[] | Error>;
}

export function fakeRedrawStore(initial: Record<string, string> = {}): FakeRedrawStore {
  const base = fakeAssetStore(initial);
  const store: FakeRedrawStore = {
    ...base,
    failMove: () => false,
    failDelete: () => false,
    failWrite: () => false,
    scans: {},
    async moveProjectFile(projectId, from, to) {
      base.calls.push({ name: 'moveProjectFile', args: [projectId, from, to] });
      if (store.failMove(from, to) || base.files[from] === undefined) return false;
      base.files[to] = base.files[from];
      delete base.files[from];
      return true;
    },
    async writeProjectTextFile(projectId, path, content) {
      if (store.failWrite(path)) {
        base.calls.push({ name: 'writeProjectTextFile', args: [projectId, path, content] });
        return false;
      }
      return base.writeProjectTextFile(projectId, path, content);
    },
    async deleteProjectFiles(projectId, paths) {
      base.calls.push({ name: 'deleteProjectFiles', args: [projectId, paths] });
      if (store.failDelete(paths)) throw new Error('文件被占用');
      let count = 0;
      for (const path of paths) {
        if (base.files[path] === undefined) continue;
        delete base.files[path];
        count += 1;
      }
      return count;
    },
    async scanLocalVideoFiles(folder) {
      base.calls.push({ name: 'scanLocalVideoFiles', args: [folder] });
      const found = store.scans[folder] ?? [];
      if (found instanceof Error) throw found;
      return found;
    },
  };
  return store;
}

/** A source video as the media commands see it; no entry makes its metadata unreadable. */
export type FakeSource = Pick<VideoMetadata, 'width' | 'height' | 'duration'>;

export interface FakeMedia extends ImportMedia {
  segmentCalls: { inputVideo: string; outputDir: string; outputFileStem: string; options: Record<string, unknown> }[];
  /** Runs inside the segment command before it writes (to fail it, or to act while it runs). */
  beforeSegments?: (inputVideo: string) => Promise<void> | void;
  /** The segment command writes this many pieces of the source and then fails with this text. */
  failAfterPieces?: { inputVideo: string; pieces: number; message: string };
}

/**
 * Media commands over the fake files: metadata from the source table, and pieces of at most 300
 * seconds written as "<stem>_partNNN.mp4" (a last piece under 5 seconds joins the one before),
 * answered as absolute paths.
 */
export function fakeMedia(store: FakeRedrawStore, sources: Record<string, FakeSource>, projectPath = PROJECT_PATH): FakeMedia {
  const media: FakeMedia = {
    segmentCalls: [],
    async getVideoMetadata(path) {
      const source = sources[path];
      if (!source) throw new Error('无法读取视频信息');
      return { ...source, fileSizeBytes: 1000, frameRate: 25 };
    },
    async preprocessVideoSegments(inputVideo, outputDir, outputFileStem, options = {}) {
      media.segmentCalls.push({ inputVideo, outputDir, outputFileStem, options: { ...options } });
      await media.beforeSegments?.(inputVideo);
      const duration = sources[inputVideo]?.duration ?? 1;
      const segment = Number(options.segmentSeconds);
      let pieces = Math.max(1, Math.ceil(duration / segment));
      if (pieces > 1 && duration - (pieces - 1) * segment < Number(options.minSegmentSeconds)) pieces -= 1;
      const relativeDir = outputDir.slice(projectPath.length + 1);
      const written: string[] = [];
      for (let k = 1; k <= pieces; k += 1) {
        const fail = media.failAfterPieces;
        if (fail?.inputVideo === inputVideo && k > fail.pieces) throw new Error(fail.message);
        const name = `${outputFileStem}_part${String(k).padStart(3, '0')}.mp4`;
        store.files[`${relativeDir}/${name}`] = `${inputVideo}#${k}`;
        written.push(`${outputDir}/${name}`);
      }
      return written;
    },
  };
  return media;
}

/** Import services over the fakes; the clock is fixed, cancellation is the page's own. */
export const fakeImportServices = (store: FakeRedrawStore, media: FakeMedia, overrides: Partial<ImportServices> = {}): ImportServices => ({
  store,
  media,
  now: () => Date.UTC(2026, 0, 2, 3, 4, 5),
  onProjectCancellation: importServices.onProjectCancellation,
  ...overrides,
});

/** The files of one folder, name → content. */
export function folderFiles(store: FakeAssetStore, folder: string): Record<string, string> {
  const prefix = `${folder}/`;
  return Object.fromEntries(
    Object.entries(store.files)
      .filter(([path]) => path.startsWith(prefix) && !path.slice(prefix.length).includes('/'))
      .map(([path, content]) => [path.slice(prefix.length), content]),
  );
}
