import type { AssetItem } from './items';

// What the page's viewer windows step through: every asset picture in list order (the image
// preview's gallery) and every character and wardrobe reference video (the player's playlist),
// as absolute local paths with their window titles.

export interface ViewerEntry {
  /** Project-relative path, to find the entry a card asked for. */
  relativePath: string;
  absolutePath: string;
  title: string;
}

export interface GalleryLabels {
  portrait: string;
  turnaround: string;
  assetImage: string;
  wardrobeImage: string;
  wardrobeTurnaround: string;
}

export interface VideoTitles {
  local(name: string): string;
  character(name: string): string;
}

const absolute = (projectPath: string, relativePath: string) =>
  `${projectPath.trim().replace(/[\\/]+$/, '')}/${relativePath.replace(/^[\\/]+/, '')}`;

/** Character portraits and turnarounds, scene and prop pictures and wardrobe pictures, titled "<name> - <label>". */
export function galleryEntries(items: readonly AssetItem[], projectPath: string, labels: GalleryLabels, mainOnly: boolean): ViewerEntry[] {
  if (!projectPath.trim()) return [];
  const entries: ViewerEntry[] = [];
  const add = (item: AssetItem, path: string, label: string) => {
    if (path) entries.push({ relativePath: path, absolutePath: absolute(projectPath, path), title: `${item.name} - ${label}` });
  };
  for (const item of items) {
    if (item.kind === 'character') {
      add(item, item.imagePath, labels.portrait);
      add(item, item.threeViewImagePath, labels.turnaround);
    } else if (item.kind === 'wardrobe') {
      add(item, item.threeViewImagePath || item.imagePath, mainOnly ? labels.wardrobeImage : labels.wardrobeTurnaround);
    } else {
      add(item, item.imagePath, labels.assetImage);
    }
  }
  return entries;
}

/** The reference videos of characters and wardrobes; a locally synthesised one says so in its title. */
export function videoPlaylist(items: readonly AssetItem[], projectPath: string, titles: VideoTitles): ViewerEntry[] {
  if (!projectPath.trim()) return [];
  return items
    .filter((item) => (item.kind === 'character' || item.kind === 'wardrobe') && item.referenceVideoPath)
    .map((item) => ({
      relativePath: item.referenceVideoPath,
      absolutePath: absolute(projectPath, item.referenceVideoPath),
      title: item.referenceVideoIsLocal ? titles.local(item.name) : titles.character(item.name),
    }));
}

/** The entry's index in the list, by path; -1 when absent. */
export const entryIndex = (entries: readonly ViewerEntry[], relativePath: string) =>
  entries.findIndex((entry) => entry.relativePath === relativePath);
