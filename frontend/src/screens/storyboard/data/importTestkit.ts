import { vi } from 'vitest';
import { TaskService, type ChatOptions } from '../../../services/cloud-tasks';
import { createFakeTaskApi, type FakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import type { Project } from '../../../services/projects';
import { installFakeShell } from '../../../shell/testing';
import type { AssetFileStore, TextLanguage } from '../../assets';
import type { StatusProgress } from '../../workspace';
import type { StoryboardPageData, StoryboardStore } from './pageData';
import type { ImportFlowEnv, SourceFiles } from './importEnv';
import { createImportStateStore } from './importState';

// Test support for the import and SRT flows: a project in memory (the assets family's fake store), the cloud's task API faked
// behind the real task client, the user's own files behind a fake picker and reader, and a
// record of every toast, status report and page call the flows make.

/** The assets family's in-memory store (`fakeAssetStore`), as the tests pass it in. */
export type BaseStore = AssetFileStore & { files: Record<string, string> };

export type TestStore = BaseStore & StoryboardStore;

/**
 * The section's extra commands over the base store: the project record (`project()`, none unless
 * given), no sub-folders, deletion; a text-file listing of a folder in the base's `failing` set fails.
 */
export function memoryStore(base: BaseStore, project: () => Project | null = () => null): TestStore {
  const listText = base.listProjectTextFiles.bind(base);
  const failing = (base as { failing?: Set<string> }).failing;
  return Object.assign(base, {
    async listProjectDirectories() {
      return [] as string[];
    },
    async deleteProjectFiles(_projectId: string, paths: string[]) {
      for (const path of paths) delete base.files[path];
      return paths.length;
    },
    async listProjectTextFiles(projectId: string, relativeDir: string) {
      if (failing?.has(relativeDir)) throw new Error('列目录失败');
      return listText(projectId, relativeDir);
    },
    async get() {
      return project();
    },
  });
}

export function testProject(fields: Partial<Project> = {}): Project {
  return {
    id: 'proj-1',
    projectName: '雨夜:怀表',
    projectType: '参考生视频',
    projectMode: '剧情模式',
    videoResolution: { width: 1920, height: 1080, aspectRatio: '16:9' },
    style: { name: '写实' },
    scriptLanguage: '中文剧本',
    redrawTarget: '',
    redrawStylePrompt: '',
    characterReferenceImageMode: '',
    projectPath: '/projects/proj-1',
    createdAt: '',
    updatedAt: '',
    ...fields,
  };
}

export function pageData(fields: Partial<StoryboardPageData> = {}): StoryboardPageData {
  return {
    project: testProject(),
    storyboardFiles: [],
    scriptPartFiles: [],
    shots: [],
    wardrobeAdvice: [],
    wardrobeRanges: [],
    designedWardrobeEpisodes: [],
    wardrobeImageEpisodes: [],
    assetLists: { characters: [], scenes: [], props: [] },
    ignores: { character: new Set(), scene: new Set(), prop: new Set() },
    voiceMapping: {},
    pictures: [],
    referenceVideos: [],
    voiceFiles: [],
    displayFallbacks: [],
    ...fields,
  };
}

/** The user's own files by absolute path; a path mapped to an Error is refused with its text. */
export function sourceFiles(files: Record<string, string | Error>, picks: (string | null | Error)[] = []) {
  const picked: { title: string; filter: string; extensions?: string[] }[] = [];
  const source: SourceFiles = {
    async select(title, filter, extensions) {
      picked.push({ title, filter, extensions });
      const next = picks.shift() ?? null;
      if (next instanceof Error) throw next;
      return next;
    },
    async read(path) {
      const file = files[path];
      if (file === undefined) throw new Error('剧本文件不存在');
      if (file instanceof Error) throw file.message;
      return file;
    },
  };
  return { source, picked };
}

export interface StatusCall {
  state: 'running' | 'success' | 'error';
  message: string;
  detail?: string;
  progress?: StatusProgress | null;
}

/** A task record the fake cloud answers with at once. */
export const doneRecord = (taskNo: string, status: string, fields: Record<string, unknown> = {}) => ({
  taskNo,
  status,
  executionMode: 'SYNC',
  ...fields,
});

export const chatReply = (content: string) => ({ resultData: { content } });

export interface TestEnvOptions {
  store: BaseStore;
  data?: Partial<StoryboardPageData>;
  sources?: Record<string, string | Error>;
  picks?: (string | null | Error)[];
  language?: TextLanguage;
  api?: FakeTaskApi;
  generating?: boolean;
}

export function testEnv(options: TestEnvOptions) {
  installFakeShell().answer('app_log', true);
  let data = pageData(options.data);
  const store = memoryStore(options.store, () => data.project);
  const api = options.api ?? createFakeTaskApi();
  const service = new TaskService({ baseUrl: api.baseUrl, authToken: 'tok', fetchImpl: api.fetch });
  const taskCalls: ChatOptions[] = [];
  const client = {
    scene_breakdown_import_task(call: ChatOptions) {
      taskCalls.push(call);
      return service.scene_breakdown_import_task(call);
    },
    extract_chat_response: (record: unknown) => service.extract_chat_response(record),
    get_task_status: (taskNo: string) => service.get_task_status(taskNo),
  };
  const { source, picked } = sourceFiles(options.sources ?? {}, options.picks ?? []);
  const toasts: { kind: string; text: string }[] = [];
  const statuses: StatusCall[] = [];
  const status = (state: StatusCall['state']) => (message: string, detail?: string, progress?: StatusProgress | null) =>
    statuses.push({ state, message, detail, progress });
  const env: ImportFlowEnv = {
    projectId: 'proj-1',
    sectionId: 'premium-pipeline-storyboard',
    sectionTitle: '分镜生成',
    flowVariant: 'premium-pipeline',
    language: options.language ?? 'zh',
    store,
    data: () => data,
    reload: vi.fn(async () => undefined),
    isCancelled: () => false,
    notify: {
      info: (text) => toasts.push({ kind: 'info', text }),
      warning: (text) => toasts.push({ kind: 'warning', text }),
      success: (text) => toasts.push({ kind: 'success', text }),
      error: (text) => toasts.push({ kind: 'error', text }),
    },
    announce: vi.fn(),
    taskClient: async () => client,
    syncDialogueLocations: vi.fn(async () => undefined),
    status: { running: status('running'), success: status('success'), error: status('error') },
    state: createImportStateStore(),
    sourceFiles: source,
    getProject: vi.fn(async () => data.project),
    confirm: vi.fn(async () => true),
    isGenerating: () => options.generating ?? false,
    replaceEpisodeShots: vi.fn(),
  };
  const setData = (next: Partial<StoryboardPageData>) => {
    data = { ...data, ...next };
  };
  return { env, store, api, taskCalls, picked, toasts, statuses, setData };
}

/** The text of a submission's chat message. */
export function submittedMessage(body: Record<string, unknown>): string {
  const message = (body.inputParams as { userMessage: string }).userMessage;
  return new TextDecoder().decode(Uint8Array.from(atob(message), (c) => c.charCodeAt(0)));
}
