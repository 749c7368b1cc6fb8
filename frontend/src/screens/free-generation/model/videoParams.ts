import { recognisedKind } from '../../workspace';
import {
  absoluteInProject,
  DEFAULT_ASPECT_RATIO,
  isWebUrl,
  modelNameOf,
  paramsOf,
  recordPath,
  textList,
  videoTaskView,
  type VideoMode,
  type VideoRecord,
} from './videoRecords';

// A finished task's settings put back into the form ("加载参数"), and the inputs a page had not
// sent yet, kept for the next visit.

export interface LoadedVideoParams {
  prompt: string;
  mode: VideoMode;
  aspectRatio: string;
  duration: number;
  modelName: string;
  whitelist: string[];
  images: string[];
  videos: string[];
  audios: string[];
  /** References left out because they lead outside the project. */
  dropped: string[];
}

/**
 * The record's settings. Reference paths are used only inside the project (made absolute) or as
 * web addresses; any other one is dropped and named.
 */
export function loadedVideoParams(record: VideoRecord, projectPath: string | null | undefined): LoadedVideoParams {
  const params = paramsOf(record);
  const view = videoTaskView(record, '');
  const dropped: string[] = [];
  const usable = (paths: string[]) => {
    const out: string[] = [];
    for (const path of paths) {
      const place = recordPath(projectPath, path);
      if (!place) dropped.push(path);
      else out.push(place.kind === 'url' ? place.url : absoluteInProject(projectPath, place.relative));
    }
    return [...new Set(out)];
  };
  const whitelistRaw = [...new Set([...textList(params.asset_whitelist_files), ...textList(params.asset_whitelist_file_paths)])];
  const whitelisted = new Set(whitelistRaw);
  const hasOwn = (key: string) => Array.isArray(params[key]);
  const images = hasOwn('reference_image_files')
    ? textList(params.reference_image_files)
    : textList(params.image_files).filter((path) => !whitelisted.has(path));
  const videos = hasOwn('reference_video_files')
    ? textList(params.reference_video_files)
    : textList(params.video_files).filter((path) => !whitelisted.has(path));
  return {
    prompt: view.prompt,
    mode: view.mode,
    aspectRatio: typeof params.aspect_ratio === 'string' && params.aspect_ratio.trim() ? params.aspect_ratio.trim() : DEFAULT_ASPECT_RATIO,
    duration: view.duration,
    modelName: modelNameOf(params),
    whitelist: usable(whitelistRaw).filter((path) => isWebUrl(path) || recognisedKind(path) !== 'audio'),
    images: usable(images),
    videos: usable(videos),
    audios: usable(textList(params.audio_files)),
    dropped,
  };
}

// ---------------------------------------------------------------------------------------------
// Unsent inputs, per project and section, while the front end runs

export interface UnsentVideoInput<L = unknown> {
  prompt: string;
  /** The four reference lists as the page holds them. */
  lists: L;
  /** Whether the lists hold any item. */
  hasItems: boolean;
}

const unsent = new Map<string, UnsentVideoInput>();
const keyOf = (projectId: string, sectionId: string) => `${projectId}\u0000${sectionId}`;

/** Keeps the input; an empty prompt with no items is forgotten. */
export function rememberUnsentVideoInput<L>(projectId: string, sectionId: string, input: UnsentVideoInput<L>): void {
  if (!input.prompt.trim() && !input.hasItems) unsent.delete(keyOf(projectId, sectionId));
  else unsent.set(keyOf(projectId, sectionId), input);
}

export const unsentVideoInput = <L>(projectId: string, sectionId: string) =>
  unsent.get(keyOf(projectId, sectionId)) as UnsentVideoInput<L> | undefined;

/** Tests start from nothing. */
export const resetUnsentVideoInputs = () => unsent.clear();
