import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { Toaster } from 'sonner';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { createFakeTaskApi, type FakeRequest, type FakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import type { Project } from '../../../services/projects';
import { installFakeShell, type FakeShell } from '../../../shell/testing';

// Test support for the shot-clip and lip-sync screens: a project's files in memory behind the fake
// shell's native commands, and the cloud's task API answering each task with a scripted result.

export const PROJECT_DIR = '/p/demo';

export const CLIPS_PROJECT = {
  id: 'pr-1',
  projectName: '演示',
  projectPath: PROJECT_DIR,
  videoResolution: { width: 1280, height: 720, aspectRatio: '16:9' },
} as unknown as Project;

export interface ClipsWorld {
  shell: FakeShell;
  api: FakeTaskApi;
  files: Record<string, string>;
  /** The result a task finishes with, from its submitted input parameters. */
  answerFor: { current: (inputs: Record<string, unknown>) => Record<string, unknown> };
  /** Config groups by code. */
  groups: Record<string, unknown[]>;
}

const namesIn = (files: Record<string, string>, dir: string, extension?: unknown) => {
  const prefix = `${dir.replace(/\/+$/, '')}/`;
  const ext = typeof extension === 'string' && extension ? `.${extension.toLowerCase()}` : '';
  return Object.keys(files)
    .filter((path) => path.startsWith(prefix) && !path.slice(prefix.length).includes('/'))
    .map((path) => path.slice(prefix.length))
    .filter((name) => !ext || name.toLowerCase().endsWith(ext))
    .sort();
};

export function clipsWorld(initial: Record<string, string>, groups: Record<string, unknown[]>): ClipsWorld {
  const files = { ...initial };
  const api = createFakeTaskApi();
  const answerFor: ClipsWorld['answerFor'] = { current: () => ({ videoUrl: 'https://cdn.test/out.mp4' }) };
  const results = new Map<string, Record<string, unknown>>();
  api.route('GET', /^\/client\/config-items/, (request) => {
    const group = new URL(request.url).searchParams.get('group') ?? '';
    return { body: { code: 200, msg: 'ok', data: groups[group] ?? [] } };
  });
  api.submit((request: FakeRequest, count: number) => {
    const taskNo = `T${count}`;
    results.set(taskNo, answerFor.current((request.body as { inputParams: Record<string, unknown> }).inputParams));
    return { body: { code: 200, data: { taskNo, status: 'PENDING' } } };
  });
  api.route('GET', /^\/member\/task\/status\//, (request: FakeRequest) => {
    const taskNo = request.path.split('/').pop() ?? '';
    return { body: { code: 200, data: { taskNo, status: 'SUCCESS', progress: 100, resultData: results.get(taskNo) } } };
  });
  for (const path of Object.keys(files)) api.file(`${PROJECT_DIR}/${path}`, files[path]);
  const inProject = (path: unknown) => String(path).slice(PROJECT_DIR.length + 1);
  const shell = installFakeShell({ label: 'project-workspace-pr-1' })
    .answer('app_log', null)
    .answer('quorvel_get_base_url', api.baseUrl)
    .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
    .answer('get_project', () => CLIPS_PROJECT)
    .answer('list_project_files', (args) => namesIn(files, String(args.relativeDir), args.extension))
    .answer('read_project_text_file', (args) => {
      const text = files[String(args.relativePath)];
      if (text === undefined) throw new Error('The project text file does not exist');
      return text;
    })
    .answer('write_project_text_file', (args) => {
      files[String(args.relativePath)] = String(args.content);
      return true;
    })
    .answer('download_project_file', (args) => {
      files[String(args.relativePath)] = `downloaded ${String(args.url)}`;
      api.file(`${PROJECT_DIR}/${String(args.relativePath)}`, 'media');
      return `${PROJECT_DIR}/${String(args.relativePath)}`;
    })
    .answer('delete_project_files', (args) => {
      const paths = args.relativePaths as string[];
      for (const path of paths) delete files[path];
      return paths.length;
    })
    .answer('media_get_audio_duration_from_filename', (args) => {
      const match = /_(\d+(?:\.\d+)?)s\.[a-z0-9]+$/i.exec(String(args.audioFilename));
      return match ? Number(match[1]) : null;
    })
    .answer('media_extract_first_frame', (args) => {
      files[inProject(args.outputImage)] = `frame of ${String(args.videoFile)}`;
      api.file(String(args.outputImage), 'jpg', 'image/jpeg');
      return String(args.outputImage);
    })
    .answer('open_local_path', true);
  return { shell, api, files, answerFor, groups };
}

export function renderInLanguage(language: 'zh-CN' | 'en-US', screen: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        {screen}
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
}
