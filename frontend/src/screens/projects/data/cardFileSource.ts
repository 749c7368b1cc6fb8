import { mediaApi } from '../../../services/native';
import { buildAbsoluteProjectPath, projectStore, type Project } from '../../../services/projects';
import type { CardFileSource } from '../model/projectFiles';

type CardProject = Pick<Project, 'id' | 'projectPath'>;

const emptyOnFailure = <T>(work: Promise<T>, empty: T): Promise<T> => work.catch(() => empty);

// The card readers over the native project store and media commands. Listings and reads that
// fail count as empty; the media tools get absolute paths inside the project.
export function cardFileSource(project: CardProject): CardFileSource {
  const absolute = (relativePath: string) => {
    const path = buildAbsoluteProjectPath(project, relativePath);
    if (!path) throw new Error(`Not a path inside the project: ${relativePath}`);
    return path;
  };
  return {
    listFiles: (relativeDir) => emptyOnFailure(projectStore.listProjectFiles(project.id, relativeDir), []),
    listDirectories: (relativeDir) => emptyOnFailure(projectStore.listProjectDirectories(project.id, relativeDir), []),
    readText: (relativePath) => emptyOnFailure(projectStore.readProjectTextFile(project.id, relativePath), null),
    probeDuration: async (relativePath) => Number((await mediaApi.getDuration(absolute(relativePath)))?.duration),
    extractFirstFrame: async (videoPath, imagePath) => {
      await mediaApi.extractFirstFrame(absolute(videoPath), absolute(imagePath));
    },
  };
}
