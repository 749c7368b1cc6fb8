import { fileSafeName, trimName } from '../../../lib/names';
import { isWebUrl, recordPath } from '../../../lib/recordPaths';

// The index of a project's asset files that group videos draw their references from, and the
// file-name rules by which a character, wardrobe, scene or prop name is found in it.

/** Project-relative folder → the names of its files, in listing order. */
export interface AssetFileIndex {
  filesByDir: Record<string, readonly string[]>;
}

export const CHARACTER_DIR = 'assets/characters';
export const TURNAROUND_DIR = 'assets/characters/multi-view';
export const CHARACTER_VIDEO_DIR = 'assets/characters/videos';
export const CHARACTER_VOICE_DIR = 'assets/characters/voices';
export const WARDROBE_DIR = 'assets/wardrobe';

/** The folders every index lists; each wardrobe episode folder adds `wardrobeEpisodeFolders`. */
export const ASSET_INDEX_FOLDERS = [
  CHARACTER_DIR,
  TURNAROUND_DIR,
  CHARACTER_VIDEO_DIR,
  `${CHARACTER_VIDEO_DIR}/thumbnails`,
  `${CHARACTER_VIDEO_DIR}/.thumbnails`,
  CHARACTER_VOICE_DIR,
  WARDROBE_DIR,
  'assets/scene',
  'assets/scenes',
  'assets/props',
] as const;

/** Whether a sub-folder name of the wardrobe folder is an episode folder ("EP" + digits). */
export const isWardrobeEpisodeFolder = (name: string) => /^EP\d+$/i.test(name.trim());

/** The folders an episode folder of the wardrobe folder adds to the index. */
export const wardrobeEpisodeFolders = (folder: string) => {
  const dir = `${WARDROBE_DIR}/${folder.trim()}`;
  return [dir, `${dir}/videos`, `${dir}/videos/thumbnails`];
};

export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp'] as const;
export const VIDEO_EXTENSIONS = ['mp4', 'mov', 'm4v'] as const;
export const AUDIO_EXTENSIONS = ['mp3', 'wav', 'm4a', 'aac'] as const;

export type MediaType = 'image' | 'video' | 'audio';

const EXTENSIONS: Record<MediaType, readonly string[]> = { image: IMAGE_EXTENSIONS, video: VIDEO_EXTENSIONS, audio: AUDIO_EXTENSIONS };

/** The file name of a path ("\\" read as "/"); a web address loses its query and fragment. */
export const fileNameOf = (path: string) => (isWebUrl(path) ? path.replace(/[?#].*$/, '') : path).replace(/\\/g, '/').replace(/^.*\//, '');
/** The folder of a path, "" for a bare name. */
export const folderOf = (path: string) => {
  const normal = path.replace(/\\/g, '/');
  const cut = normal.lastIndexOf('/');
  return cut < 0 ? '' : normal.slice(0, cut);
};
/** A file name without its extension. */
export const stemOf = (path: string) => fileNameOf(path).replace(/\.[^.]*$/, '');
/** The lower-cased extension of a path, "" when it has none. */
export const extensionOf = (path: string) => {
  const match = /\.([^./]+)$/.exec(fileNameOf(path));
  return match ? match[1].toLowerCase() : '';
};

/** The media type of a path by its extension; anything unknown reads as an image. */
export function mediaTypeOfPath(path: string): MediaType {
  const extension = extensionOf(path.replace(/[?#].*$/, ''));
  if ((VIDEO_EXTENSIONS as readonly string[]).includes(extension)) return 'video';
  if ((AUDIO_EXTENSIONS as readonly string[]).includes(extension)) return 'audio';
  return 'image';
}

/** Whether a path has an image, video or audio extension. */
export const hasKnownExtension = (path: string) => Object.values(EXTENSIONS).some((list) => list.includes(extensionOf(path)));

/** The names a file of `name` may carry: the trimmed name and its file-safe form, once each. */
export function nameCandidates(name: unknown): string[] {
  const text = trimName(name);
  return [...new Set([text, fileSafeName(text)].filter(Boolean))];
}

// ---- the file rules ---------------------------------------------------------------------------

export type FileRuleKind =
  | 'mainImage'
  | 'turnaround'
  | 'referenceVideo'
  | 'videoThumbnail'
  | 'voice'
  | 'wardrobeImage'
  | 'wardrobeVideo'
  | 'wardrobeVideoThumbnail'
  | 'sceneImage'
  | 'propImage';

/** One step of a rule: a folder (a function of the wardrobe episode for wardrobe rules) and the stems per name candidate. */
export interface FileRuleStep {
  folder: string | ((episodeFolder: string) => string);
  stems: (candidate: string, name: string) => string[];
}

export interface FileRule {
  media: MediaType;
  steps: readonly FileRuleStep[];
}

const sanitisedStems = (prefix: string) => (_candidate: string, name: string) => {
  const safe = fileSafeName(name);
  const raw = trimName(name);
  return [`${prefix}${safe}`, safe, `${prefix}${raw}`, raw];
};

/** Where each kind of file of a name lives and which stems it may have, first match first. */
export const FILE_RULES: Record<FileRuleKind, FileRule> = {
  mainImage: { media: 'image', steps: [{ folder: CHARACTER_DIR, stems: (n) => [n] }] },
  turnaround: {
    media: 'image',
    steps: [
      { folder: TURNAROUND_DIR, stems: (n) => [`${n}_three_view`, `${n}_three_views`, `${n}_3view`, `${n}_三视图`, n] },
      { folder: CHARACTER_DIR, stems: (n) => [`${n}_three_view`] },
    ],
  },
  referenceVideo: { media: 'video', steps: [{ folder: CHARACTER_VIDEO_DIR, stems: (n) => [n, `${n}_local_voice_reference`] }] },
  videoThumbnail: {
    media: 'image',
    steps: [
      { folder: `${CHARACTER_VIDEO_DIR}/thumbnails`, stems: (n) => [n, `${n}_local_voice_reference`] },
      {
        folder: `${CHARACTER_VIDEO_DIR}/.thumbnails`,
        stems: (n) => [`${n}_group_reference`, `${n}_storyboard_reference`, `${n}_card`, `${n}_media_thumb`],
      },
    ],
  },
  voice: { media: 'audio', steps: [{ folder: CHARACTER_VOICE_DIR, stems: (n) => [n, `${n}_from_ref_video`] }] },
  wardrobeImage: { media: 'image', steps: [{ folder: (ep) => `${WARDROBE_DIR}/${ep}`, stems: (n) => [n] }] },
  wardrobeVideo: {
    media: 'video',
    steps: [{ folder: (ep) => `${WARDROBE_DIR}/${ep}/videos`, stems: (n) => [n, `${n}_local_voice_reference`] }],
  },
  wardrobeVideoThumbnail: {
    media: 'image',
    steps: [{ folder: (ep) => `${WARDROBE_DIR}/${ep}/videos/thumbnails`, stems: (n) => [n, `${n}_local_voice_reference`] }],
  },
  sceneImage: {
    media: 'image',
    steps: [
      { folder: 'assets/scene', stems: sanitisedStems('scene_') },
      { folder: 'assets/scenes', stems: sanitisedStems('scene_') },
    ],
  },
  propImage: { media: 'image', steps: [{ folder: 'assets/props', stems: sanitisedStems('prop_') }] },
};

/** The rule kinds of wardrobe files: their name is a wardrobe name, their folder its episode's. */
const WARDROBE_RULES: ReadonlySet<FileRuleKind> = new Set(['wardrobeImage', 'wardrobeVideo', 'wardrobeVideoThumbnail']);

/**
 * The places a rule looks for `name`: folder and lower-cased stems per step. `name` of a wardrobe
 * rule is the wardrobe name "<role>_<from>_<to>"; its episode folder is `episodeFolder` ("EP01").
 */
export function ruleCandidates(what: FileRuleKind, name: unknown, episodeFolder = ''): { folder: string; stems: string[] }[] {
  const rule = FILE_RULES[what];
  const raw = trimName(name);
  if (!raw) return [];
  if (WARDROBE_RULES.has(what) && !episodeFolder) return [];
  return rule.steps.map((step) => {
    const folder = typeof step.folder === 'string' ? step.folder : step.folder(episodeFolder);
    const stems = nameCandidates(raw).flatMap((candidate) => step.stems(candidate, raw));
    return { folder, stems: [...new Set(stems.map((stem) => stem.toLowerCase()))] };
  });
}

/** The file the rule finds for `name`: the first of a folder, in listing order, with a stem of the step; else "". */
export function findAssetFile(index: AssetFileIndex, what: FileRuleKind, name: unknown, episodeFolder = ''): string {
  const extensions = EXTENSIONS[FILE_RULES[what].media];
  for (const { folder, stems } of ruleCandidates(what, name, episodeFolder)) {
    const wanted = new Set(stems);
    const file = (index.filesByDir[folder] ?? []).find(
      (fileName) => extensions.includes(extensionOf(fileName)) && wanted.has(stemOf(fileName).trim().toLowerCase()),
    );
    if (file) return `${folder}/${file}`;
  }
  return '';
}

/** The file names a rule expects for `name` (with the rule's first extension), for showing where a file belongs. */
export function expectedAssetFiles(what: FileRuleKind, name: unknown, episodeFolder = ''): string[] {
  const extension = EXTENSIONS[FILE_RULES[what].media][0];
  const raw = trimName(name);
  return FILE_RULES[what].steps.flatMap((step, i) => {
    const folder = ruleCandidates(what, raw, episodeFolder)[i]?.folder;
    if (!folder) return [];
    return [...new Set(nameCandidates(raw).flatMap((candidate) => step.stems(candidate, raw)))].map(
      (stem) => `${folder}/${stem}.${extension}`,
    );
  });
}

/**
 * Whether a project-relative (or accepted absolute) path names a file of the index: its folder
 * listed and its lower-cased file name among the folder's. URLs never count.
 */
export function fileExistsInIndex(index: AssetFileIndex, projectPath: string, path: unknown): boolean {
  const accepted = recordPath(projectPath, path);
  if (!accepted || accepted.kind !== 'local') return false;
  const name = fileNameOf(accepted.relative).toLowerCase();
  const files = index.filesByDir[folderOf(accepted.relative)] ?? [];
  return files.some((file) => file.toLowerCase() === name);
}

// ---- subtypes of character images -------------------------------------------------------------

export const SUBTYPE = {
  main: '角色主图',
  turnaround: '角色三视图',
  handdraw: '角色手绘图',
  videoThumbnail: '角色参考视频缩略图',
  referenceVideo: '角色参考视频',
  voice: '角色说话声音',
  wardrobeTurnaround: '换装三视图',
  wardrobeHanddraw: '换装手绘图',
  wardrobeVideo: '换装参考视频',
} as const;

const TURNAROUND_SUFFIX = /_(three_views?|3view|三视图)$/i;

/** Whether a stem carries a turnaround suffix. */
export const hasTurnaroundSuffix = (stem: string) => TURNAROUND_SUFFIX.test(stem);
/** A stem without its turnaround suffix. */
export const withoutTurnaroundSuffix = (stem: string) => stem.replace(TURNAROUND_SUFFIX, '');

const segments = (path: string) => path.replace(/\\/g, '/').toLowerCase().split('/').slice(0, -1);

/** Whether a path lies in a wardrobe folder (any folder named "wardrobe" on the way). */
export const isInWardrobeFolder = (path: string) => segments(path).includes('wardrobe');
const inHanddraw = (path: string) => segments(path).includes('handdraw');

/** The subtype the path of a character image implies. */
export function impliedCharacterSubtype(path: string): string {
  const normal = path.replace(/\\/g, '/').toLowerCase();
  const parts = segments(path);
  if (parts.includes('wardrobe')) return inHanddraw(path) ? SUBTYPE.wardrobeHanddraw : SUBTYPE.wardrobeTurnaround;
  if (parts.includes('multi-view') || hasTurnaroundSuffix(stemOf(path))) return SUBTYPE.turnaround;
  if (inHanddraw(path)) return SUBTYPE.handdraw;
  if (/(^|\/)characters\/videos\//.test(normal)) return SUBTYPE.videoThumbnail;
  return SUBTYPE.main;
}

/** Whether a character image path may be used under the subtype it states: a URL always may. */
export const passesSubtypeCheck = (path: string, subtype: string) => isWebUrl(path) || impliedCharacterSubtype(path) === subtype;
