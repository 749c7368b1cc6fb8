import { candidateStems, fileSafeName, trimName } from '../../../lib/names';
import { errorText } from '../../../lib/errorText';
import { failureNamingPath, type DisplayFallbackSink, type projectStore } from '../../../services/projects';

// Where asset images, voices and reference videos live in a project, and the finder that looks
// them up. A name is only ever compared with listed file names; paths are built from the listed
// name or the file-safe stem, never from the raw name, so a name like "../x" stays a name.

/** The project store functions the assets model uses; tests pass an in-memory store. */
export type AssetFileStore = Pick<
  typeof projectStore,
  | 'listProjectFiles'
  | 'listProjectTextFiles'
  | 'readProjectTextFile'
  | 'writeProjectTextFile'
  | 'copyLocalFileToProject'
  | 'moveProjectFile'
>;

export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp'] as const;
export const AUDIO_EXTENSIONS = ['wav', 'mp3'] as const;
export const VIDEO_EXTENSIONS = ['mp4', 'mov', 'm4v'] as const;
export const REF_VIDEO_VOICE_EXTENSIONS = ['wav', 'mp3', 'mp4', 'm4a', 'aac'] as const;

export type MediaKind = 'image' | 'video' | 'audio';
const EXTENSIONS_OF: Readonly<Record<MediaKind, readonly string[]>> = {
  image: IMAGE_EXTENSIONS,
  video: VIDEO_EXTENSIONS,
  audio: AUDIO_EXTENSIONS,
};

export const CHARACTER_DIR = 'assets/characters';
export const TURNAROUND_DIR = 'assets/characters/multi-view';
export const VOICE_DIR = 'assets/characters/voices';
export const CHARACTER_VIDEO_DIR = 'assets/characters/videos';
export const CHARACTER_THUMBNAIL_DIR = 'assets/characters/videos/thumbnails';
export const SCENE_DIR = 'assets/scene';
export const PROP_DIR = 'assets/props';

export const TURNAROUND_SUFFIXES = ['_three_view', '_three_views', '_3view', '_三视图'] as const;
export const LOCAL_VOICE_REFERENCE_SUFFIX = '_local_voice_reference';

/** A lookup: the folder and the names (without extension) a file may carry, in order. */
export interface FileCandidates {
  dir: string;
  names: string[];
  kind: MediaKind;
  /** Extensions other than the kind's (voices taken from reference videos). */
  extensions?: readonly string[];
}

const unique = (names: string[]) => [...new Set(names.filter(Boolean))];
const stemsWith = (name: unknown, suffix: string) => candidateStems(name).map((stem) => `${stem}${suffix}`);

export const characterImageCandidates = (name: unknown): FileCandidates => ({
  dir: CHARACTER_DIR,
  names: candidateStems(name),
  kind: 'image',
});

export const turnaroundCandidates = (name: unknown): FileCandidates => ({
  dir: TURNAROUND_DIR,
  names: unique(candidateStems(name).flatMap((stem) => TURNAROUND_SUFFIXES.map((suffix) => `${stem}${suffix}`))),
  kind: 'image',
});

export const voiceFileCandidates = (name: unknown): FileCandidates => ({ dir: VOICE_DIR, names: candidateStems(name), kind: 'audio' });

export const originalVoiceCandidates = (name: unknown): FileCandidates => ({
  dir: VOICE_DIR,
  names: stemsWith(name, '_original_generated'),
  kind: 'audio',
});

export const voiceFromVideoCandidates = (name: unknown): FileCandidates => ({
  dir: VOICE_DIR,
  names: stemsWith(name, '_from_ref_video'),
  kind: 'audio',
  extensions: REF_VIDEO_VOICE_EXTENSIONS,
});

export const characterVideoCandidates = (name: unknown): FileCandidates => ({
  dir: CHARACTER_VIDEO_DIR,
  names: candidateStems(name),
  kind: 'video',
});

export const localVoiceReferenceCandidates = (name: unknown): FileCandidates => ({
  dir: CHARACTER_VIDEO_DIR,
  names: stemsWith(name, LOCAL_VOICE_REFERENCE_SUFFIX),
  kind: 'video',
});

/** The thumbnail of a reference video: the same stem in the thumbnails folder. */
export const thumbnailCandidates = (videoPath: string, thumbnailDir = CHARACTER_THUMBNAIL_DIR): FileCandidates => ({
  dir: thumbnailDir,
  names: [stemOfPath(videoPath)],
  kind: 'image',
});

export const sceneImageCandidates = (name: unknown): FileCandidates => {
  const safe = fileSafeName(name);
  const raw = trimName(name);
  return { dir: SCENE_DIR, names: unique([`scene_${safe}`, safe, raw ? `scene_${raw}` : '', raw]), kind: 'image' };
};

export const propImageCandidates = (name: unknown): FileCandidates => {
  const safe = fileSafeName(name);
  const raw = trimName(name);
  return { dir: PROP_DIR, names: unique([`prop_${safe}`, safe, raw ? `prop_${raw}` : '', raw]), kind: 'image' };
};

export const newSceneImagePath = (name: unknown) => `${SCENE_DIR}/scene_${fileSafeName(name)}.jpg`;
export const newPropImagePath = (name: unknown) => `${PROP_DIR}/prop_${fileSafeName(name)}.jpg`;
/** The picture of a base scene its derived scenes are drawn from. */
export const baseSceneReferencePath = (name: unknown) => `${SCENE_DIR}/scene_${fileSafeName(name)}.png`;

/** A file name without its extension. */
export function stemOfPath(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export function extensionOf(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export const isImagePath = (path: string) => (IMAGE_EXTENSIONS as readonly string[]).includes(extensionOf(path));

export interface ProjectFileFinder {
  /** The first file of the candidates, as folder + "/" + its listed name; "" when none. */
  find(candidates: FileCandidates): Promise<string>;
  /** The listed names of a folder with one extension (listed once for the finder's lifetime). */
  list(dir: string, extension: string): Promise<string[]>;
}

/**
 * A finder over one project for a step that acts on what it finds (a rename, a copy over a file,
 * a deletion): a folder that cannot be listed rejects with the store's error naming it, so no
 * file is taken for absent. Each folder is listed once per extension for the finder's lifetime.
 */
export function createProjectFileFinder(store: Pick<AssetFileStore, 'listProjectFiles'>, projectId: string): ProjectFileFinder {
  return finderOver(store, projectId, (listing, key) =>
    listing.catch((error: unknown) => {
      throw new Error(failureNamingPath(key.slice(0, key.lastIndexOf('\n')), error));
    }),
  );
}

/** A finder for what a page shows, which keeps what it could not list. */
export interface DisplayFileFinder extends ProjectFileFinder {
  /** A folder's names, or null when it could not be listed (not the same as an empty folder). */
  listed(dir: string, extension: string): Promise<string[] | null>;
  /** Each folder that could not be listed so far, "<folder>: <error>". */
  unlisted(): string[];
}

/**
 * A finder for what a page shows: a folder that cannot be listed shows no files, is told to
 * `tell` (the page says so, naming it) and is kept in `unlisted`. So a page of 1,500 cards asks
 * the store a few dozen times, not thousands.
 */
export function createProjectFileFinderForDisplay(
  store: Pick<AssetFileStore, 'listProjectFiles'>,
  projectId: string,
  tell: DisplayFallbackSink,
): DisplayFileFinder {
  const settled = new Map<string, Promise<string[] | null>>();
  const failures = new Set<string>();
  const finder = finderOver(store, projectId, (listing, key) => {
    const dir = key.slice(0, key.lastIndexOf('\n'));
    const outcome = listing.then(
      (names) => names,
      (error: unknown) => {
        failures.add(failureNamingPath(dir, error));
        tell({ path: dir, reason: errorText(error) || String(error) });
        return null;
      },
    );
    settled.set(key, outcome);
    return outcome.then((names) => names ?? []);
  });
  return {
    ...finder,
    async listed(dir, extension) {
      await finder.list(dir, extension);
      return settled.get(`${dir}\n${extension}`) ?? null;
    },
    unlisted: () => [...failures],
  };
}

function finderOver(
  store: Pick<AssetFileStore, 'listProjectFiles'>,
  projectId: string,
  taken: (listing: Promise<string[]>, key: string) => Promise<string[]>,
): ProjectFileFinder {
  const listings = new Map<string, Promise<string[]>>();
  const list = (dir: string, extension: string) => {
    const key = `${dir}\n${extension}`;
    let listing = listings.get(key);
    if (!listing) {
      listing = taken(
        store.listProjectFiles(projectId, dir, extension).then((names) => (Array.isArray(names) ? names : [])),
        key,
      );
      listings.set(key, listing);
    }
    return listing;
  };
  return {
    list,
    async find({ dir, names, kind, extensions }) {
      const wanted = names.map((name) => name.trim().toLowerCase()).filter(Boolean);
      if (wanted.length === 0) return '';
      const exts = extensions ?? EXTENSIONS_OF[kind];
      const listed = await Promise.all(exts.map((ext) => list(dir, ext)));
      for (const name of wanted) {
        for (let i = 0; i < exts.length; i += 1) {
          const file = listed[i].find(
            (candidate) => extensionOf(candidate) === exts[i] && stemOfPath(candidate).trim().toLowerCase() === name,
          );
          if (file) return `${dir}/${file}`;
        }
      }
      return '';
    },
  };
}

/** The write-queue key of a project file: the same for every screen that changes it. */
export { projectFileQueueKey } from '../../../lib/writeQueue';
