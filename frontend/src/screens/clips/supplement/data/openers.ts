import { errorText } from '../../../../lib/errorText';
import { absoluteInProject, recordPath } from '../../../../lib/recordPaths';
import type { TextLanguage } from '../../../assets';
import { recognisedKind, type OpenImagePreviewInput, type OpenVideoPlayerInput } from '../../../workspace';
import { clipsText } from '../../model/language';
import { REVISION_ROOT, supplementFolder } from '../model/files';
import type { SupplementGroup } from '../model/groups';
import { listRevisions } from '../model/revisions';

// Playing and showing what the clip revisions hold. Only media open as media: videos and audio in
// the player, pictures in the preview; any other file opens its folder inside the project, never
// the system's handler for it. Paths come from the section's records, so a path the project may
// not use opens nothing.

export interface SupplementNotices {
  info(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

export interface SupplementOpenEnv {
  /** The project folder; empty while the project is not loaded. */
  projectPath: string;
  language: TextLanguage;
  openVideoPlayer(input: OpenVideoPlayerInput): Promise<void>;
  openImagePreview(input: OpenImagePreviewInput): Promise<void>;
  /** Opens a folder of this computer. */
  openLocalPath(path: string): Promise<unknown>;
  notices: SupplementNotices;
}

const text = (env: SupplementOpenEnv, key: string, vars: Record<string, string | number> = {}) =>
  clipsText(env.language, `supplement.open.${key}`, vars);

const MEDIA_SUFFIX = /(?:[\s_.-]+(?:png|jpe?g|webp|gif|bmp|tiff?|mp4|mov|m4v|avi|mkv|webm|mp3|wav|m4a|aac|flac|ogg))+$/i;

/** The title of a played file: its name without extension and trailing media-type suffixes. */
export function mediaTitle(path: string): string {
  const name =
    path
      .replace(/[?#].*$/, '')
      .split(/[\\/]/)
      .pop() ?? '';
  const stem = name.replace(/\.[^.]*$/, '') || name;
  return stem.replace(MEDIA_SUFFIX, '') || stem;
}

const folderOf = (path: string) => path.replace(/[\\/][^\\/]*$/, '');

/** A record's path as an absolute one inside the project (or a web address); null when it may not be used. */
function resolved(env: SupplementOpenEnv, path: string): { source: string; local: boolean } | null {
  const place = recordPath(env.projectPath, path);
  if (!place) return null;
  if (place.kind === 'url') return { source: place.url, local: false };
  return env.projectPath.trim() ? { source: absoluteInProject(env.projectPath, place.relative), local: true } : null;
}

/** Plays a video or audio, shows a picture, or opens the folder of any other file of the project. */
export async function playSupplementFile(env: SupplementOpenEnv, path: string): Promise<void> {
  const target = resolved(env, path);
  if (!target) {
    env.notices.info(text(env, 'invalidRevisionPath'));
    return;
  }
  const kind = recognisedKind(target.source);
  const item = {
    source: target.source,
    title: mediaTitle(target.source),
    localPath: target.local ? target.source : null,
    isLocalFile: target.local,
  };
  if (kind === 'video' || kind === 'audio') {
    try {
      await env.openVideoPlayer({ ...item, quiet: true });
    } catch (error) {
      env.notices.error(text(env, 'playerFailed', { error: errorText(error) }));
    }
    return;
  }
  try {
    if (kind === 'image') await env.openImagePreview(item);
    else if (target.local) await env.openLocalPath(folderOf(target.source));
    else throw new Error(target.source);
  } catch (error) {
    env.notices.error(text(env, 'fileFailed', { error: errorText(error) }));
  }
}

/** Opens the folder holding a revision. */
export async function openRevisionFolder(env: SupplementOpenEnv, path: string): Promise<void> {
  const target = resolved(env, path);
  if (!target?.local) {
    env.notices.info(text(env, 'invalidRevisionPath'));
    return;
  }
  try {
    await env.openLocalPath(folderOf(target.source));
  } catch (error) {
    env.notices.error(text(env, 'revisionFolderFailed', { error: errorText(error) }));
  }
}

type FolderGroup = Pick<SupplementGroup, 'partNum' | 'sceneIds' | 'outputPath' | 'status'>;

/** The groups the section's folder button looks at: the selected episode's, else the first group. */
export function folderGroups<T extends FolderGroup>(groups: readonly T[], selectedEpisode: number | null): T[] {
  const ofEpisode = selectedEpisode === null ? [] : groups.filter((group) => group.partNum === selectedEpisode);
  return ofEpisode.length > 0 ? ofEpisode : groups.slice(0, 1);
}

/**
 * The folder the section opens (project-relative): the supplement folder of the first of `groups`
 * when any has an output or revision files (`mp4Names` lists a supplement folder's clips), else the
 * root of all revision clips.
 */
export async function supplementFolderOf(
  groups: readonly FolderGroup[],
  mp4Names: (folder: string) => Promise<readonly string[]>,
): Promise<string> {
  for (const group of groups) {
    if (group.outputPath) return supplementFolder(groups[0].sceneIds);
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: picks the folder to open; one that cannot be listed counts as holding no finished revision
    const names = await mp4Names(supplementFolder(group.sceneIds)).catch(() => []);
    if (listRevisions(group, group.sceneIds, names).some((revision) => revision.fileReady)) return supplementFolder(groups[0].sceneIds);
  }
  return REVISION_ROOT;
}

/** "打开补镜头文件夹": the folder of the selected episode's revisions, else the root of all revision clips. */
export async function openSupplementFolder(
  env: SupplementOpenEnv,
  groups: readonly FolderGroup[],
  selectedEpisode: number | null,
  mp4Names: (folder: string) => Promise<readonly string[]>,
): Promise<void> {
  const chosen = folderGroups(groups, selectedEpisode);
  if (chosen.length === 0) {
    env.notices.warning(text(env, 'noGroups'));
    return;
  }
  if (!env.projectPath.trim()) {
    env.notices.warning(text(env, 'projectNotLoaded'));
    return;
  }
  const folder = await supplementFolderOf(chosen, mp4Names);
  try {
    await env.openLocalPath(absoluteInProject(env.projectPath, folder));
  } catch (error) {
    env.notices.error(text(env, 'folderFailed', { error: errorText(error) }));
  }
}
