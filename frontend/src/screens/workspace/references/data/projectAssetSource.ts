import { projectStore } from '../../../../services/projects';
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

// A file listing that fails counts as empty (a folder that is not there lists as empty anyway),
// so one folder that cannot be listed never hides the others from a picker.
const filesForDisplay = (store: AssetListingStore, projectId: string, dir: string) =>
  // eslint-disable-next-line quorvel/no-failure-as-value -- display only: the reference material offered for picking; nothing is written or deleted from it
  store.listProjectFiles(projectId, dir).catch(() => [] as string[]);

async function wardrobeFolders(store: AssetListingStore, projectId: string) {
  const top = await store.listProjectDirectories(projectId, ASSET_FOLDERS.wardrobe);
  const folders: string[] = [];
  for (const name of top) {
    const folder = `${ASSET_FOLDERS.wardrobe}/${name}`;
    folders.push(folder);
    for (const below of await store.listProjectDirectories(projectId, folder)) folders.push(`${folder}/${below}`);
  }
  return Promise.all(folders.map(async (folder) => ({ folder, files: await filesForDisplay(store, projectId, folder) })));
}

/**
 * The file names of every asset folder, each wardrobe folder and its subfolders with their files,
 * as the pickers show them: the user picks from what is listed, and nothing is written, deleted or
 * counted from it.
 */
export async function readAssetListing(projectId: string, store: AssetListingStore = projectStore): Promise<AssetListing> {
  const [turnarounds, characters, characterVideos, voices, wardrobe, scene, prop, props] = await Promise.all([
    filesForDisplay(store, projectId, ASSET_FOLDERS.turnarounds),
    filesForDisplay(store, projectId, ASSET_FOLDERS.characters),
    filesForDisplay(store, projectId, ASSET_FOLDERS.characterVideos),
    filesForDisplay(store, projectId, ASSET_FOLDERS.voices),
    wardrobeFolders(store, projectId),
    filesForDisplay(store, projectId, ASSET_FOLDERS.scene),
    filesForDisplay(store, projectId, ASSET_FOLDERS.prop),
    filesForDisplay(store, projectId, ASSET_FOLDERS.props),
  ]);
  return { turnarounds, characters, characterVideos, voices, wardrobe, scene, prop, props };
}

export class ProjectPathMissingError extends Error {
  constructor() {
    super('project path missing');
    this.name = 'ProjectPathMissingError';
  }
}

export async function loadProjectAssetCandidates(
  project: ReferenceProject,
  forWhitelist: boolean,
  probe: MediaProbe,
): Promise<ProjectAssetCandidate[]> {
  const dir = (project.projectPath ?? '').trim().replace(/[\\/]+$/, '');
  if (!dir) throw new ProjectPathMissingError();
  const listing = await readAssetListing(project.id);
  const candidates = buildAssetCandidates(listing, {
    mainImagesOnly: usesMainImagesOnly(project.characterReferenceImageMode),
    forWhitelist,
  });
  return Promise.all(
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
}
