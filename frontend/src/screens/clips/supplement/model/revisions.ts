import { sortSceneIds, supplementFolder, supplementShortId } from './files';

// The revisions of a selection shown in its dialog: the clips of its supplement folder whose file
// names name only shots of the selection, newest path first, and the group's current output in
// front (not ready yet) when its file is not there.

export interface SupplementRevision {
  id: string;
  path: string;
  /** Short ids joined "、". */
  title: string;
  sceneIds: string[];
  isCurrentOutput: boolean;
  status: string;
  fileReady: boolean;
}

export interface RevisionGroup {
  sceneIds: readonly string[];
  outputPath: string;
  status: string;
}

/**
 * The shot ids a file name covers: its "SC" + digits tokens are found among the group's sorted short
 * ids, and the ids from the lowest to the highest position found are taken.
 */
export function revisionSceneIds(fileName: string, groupSceneIds: readonly string[]): string[] {
  const sorted = sortSceneIds(groupSceneIds);
  const shorts = sorted.map((id) => supplementShortId(id).toUpperCase());
  const positions = (fileName.toUpperCase().match(/SC\d+/g) ?? []).map((token) => shorts.indexOf(token)).filter((at) => at >= 0);
  if (positions.length === 0) return [];
  return sorted.slice(Math.min(...positions), Math.max(...positions) + 1);
}

/** The revisions of `selection` among `fileNames` (the `.mp4` names of its supplement folder). */
export function listRevisions(group: RevisionGroup, selection: readonly string[], fileNames: readonly string[]): SupplementRevision[] {
  const folder = supplementFolder(selection);
  const chosen = new Set(selection);
  const entries: SupplementRevision[] = [];
  for (const name of fileNames) {
    if (!/\.mp4$/i.test(name)) continue;
    const sceneIds = revisionSceneIds(name, group.sceneIds);
    if (sceneIds.length === 0 || !sceneIds.every((id) => chosen.has(id))) continue;
    const path = `${folder}/${name}`;
    const isCurrentOutput = path === group.outputPath;
    entries.push({
      id: path,
      path,
      title: sceneIds.map(supplementShortId).join('、'),
      sceneIds,
      isCurrentOutput,
      status: isCurrentOutput ? group.status : '',
      fileReady: true,
    });
  }
  entries.sort((a, b) => (a.path < b.path ? 1 : a.path > b.path ? -1 : 0));
  if (group.outputPath && !entries.some((entry) => entry.isCurrentOutput)) {
    const name = group.outputPath.split('/').pop() ?? '';
    const sceneIds = revisionSceneIds(name, group.sceneIds);
    entries.unshift({
      id: group.outputPath,
      path: group.outputPath,
      title: sceneIds.map(supplementShortId).join('、'),
      sceneIds,
      isCurrentOutput: true,
      status: group.status,
      fileReady: false,
    });
  }
  return entries;
}
