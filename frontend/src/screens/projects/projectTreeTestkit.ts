import { projectFileNotThere, type Project } from '../../services/projects';
import type { FakeShell } from '../../shell/testing';

// Test support: project folders held in memory behind the native project and media commands of
// a fake shell. A file is a project-relative path with either a video length (a number; NaN
// makes the probe fail) or a text.

export type TreeFile = number | string;
export type ProjectTrees = Record<string, Record<string, TreeFile>>;

export const PROJECTS_ROOT = '/home/u/QuorVel/projects';

export function testProject(id: string, overrides: Partial<Project> = {}): Project {
  return {
    id,
    projectName: `项目${id}`,
    projectType: '文生图',
    projectMode: '解说模式',
    videoResolution: { name: '1280_720', width: 1280, height: 720, aspectRatio: '16:9', description: '横屏16:9' },
    style: { name: '国漫写实', bgColor: '#E3F2FD' },
    scriptLanguage: '中文剧本',
    redrawTarget: '',
    redrawStylePrompt: '',
    characterReferenceImageMode: '',
    projectPath: `${PROJECTS_ROOT}/${id}`,
    createdAt: '2024-05-01 10:00:00',
    updatedAt: '2024-05-01 10:00:00',
    ...overrides,
  };
}

function entriesOf(tree: Record<string, TreeFile>, dir: string) {
  const prefix = dir ? `${dir.replace(/\/+$/, '')}/` : '';
  const files = new Set<string>();
  const folders = new Set<string>();
  for (const path of Object.keys(tree)) {
    if (!path.startsWith(prefix)) continue;
    const rest = path.slice(prefix.length).split('/');
    if (rest.length === 1) files.add(rest[0]);
    else folders.add(rest[0]);
  }
  return { files: [...files], folders: [...folders] };
}

export function serveProjectTrees(shell: FakeShell, trees: ProjectTrees) {
  const extracted: string[] = [];
  const probed: string[] = [];
  const treeOf = (args: Record<string, unknown>) => trees[String(args.projectId)] ?? {};
  const locate = (absolute: string) => {
    const rest = absolute.slice(PROJECTS_ROOT.length + 1);
    const slash = rest.indexOf('/');
    return { id: rest.slice(0, slash), path: rest.slice(slash + 1) };
  };
  shell
    .answer('list_project_files', (args) => {
      const names = entriesOf(treeOf(args), String(args.relativeDir)).files;
      return args.extension ? names.filter((n) => n.toLowerCase().endsWith(`.${String(args.extension)}`)) : names;
    })
    .answer('list_project_directories', (args) => entriesOf(treeOf(args), String(args.relativeDir)).folders)
    .answer('read_project_text_file', (args) => {
      const text = treeOf(args)[String(args.relativePath)];
      if (typeof text !== 'string') throw projectFileNotThere(String(args.relativePath));
      return text;
    })
    .answer('media_get_duration', (args) => {
      const absolute = String(args.path);
      probed.push(absolute);
      const { id, path } = locate(absolute);
      const seconds = trees[id]?.[path];
      if (typeof seconds !== 'number' || Number.isNaN(seconds)) throw 'ffprobe failed';
      return { duration: seconds };
    })
    .answer('media_extract_first_frame', (args) => {
      const output = String(args.outputImage);
      extracted.push(output);
      const { id, path } = locate(output);
      (trees[id] ??= {})[path] = 'jpeg';
      return output;
    });
  return { extracted, probed };
}
