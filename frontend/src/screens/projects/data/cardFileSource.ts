import { mediaApi } from '../../../services/native';
import { buildAbsoluteProjectPath, projectStore, readProjectTextIfThere, type Project } from '../../../services/projects';
import type { CardFileSource } from '../model/projectFiles';

type CardProject = Pick<Project, 'id' | 'projectPath'>;

// The card readers over the native project store and media commands, the media tools getting
// absolute paths inside the project. A folder that is not there lists as empty and a file that is
// not there reads as null; any other failure rejects, so a count can tell "nothing there" from "no
// answer" (the card then keeps the figures it had) and a thumbnail is simply not made.
export function cardFileSource(project: CardProject): CardFileSource {
  const absolute = (relativePath: string) => {
    const path = buildAbsoluteProjectPath(project, relativePath);
    if (!path) throw new Error(`Not a path inside the project: ${relativePath}`);
    return path;
  };
  return {
    listFiles: (relativeDir) => projectStore.listProjectFiles(project.id, relativeDir),
    listDirectories: (relativeDir) => projectStore.listProjectDirectories(project.id, relativeDir),
    readText: (relativePath) => readProjectTextIfThere(projectStore, project.id, relativePath),
    probeDuration: async (relativePath) => Number((await mediaApi.getDuration(absolute(relativePath)))?.duration),
    extractFirstFrame: async (videoPath, imagePath) => {
      await mediaApi.extractFirstFrame(absolute(videoPath), absolute(imagePath));
    },
  };
}
