import { createTaskService } from '../../../services/cloud-tasks';
import { buildAbsoluteProjectPath, projectStore, type Project } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import { COVER_RESULTS_DIR, isDownloadableUrl, listedCovers, type CoverService, type CoverSize } from '../model/cover';

// The cover section's files and its one cloud task: the project record, the results folder, and
// a cover made by the image task and stored in the project.

/** The project's covers, newest first (none while the folder does not exist). */
export async function listCovers(projectId: string): Promise<string[]> {
  return listedCovers(await projectStore.listProjectFiles(projectId, COVER_RESULTS_DIR));
}

export interface CoverAssets {
  project: Project | null;
  covers: string[];
}

export async function loadCoverAssets(projectId: string): Promise<CoverAssets> {
  const [project, covers] = await Promise.all([projectStore.get(projectId), listCovers(projectId)]);
  return { project, covers };
}

/** The absolute path of a file of the results folder ("" without a project folder). */
export const coverFilePath = (project: Pick<Project, 'projectPath'> | null, name: string) =>
  buildAbsoluteProjectPath(project, `${COVER_RESULTS_DIR}/${name}`);

export const coverFolderPath = (project: Pick<Project, 'projectPath'> | null) => {
  const dir = (project?.projectPath ?? '').trim().replace(/[\\/]+$/, '');
  return dir ? `${dir}/${COVER_RESULTS_DIR}` : '';
};

export interface CoverTaskInput {
  projectId: string;
  service: CoverService;
  prompt: string;
  size: CoverSize;
  aspectRatio: string;
  /** The base picture, then the reference. */
  imagePaths: string[];
  /** Project-relative path the cover is stored at. */
  outputPath: string;
  isCancelled(): boolean;
  onProgress(taskNo: string, progress: unknown): void;
  /** The error text when the task answers without an address to fetch the picture from. */
  noUrlMessage: string;
}

const SECONDS_ALLOWED = 300;

/**
 * Runs the image task and stores its picture at the output path; answers the stored file's
 * path. The task only answers the picture's address: an answer that is not an http(s) address
 * leaves nothing to store and fails.
 */
export async function generateCover(input: CoverTaskInput): Promise<string> {
  const service = await createTaskService();
  const url = await service.image_auto_generate({
    project_code: projectCodeOf(input.projectId),
    service_name: input.service.service_name,
    task_code: input.service.task_code,
    prompt: input.prompt,
    width: input.size.width,
    height: input.size.height,
    aspect_ratio: input.aspectRatio,
    mode: 'edit',
    image_paths: input.imagePaths,
    output_filename: input.outputPath,
    timeout: SECONDS_ALLOWED,
    poll_interval: 2,
    check_cancelled_callback: () => input.isCancelled(),
    on_progress: (record) => input.onProgress(String(record?.taskNo ?? ''), record?.progress),
  });
  if (!isDownloadableUrl(url)) throw new Error(input.noUrlMessage);
  return projectStore.downloadFile(input.projectId, input.outputPath, url.trim());
}
