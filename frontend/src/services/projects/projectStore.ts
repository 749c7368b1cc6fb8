import { errorText } from '../../lib/errorText';
import { urlForLog } from '../../lib/urlForLog';
import { invoke } from '../../shell';
import { frontendLog } from '../native';
import { showingLocalPath } from '../windows/localPaths';
import { changingProjectFiles } from './filesChanged';
import { buildAbsoluteProjectPath } from './paths';
import type { Project, ProjectFileBundle, ProjectInput, SavedScriptParts, ScriptSplitOptions } from './types';

const LOG_TARGET = 'frontend.projects-api';

// Downloads are the slow, failure-prone step of every AI result, so each one is logged with its
// timing. Only the address's scheme, host and path are written: download addresses are
// pre-signed.
async function downloadFile(projectId: string, relativePath: string, url: string): Promise<string> {
  const request = { projectId, relativePath, url: urlForLog(url) };
  void frontendLog.info('[ProjectsApi] download file request start', request, LOG_TARGET);
  const started = Date.now();
  try {
    const localPath = await invoke<string>('download_project_file', { projectId, relativePath, url });
    void frontendLog.info(
      '[ProjectsApi] download file response received',
      { ...request, localPath, elapsedMs: Date.now() - started },
      LOG_TARGET,
    );
    return localPath;
  } catch (error) {
    void frontendLog.error(
      '[ProjectsApi] download file failed',
      { ...request, elapsedMs: Date.now() - started, error: errorText(error) },
      LOG_TARGET,
    );
    throw error;
  }
}

export interface WriteProjectTextOptions {
  /** Only where the user asked in so many words to replace the file. */
  replaceDamaged?: boolean;
}

/**
 * Writes a project file whole and answers true. A `.json` file that is there and does not parse is
 * refused (`isDamagedJsonRefusal`); with `replaceDamaged` its bytes are first kept beside it, and
 * the answer is then the kept copy's project-relative path instead of true.
 */
export function writeProjectTextFile(
  projectId: string,
  relativePath: string,
  content: string,
  options?: WriteProjectTextOptions,
): Promise<boolean | string> {
  // Sent only when asked, so every other write's arguments stay as they were.
  const args =
    options?.replaceDamaged === true ? { projectId, relativePath, content, replaceDamaged: true } : { projectId, relativePath, content };
  return changingProjectFiles(projectId, invoke<boolean | string>('write_project_text_file', args));
}

/**
 * The plain write's type, which the stores copied from this object (`Pick<typeof projectStore, …>`)
 * and the interfaces beside them share: a write without options answers true. A run that replaces
 * on request declares `options` in its own store interface (or calls `writeProjectTextFile` above);
 * this object's function takes and sends them all the same.
 */
type PlainTextWrite = (projectId: string, relativePath: string, content: string) => Promise<boolean>;

// The native project store: projects, their module state and every file inside a project,
// addressed by project id and project-relative path.
export const projectStore = {
  list: () => invoke<Project[]>('list_projects'),
  get: (projectId: string) => invoke<Project | null>('get_project', { projectId }),
  create: (input: ProjectInput) => invoke<Project>('create_project', { input }),
  /** With `base` (the record the edit was made from) only the fields changed from it are applied, to the record as it is then. */
  update: (projectId: string, input: ProjectInput, base?: ProjectInput) =>
    invoke<Project>('update_project', base ? { projectId, input, base } : { projectId, input }),
  remove: (projectId: string) => invoke<boolean>('delete_project', { projectId }),
  // A browser cannot show a folder: there the path is shown to the user instead.
  openDirectory: (projectId: string) => showingLocalPath(() => invoke<boolean>('open_project_directory', { projectId })),
  openProjectsRootDirectory: () => showingLocalPath(() => invoke<boolean>('open_projects_root_directory')),
  readModuleState: <T = unknown>(projectId: string, moduleKey: string) =>
    invoke<T | null>('read_project_module_state', { projectId, moduleKey }),
  writeModuleState: (projectId: string, moduleKey: string, payload: unknown) =>
    invoke<boolean>('write_project_module_state', { projectId, moduleKey, payload }),
  downloadFile: (projectId: string, relativePath: string, url: string) =>
    changingProjectFiles(projectId, downloadFile(projectId, relativePath, url)),
  copyLocalFileToProject: (projectId: string, sourceFilePath: string, relativePath: string) =>
    changingProjectFiles(projectId, invoke<string>('copy_local_file_to_project', { projectId, sourceFilePath, relativePath })),
  moveProjectFile: (projectId: string, sourceRelativePath: string, targetRelativePath: string) =>
    changingProjectFiles(projectId, invoke<boolean>('move_project_file', { projectId, sourceRelativePath, targetRelativePath })),
  deleteProjectFiles: (projectId: string, relativePaths: string[]) =>
    changingProjectFiles(projectId, invoke<number>('delete_project_files', { projectId, relativePaths })),
  scanLocalVideoFiles: (directoryPath: string) => invoke<string[]>('scan_local_video_files', { directoryPath }),
  openLocalPath: (path: string) => showingLocalPath(() => invoke<boolean>('open_local_path', { path })),
  listProjectTextFiles: (projectId: string, relativeDir: string) => invoke<string[]>('list_project_text_files', { projectId, relativeDir }),
  listProjectFiles: (projectId: string, relativeDir: string, extension?: string) =>
    invoke<string[]>('list_project_files', { projectId, relativeDir, extension }),
  listProjectDirectories: (projectId: string, relativeDir: string) =>
    invoke<string[]>('list_project_directories', { projectId, relativeDir }),
  readProjectFileBundle: (projectId: string, relativeDirs: string[], relativePaths: string[]) =>
    invoke<ProjectFileBundle>('read_project_file_bundle', { projectId, relativeDirs, relativePaths }),
  readProjectTextFile: (projectId: string, relativePath: string) => invoke<string>('read_project_text_file', { projectId, relativePath }),
  writeProjectTextFile: writeProjectTextFile as PlainTextWrite,
  importProjectScriptFile: (projectId: string, sourceFilePath: string, appendMode: boolean, uiLanguage?: string) =>
    changingProjectFiles(
      projectId,
      invoke<SavedScriptParts>('import_project_script_file', { projectId, sourceFilePath, appendMode, uiLanguage }),
    ),
  selectProjectScriptSourceFile: (title: string, filterLabel: string, extensions?: string[]) =>
    invoke<string | null>('select_project_script_source_file', { title, filterLabel, extensions }),
  readProjectScriptSourceFile: (sourceFilePath: string) => invoke<string>('read_project_script_source_file', { sourceFilePath }),
  processProjectScriptText: (
    projectId: string,
    content: string,
    appendMode: boolean,
    uiLanguage: string,
    options: ScriptSplitOptions = {},
  ) =>
    changingProjectFiles(
      projectId,
      invoke<SavedScriptParts>('process_project_script_text', {
        projectId,
        content,
        appendMode,
        uiLanguage,
        splitMode: options.splitMode,
        splitLength: options.splitLength,
      }),
    ),
  buildAbsoluteProjectPath,
};
