import {
  collectDisplayFallbacks,
  projectStore,
  readForDisplay,
  type DisplayFallback,
  type DisplayFallbackSink,
} from '../../../../services/projects';
import {
  ASSET_FOLDERS,
  buildAssetCandidates,
  usesMainImagesOnly,
  type AssetListing,
  type ProjectAssetCandidate,
} from '../model/projectAssets';
import { pageUrlOf, type MediaProbe } from './mediaProbe';

// Reads the project's asset folders for the "添加项目资产" dialog and fills in what a card shows:
// the absolute path, a page address for pictures, and length and first frame for videos.

export interface ReferenceProject {
  id: string;
  projectPath?: string | null;
  characterReferenceImageMode?: string | null;
}

/** The folder listings the asset reader needs (the project store; tests give their own). */
export type AssetListingStore = Pick<typeof projectStore, 'listProjectFiles' | 'listProjectDirectories'>;

// A listing that fails counts as empty (a folder that is not there lists as empty anyway) and is
// told, so one folder that cannot be listed never hides the others from a picker and the picker
// names it.
const filesForDisplay = (store: AssetListingStore, projectId: string, dir: string, tell: DisplayFallbackSink) =>
  readForDisplay(() => store.listProjectFiles(projectId, dir), [] as string[], { path: dir, tell });

const foldersForDisplay = (store: AssetListingStore, projectId: string, dir: string, tell: DisplayFallbackSink) =>
  readForDisplay(() => store.listProjectDirectories(projectId, dir), [] as string[], { path: dir, tell });

async function wardrobeFoldersForDisplay(store: AssetListingStore, projectId: string, tell: DisplayFallbackSink) {
  const top = await foldersForDisplay(store, projectId, ASSET_FOLDERS.wardrobe, tell);
  const folders: string[] = [];
  for (const name of top) {
    const folder = `${ASSET_FOLDERS.wardrobe}/${name}`;
    folders.push(folder);
    for (const below of await foldersForDisplay(store, projectId, folder, tell)) folders.push(`${folder}/${below}`);
  }
  return Promise.all(folders.map(async (folder) => ({ folder, files: await filesForDisplay(store, projectId, folder, tell) })));
}

/**
 * The file names of every asset folder, each wardrobe folder and its subfolders with their files,
 * as the pickers show them: the user picks from what is listed, and nothing is written, deleted or
 * counted from it. A folder that cannot be listed shows as empty and is told to `tell`.
 */
export async function readAssetListingForDisplay(
  projectId: string,
  tell: DisplayFallbackSink,
  store: AssetListingStore = projectStore,
): Promise<AssetListing> {
  const [turnarounds, characters, characterVideos, voices, wardrobe, scene, prop, props] = await Promise.all([
    filesForDisplay(store, projectId, ASSET_FOLDERS.turnarounds, tell),
    filesForDisplay(store, projectId, ASSET_FOLDERS.characters, tell),
    filesForDisplay(store, projectId, ASSET_FOLDERS.characterVideos, tell),
    filesForDisplay(store, projectId, ASSET_FOLDERS.voices, tell),
    wardrobeFoldersForDisplay(store, projectId, tell),
    filesForDisplay(store, projectId, ASSET_FOLDERS.scene, tell),
    filesForDisplay(store, projectId, ASSET_FOLDERS.prop, tell),
    filesForDisplay(store, projectId, ASSET_FOLDERS.props, tell),
  ]);
  return { turnarounds, characters, characterVideos, voices, wardrobe, scene, prop, props };
}

export class ProjectPathMissingError extends Error {
  constructor() {
    super('project path missing');
    this.name = 'ProjectPathMissingError';
  }
}

/** The picker's candidates, with the folders that could not be listed and show as empty. */
export interface ProjectAssetCandidates {
  candidates: ProjectAssetCandidate[];
  displayFallbacks: DisplayFallback[];
}

export async function loadProjectAssetCandidatesForDisplay(
  project: ReferenceProject,
  forWhitelist: boolean,
  probe: MediaProbe,
  store: AssetListingStore = projectStore,
): Promise<ProjectAssetCandidates> {
  const dir = (project.projectPath ?? '').trim().replace(/[\\/]+$/, '');
  if (!dir) throw new ProjectPathMissingError();
  const fallbacks = collectDisplayFallbacks();
  const listing = await readAssetListingForDisplay(project.id, fallbacks.tell, store);
  const candidates = buildAssetCandidates(listing, {
    mainImagesOnly: usesMainImagesOnly(project.characterReferenceImageMode),
    forWhitelist,
  });
  const filled = await Promise.all(
    candidates.map(async (candidate) => {
      const absolutePath = `${dir}/${candidate.relativePath}`;
      const filled: ProjectAssetCandidate = { ...candidate, absolutePath };
      if (candidate.mediaType !== 'video') filled.previewUrl = pageUrlOf(absolutePath);
      if (candidate.mediaType === 'video') {
        // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a length that cannot be read shows none
        const [seconds, picture] = await Promise.all([probe.duration(absolutePath).catch(() => undefined), probe.thumbnail(absolutePath)]);
        if (typeof seconds === 'number' && Number.isFinite(seconds)) filled.durationSeconds = seconds;
        if (picture) filled.previewUrl = pageUrlOf(picture);
      }
      return filled;
    }),
  );
  return { candidates: filled, displayFallbacks: fallbacks.list() };
}
