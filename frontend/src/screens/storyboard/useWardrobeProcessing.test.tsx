import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { TaskService } from '../../services/cloud-tasks';
import { clientConfigService } from '../../services/client-config';
import { createFakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import type { Project } from '../../services/projects';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { fakeAssetStore } from '../../test/assetStore';
import { imageModelKey, rememberModelKey, type ImageModelOption } from '../workspace';
import type { StoryboardPageData } from './data/pageData';
import { STORYBOARD_PROJECT_FILES, storyboardPictures } from './model/fixtures/storyboardProject';
import { wardrobeRanges } from './model/matching';
import { readShots } from './model/shots';
import { readWardrobeAdvice } from './model/wardrobe';
import { useWardrobeProcessing, type WardrobeProcessingEnv } from './useWardrobeProcessing';

// The page's wardrobe hook over the fixture project: what the dialog opens with, a saved reason
// showing at once, the outfit model the project remembered, the episode marks of a run and one
// run at a time.

const PROJECT_ID = 'ab-12';
const DIR = '/home/u/QuorVel/projects/ab-12';
const MODELS: ImageModelOption[] = [
  { name: 'Seed', subtitle: '', description: '', service: 'seedream', task_code: 'runninghub_seed' },
  { name: 'Banana', subtitle: '', description: '', service: 'runninghub_image', task_code: 'runninghub_banana' },
];

const project: Project = {
  id: PROJECT_ID,
  projectName: '怀表',
  projectType: '精品流程-流水线模式',
  projectMode: '剧情模式',
  videoResolution: { width: 1920, height: 1080, aspectRatio: '16:9' },
  style: { name: 'Ink' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
  characterReferenceImageMode: '',
  projectPath: DIR,
  createdAt: '',
  updatedAt: '',
};

function pageData(files: Record<string, string>): StoryboardPageData {
  const names = ['voice_scenes_out_part01.json', 'voice_scenes_out_part02.json'];
  const entries = (JSON.parse(files['assets/script/wardrobe_part01.json']) as { character_wardrobe: Record<string, unknown>[] })
    .character_wardrobe;
  return {
    project,
    storyboardFiles: names,
    shots: names.flatMap((name) => readShots(name, files[`assets/script/${name}`])),
    wardrobeAdvice: names.map((name, index) => readWardrobeAdvice(index + 1, name, JSON.parse(files[`assets/script/${name}`]))),
    wardrobeRanges: wardrobeRanges(1, entries),
    designedWardrobeEpisodes: [1],
    wardrobeImageEpisodes: [],
    pictures: storyboardPictures(),
  } as unknown as StoryboardPageData;
}

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell().answer('app_log', null);
  vi.spyOn(clientConfigService, 'getConfigItems').mockResolvedValue(
    MODELS.map((model) => ({ name: model.name, value: { service: model.service, taskCode: model.task_code } })),
  );
});
afterEach(() => {
  shell.uninstall();
  vi.restoreAllMocks();
  rememberModelKey(PROJECT_ID, null);
});

function setup(busy = false) {
  const pictureFiles = Object.fromEntries(storyboardPictures().map((picture) => [picture.relativePath, 'JPG']));
  const store = Object.assign(fakeAssetStore({ ...STORYBOARD_PROJECT_FILES, ...pictureFiles }), {
    get: async () => project,
    listProjectDirectories: async () => [] as string[],
    deleteProjectFiles: async () => 0,
    downloadFile: async (_id: string, relativePath: string) => `${DIR}/${relativePath}`,
  });
  const api = createFakeTaskApi();
  for (const picture of storyboardPictures()) api.file(`${DIR}/${picture.relativePath}`, 'JPG', 'image/jpeg');
  const said: string[] = [];
  const data = pageData(store.files);
  const env: WardrobeProcessingEnv = {
    projectId: PROJECT_ID,
    sectionId: 'storyboard',
    sectionTitle: '分镜生成',
    flowVariant: 'pipeline' as WardrobeProcessingEnv['flowVariant'],
    language: 'zh',
    store,
    data: () => data,
    reload: async () => undefined,
    isCancelled: () => false,
    notify: {
      info: (text) => void said.push(`info:${text}`),
      warning: (text) => void said.push(`warning:${text}`),
      success: (text) => void said.push(`success:${text}`),
      error: (text) => void said.push(`error:${text}`),
    },
    announce: () => undefined,
    client: async () => new TaskService({ baseUrl: api.baseUrl, authToken: 'tok', fetchImpl: api.fetch }),
    status: { running() {}, idle() {}, success() {}, warning() {}, error() {} },
    busy,
  };
  const queries = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => (
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <QueryClientProvider client={queries}>{children}</QueryClientProvider>
    </UiLanguageProvider>
  );
  const hook = renderHook(() => useWardrobeProcessing(env), { wrapper });
  return { hook, api, store, said };
}

describe('the wardrobe hook', () => {
  it('opens with the suggested episodes and shows a saved reason, an empty one too, at once', async () => {
    const { hook, store } = setup();
    expect(hook.result.current.rows.map((row) => [row.partNum, row.reason])).toEqual([
      [1, '林晚在雨夜被淋湿，需要换上外套'],
      [2, ''],
    ]);
    expect(hook.result.current.summary.text).toBe('建议 EP01 分片换装');
    act(() => hook.result.current.open());
    expect(hook.result.current.dialog.open).toBe(true);
    expect([...hook.result.current.dialog.selected]).toEqual([1]);
    expect(hook.result.current.dialog.projectName).toBe('怀表');

    await act(async () => expect(await hook.result.current.dialog.onSaveReason(1, '  ')).toBe(true));
    expect(hook.result.current.rows[0]).toMatchObject({ reason: '', hasUserReason: true });
    expect(JSON.parse(store.files['assets/script/voice_scenes_out_part01.json'])).toMatchObject({ user_change_clothing_reason: '' });
  });

  it('does not open while the page is busy', () => {
    const { hook } = setup(true);
    expect(hook.result.current.disabled).toBe(true);
    act(() => hook.result.current.open());
    expect(hook.result.current.dialog.open).toBe(false);
  });

  it('draws with the remembered model, marks the episode while it runs and starts one run at a time', async () => {
    rememberModelKey(PROJECT_ID, imageModelKey(MODELS[1]));
    const { hook, api } = setup();
    const waiting: (() => void)[] = [];
    api.submit(async () => {
      await new Promise<void>((resolve) => waiting.push(resolve));
      return {
        body: {
          code: 200,
          data: { taskNo: 'T1', status: 'SUCCESS', executionMode: 'SYNC', resultData: { imageUrl: 'https://files.test/a.png' } },
        },
      };
    });
    await waitFor(() => expect(clientConfigService.getConfigItems).toHaveBeenCalled());
    await act(async () => {
      for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
    });
    // The fixture's outfit is drawn already: draw it again.
    act(() => hook.result.current.dialog.onSkipExistingChange(false));
    let run: Promise<void> = Promise.resolve();
    act(() => {
      run = hook.result.current.generateImages([1]);
    });
    await waitFor(() => expect(waiting).toHaveLength(1));
    expect(hook.result.current.running).toBe(true);
    expect(hook.result.current.dialog.busy).toBe(true);
    expect([...hook.result.current.processingEpisodes]).toEqual([1]);
    // A second start while the first runs is refused.
    await act(async () => hook.result.current.generateImages([1]));
    expect(api.submissions()).toHaveLength(1);
    expect(api.submissions()[0].taskCode).toBe('runninghub_banana');
    await act(async () => {
      waiting[0]();
      await run;
    });
    expect(hook.result.current.running).toBe(false);
    expect(hook.result.current.processingEpisodes.size).toBe(0);
  });
});
