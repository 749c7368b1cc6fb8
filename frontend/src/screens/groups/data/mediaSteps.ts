import { errorText } from '../../../lib/errorText';
import { absoluteInProject, recordPath } from '../../../lib/recordPaths';
import { mediaApi } from '../../../services/native';
import { projectStore, type Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import type { BoardMerger, DurationReader, FitOptions } from '../model/fitReferences';
import { groupsText } from '../model/language';
import type { LocalReferenceTask } from '../model/localReferencePlan';

// The media work behind fitting a group's references and storing its clip: prop boards merged,
// durations read, short character reference videos made, and old clips moved into history
// before a new one takes their place. Every path handed to the native side is first checked to
// stay inside the project.

type ProjectFolder = Pick<Project, 'projectPath'>;

/** The absolute path of a project file; refused when the path leads out of the project. */
function absoluteLocal(projectDir: string, path: string, language: TextLanguage): string {
  const accepted = projectDir.trim() ? recordPath(projectDir, path) : null;
  if (accepted?.kind !== 'local') throw new Error(groupsText(language, 'media.outsideProject', { path }));
  return absoluteInProject(projectDir, accepted.relative);
}

/** The project-relative form of a path the native side answered with; "" when it is not in the project. */
function relativeAnswer(projectDir: string, path: unknown): string {
  const accepted = recordPath(projectDir, path);
  return accepted?.kind === 'local' ? accepted.relative : '';
}

/** The caches one generation run (or one refresh of the screen) shares among its groups. */
export interface GroupRunCaches {
  durationCache: Map<string, Promise<number | null>>;
  boardCache: Map<string, Promise<string>>;
}

export const createGroupRunCaches = (): GroupRunCaches => ({ durationCache: new Map(), boardCache: new Map() });

/**
 * Merges prop images into a board file of the project. Sources and output may be given relative
 * to the project or absolute inside it; the answer is the written file, project-relative.
 */
export function projectBoardMerger(projectDir: string, language: TextLanguage = 'zh'): BoardMerger {
  return async (sourcePaths, outputPath) => {
    const sources = sourcePaths.map((path) => absoluteLocal(projectDir, path, language));
    const output = absoluteLocal(projectDir, outputPath, language);
    const written = await mediaApi.mergeImagesContactSheet(sources, output);
    return relativeAnswer(projectDir, written) || relativeAnswer(projectDir, output);
  };
}

/**
 * Reads reference durations through the native probe: project files by their absolute path, web
 * addresses as they are. A path outside the project, a failed probe or a length that is not
 * positive is unknown (null).
 */
export function projectDurationReader(projectDir: string): DurationReader {
  return async (path) => {
    const accepted = recordPath(projectDir, path);
    if (!accepted || (accepted.kind === 'local' && !projectDir.trim())) return null;
    const target = accepted.kind === 'url' ? accepted.url : absoluteInProject(projectDir, accepted.relative);
    try {
      const { duration } = await mediaApi.getDuration(target);
      return typeof duration === 'number' && Number.isFinite(duration) && duration > 0 ? duration : null;
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: a length that cannot be probed is unknown, as for a file that carries none
      return null;
    }
  };
}

/** The media options of fitting a group in a project: boards merged for real, durations read, the run's caches. */
export function groupFitMediaOptions(
  projectDir: string,
  caches: GroupRunCaches = createGroupRunCaches(),
  language: TextLanguage = 'zh',
): Pick<FitOptions, 'mergeBoard' | 'readDuration' | 'durationCache' | 'boardCache' | 'projectDir'> {
  return {
    mergeBoard: projectBoardMerger(projectDir, language),
    readDuration: projectDurationReader(projectDir),
    durationCache: caches.durationCache,
    boardCache: caches.boardCache,
    projectDir,
  };
}

// ---- local reference videos -------------------------------------------------------------------

/** The maximum length of a locally made reference video, in seconds. */
const LOCAL_VIDEO_MAX_SECONDS = 4;

export interface LocalVideoResult {
  /** The file the native side wrote (the output path unless it said otherwise). */
  generatedPath: string;
  outputPath: string;
  thumbnailPath: string;
}

// For the window's life: what was made, and what is being made, by project folder and output.
const synthesised = new Map<string, LocalVideoResult>();
const synthesising = new Map<string, Promise<LocalVideoResult>>();

/**
 * Makes a task's reference video (the image over the voice, at most four seconds) and its
 * thumbnail (the first frame). Each output is made once per window: a second request while it is
 * being made shares that work; one after it was made answers at once. A failed attempt may be
 * tried again.
 */
export function synthesiseLocalReferenceVideo(
  project: ProjectFolder,
  task: Pick<LocalReferenceTask, 'imagePath' | 'audioPath' | 'outputRelativePath' | 'thumbnailRelativePath'>,
  missingFolderMessage: string,
  language: TextLanguage = 'zh',
): Promise<LocalVideoResult> {
  const projectDir = (project.projectPath ?? '').trim();
  if (!projectDir) return Promise.reject(new Error(missingFolderMessage));
  let outputPath: string;
  let thumbnailPath: string;
  try {
    outputPath = absoluteLocal(projectDir, task.outputRelativePath, language);
    thumbnailPath = absoluteLocal(projectDir, task.thumbnailRelativePath, language);
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : new Error(errorText(error)));
  }
  const key = `${projectDir}\u0000${outputPath.toLowerCase()}`;
  const done = synthesised.get(key);
  if (done) return Promise.resolve(done);
  const running = synthesising.get(key);
  if (running) return running;
  const work = (async () => {
    const image = absoluteLocal(projectDir, task.imagePath, language);
    const audio = absoluteLocal(projectDir, task.audioPath, language);
    const written = await mediaApi.createReferenceVideoFromImageAndAudio(image, audio, outputPath, LOCAL_VIDEO_MAX_SECONDS);
    const generatedPath = (typeof written === 'string' && written.trim()) || outputPath;
    await mediaApi.extractFirstFrame(generatedPath, thumbnailPath);
    const result = { generatedPath, outputPath, thumbnailPath };
    synthesised.set(key, result);
    return result;
  })();
  synthesising.set(key, work);
  const settle = () => {
    if (synthesising.get(key) === work) synthesising.delete(key);
  };
  work.then(settle, settle);
  return work;
}

// ---- archiving old clips ----------------------------------------------------------------------

const CLIP_DIR = 'output/videos';

/** What archiving needs of a group: its number and its shots with the clip each has stored. */
export interface ArchiveGroup {
  order: number;
  scenes?: readonly { sceneId: string; videoPath?: string }[];
}

const folderOfRelative = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf('/')));
const nameOfRelative = (path: string) => path.slice(path.lastIndexOf('/') + 1);
const splitName = (name: string) => {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? { stem: name.slice(0, dot), ext: name.slice(dot) } : { stem: name, ext: '' };
};
const isUnderClipDir = (path: string) => path.toLowerCase().startsWith(`${CLIP_DIR}/`);
const isMp4 = (path: string) => /\.mp4$/i.test(path);
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The highest version of `stem` among the names of a history folder; 0 when none. */
function highestVersion(names: readonly string[], stem: string, ext: string): number {
  const pattern = new RegExp(`^${escapeRegExp(stem)}_v(\\d+)${escapeRegExp(ext)}$`, 'i');
  let highest = 0;
  for (const name of names) {
    const match = pattern.exec(name);
    if (match) highest = Math.max(highest, Number(match[1]));
  }
  return highest;
}

/**
 * Before a group's new clip is stored at `newClipPath` (under output/videos), moves the clips it
 * replaces into their folder's `history/` as `<stem>_v<n><ext>`, n one above the highest there:
 * the folder's GROUP<nn>_ / GROUP<n>_ clips, the clips of the group's shots and whatever is at
 * the new path. Candidates that do not exist are passed over. Answers the moves made. Fails with
 * the archive message, after putting back what it had moved.
 */
export async function archiveGroupClip(
  projectId: string,
  project: ProjectFolder,
  group: ArchiveGroup,
  newClipPath: string,
  language: TextLanguage = 'zh',
): Promise<ArchivedClip[]> {
  const projectDir = (project.projectPath ?? '').trim();
  const target = recordPath(projectDir, newClipPath);
  const moves: ArchivedClip[] = [];
  if (target?.kind !== 'local' || !isUnderClipDir(target.relative)) return moves;
  const listings = new Map<string, Promise<string[]>>();
  const listing = (folder: string) => {
    let names = listings.get(folder);
    if (!names) {
      names = projectStore.listProjectFiles(projectId, folder, 'mp4').then((found) => (Array.isArray(found) ? [...found] : []));
      listings.set(folder, names);
    }
    return names;
  };
  try {
    const folder = folderOfRelative(target.relative);
    const prefixes = [`group${String(group.order).padStart(2, '0')}_`, `group${group.order}_`];
    const candidates: string[] = [];
    const add = (path: string) => {
      if (isMp4(path) && isUnderClipDir(path) && !candidates.includes(path)) candidates.push(path);
    };
    for (const name of await listing(folder)) {
      if (prefixes.some((prefix) => name.toLowerCase().startsWith(prefix))) add(`${folder}/${name}`);
    }
    for (const shot of group.scenes ?? []) {
      for (const path of [shot.videoPath, `${CLIP_DIR}/${shot.sceneId}.mp4`]) {
        const clip = recordPath(projectDir, path);
        if (clip?.kind === 'local') add(clip.relative);
      }
    }
    add(target.relative);

    for (const candidate of candidates) {
      const from = folderOfRelative(candidate);
      const name = nameOfRelative(candidate);
      if (!(await listing(from)).includes(name)) continue;
      const historyDir = `${from}/history`;
      const history = await listing(historyDir);
      const { stem, ext } = splitName(name);
      const archived = `${stem}_v${highestVersion(history, stem, ext) + 1}${ext}`;
      if (await projectStore.moveProjectFile(projectId, candidate, `${historyDir}/${archived}`)) {
        moves.push({ from: candidate, to: `${historyDir}/${archived}` });
        history.push(archived);
        const left = await listing(from);
        left.splice(left.indexOf(name), 1);
      }
    }
  } catch (error) {
    // What went to history before the failure goes back: the group keeps the clips it had.
    await restoreArchivedClips(moves, (from, to) => projectStore.moveProjectFile(projectId, from, to));
    throw new Error(groupsText(language, 'media.archiveFailed', { error: errorText(error) }));
  }
  return moves;
}

/** One clip moved to `history`: where it was and where it went. */
export interface ArchivedClip {
  from: string;
  to: string;
}

/** Moves archived clips back, the last first; answers those that could not be moved back. */
export async function restoreArchivedClips(
  moves: readonly ArchivedClip[],
  move: (from: string, to: string) => Promise<boolean>,
): Promise<ArchivedClip[]> {
  const left: ArchivedClip[] = [];
  for (const entry of [...moves].reverse()) {
    try {
      if (!(await move(entry.to, entry.from))) left.push(entry);
    } catch {
      left.push(entry);
    }
  }
  return left;
}
