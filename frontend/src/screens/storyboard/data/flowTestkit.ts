import type { Project } from '../../../services/projects';
import type { AssetFileStore } from '../../assets';
import type { StoryboardChatOptions, StoryboardStatus, StoryboardTaskClient, StoryboardTaskEnv } from './generation';
import type { StoryboardPageData, StoryboardStore } from './pageData';
import { createStoryboardRunState } from './runState';

// Test support for the storyboard flows: a project's files in the assets family's fake store, the
// page's side of a flow (data, toasts, status lines, reloads) recorded, and a language-model
// client whose replies a test scripts and may hold until it lets them go.

/**
 * A store of project files in memory (the assets family's fake store), with the section's extra
 * commands: the project record (`testProject()` until `flowEnv` gives its own), no sub-folders,
 * no deletion; a text-file listing of a folder in the base's `failing` set fails.
 */
export function flowStore<S extends AssetFileStore & { files: Record<string, string> }>(base: S): S & StoryboardStore {
  const listText = base.listProjectTextFiles.bind(base);
  const failing = (base as { failing?: Set<string> }).failing;
  const project = testProject();
  return Object.assign(base, {
    listProjectDirectories: async () => [],
    deleteProjectFiles: async () => 0,
    listProjectTextFiles: async (projectId: string, relativeDir: string) => {
      if (failing?.has(relativeDir)) throw new Error('列目录失败');
      return listText(projectId, relativeDir);
    },
    get: async (): Promise<Project | null> => project,
  });
}

export function testProject(fields: Partial<Project> = {}): Project {
  return {
    id: 'p-1',
    projectName: '雨夜',
    projectType: '参考生视频',
    projectMode: '剧情模式',
    videoResolution: {} as Project['videoResolution'],
    style: {} as Project['style'],
    scriptLanguage: '中文剧本',
    redrawTarget: '',
    redrawStylePrompt: '',
    characterReferenceImageMode: '',
    projectPath: '/projects/p-1',
    createdAt: '',
    updatedAt: '',
    ...fields,
  };
}

export interface Recorded {
  toasts: [string, string][];
  statuses: [string, string, string][];
  replaced: [string, string][];
  announced: string[];
  reloads: number;
}

export function recordingStatus(into: Recorded['statuses']): StoryboardStatus {
  const line =
    (state: string) =>
    (message: string, detail?: string): void =>
      void into.push([state, message, detail ?? '']);
  return { running: line('running'), idle: line('idle'), success: line('success'), warning: line('warning'), error: line('error') };
}

export function flowEnv(
  store: StoryboardStore & { files: Record<string, string> },
  client: StoryboardTaskClient,
  project: Project | null = testProject(),
) {
  // The project record the flows read is the one given here.
  store.get = async () => project;
  const recorded: Recorded = { toasts: [], statuses: [], replaced: [], announced: [], reloads: 0 };
  const run = createStoryboardRunState();
  const reload = async () => {
    recorded.reloads += 1;
  };
  const toast = (kind: string) => (text: string) => void recorded.toasts.push([kind, text]);
  const env: StoryboardTaskEnv = {
    projectId: 'p-1',
    sectionId: 'storyboard',
    sectionTitle: '分镜生成',
    flowVariant: 'premium-pipeline',
    language: 'zh',
    store,
    data: () =>
      ({
        project,
        storyboardFiles: Object.keys(store.files)
          .filter((path) => /^assets\/script\/voice_scenes_out_part\d+\.json$/.test(path))
          .map((path) => path.slice('assets/script/'.length)),
        scriptPartFiles: Object.keys(store.files)
          .filter((path) => path.startsWith('assets/pre_clipped/'))
          .map((path) => path.slice('assets/pre_clipped/'.length)),
        assetLists: { characters: [], scenes: [], props: [] },
      }) as unknown as StoryboardPageData,
    reload,
    isCancelled: () => false,
    notify: { info: toast('info'), warning: toast('warning'), success: toast('success'), error: toast('error') },
    announce: (name) => void recorded.announced.push(name),
    client: async () => client,
    status: recordingStatus(recorded.statuses),
    run,
    replaceEpisode: (fileName, content) => void recorded.replaced.push([fileName, content]),
  };
  return { env, recorded, run };
}

/**
 * A client that answers each task with `reply(options)`; with `hold`, every task waits until
 * `release()` (or its cancellation check turns true at a `release`). Counts tasks in flight.
 */
export function scriptedClient(reply: (options: StoryboardChatOptions) => string | Promise<string>, hold = false) {
  const calls: StoryboardChatOptions[] = [];
  const waiting: (() => void)[] = [];
  let inFlight = 0;
  let maxInFlight = 0;
  const client: StoryboardTaskClient = {
    async generate_assets_characters(options) {
      calls.push(options);
      inFlight += 1;
      maxInFlight = Math.max(maxInFlight, inFlight);
      try {
        if (hold) await new Promise<void>((resolve) => waiting.push(resolve));
        if (options.check_cancelled_callback()) throw new Error('任务已取消');
        return await reply(options);
      } finally {
        inFlight -= 1;
      }
    },
  };
  return {
    client,
    calls,
    get maxInFlight() {
      return maxInFlight;
    },
    get waiting() {
      return waiting.length;
    },
    release() {
      for (const resume of waiting.splice(0)) resume();
    },
  };
}

/** Waits (in microtask turns) until `ready()` holds. */
export async function until(ready: () => boolean, turns = 2000): Promise<void> {
  for (let i = 0; i < turns; i += 1) {
    if (ready()) return;
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  throw new Error('condition never held');
}

/** A storyboard reply of `count` shots. */
export const storyboardReply = (count: number, speaker = '林晚') =>
  `好的，分镜如下：\n\`\`\`json\n${JSON.stringify({
    chapters: [
      {
        chapter_title: '第9集',
        scenes: Array.from({ length: count }, (_, i) => ({
          scene_number: `X${i}`,
          scene_title: `镜头${i + 1}`,
          narrator_instructions: speaker,
          voice_type: '张嘴说话',
        })),
      },
    ],
  })}\n\`\`\``;
