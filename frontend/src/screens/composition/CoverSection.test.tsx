import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider, type UiLanguage } from '../../i18n';
import { createFakeTaskApi, type FakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import type { Project } from '../../services/projects';
import { onWorkspaceStatus, requestProjectCancellation, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import type { WorkspaceSection } from '../workspace';
import { CoverSection } from './CoverSection';

// The cover section over the fake shell (project commands, the file picker) and the fake task
// API in place of the page's fetch: loading, the checks, a cover made and stored, and the
// failures that leave the list as it was.

const PROJECT: Project = {
  id: 'ab-12',
  projectName: '星河旅人',
  projectType: '精品流程-手搓模式',
  projectMode: '剧情模式',
  videoResolution: { width: 1920, height: 1080, aspectRatio: '16:9' },
  style: { name: 'Ink' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
  characterReferenceImageMode: '',
  projectPath: '/home/u/QuorVel/projects/ab-12',
  createdAt: '2024-05-01 10:00:00',
  updatedAt: '2024-05-01 10:00:00',
};

const SECTION: WorkspaceSection = {
  id: 'premium-handdraw-cover',
  title: '封面图生成',
  componentKey: 'premium-handdraw-cover',
  icon: '🖼️',
  description: '',
  tips: ['', ''],
  textKey: 'projects.sections.premiumPipeline.cover',
};

const BASE_PICTURE = '/home/u/pics/frame.png';
const REFERENCE_PICTURE = '/home/u/pics/style.jpg';
const OLD_COVER = 'cover_20240101_080000.png';
const COVER_PATH = /^output\/images\/cover_images\/cover_\d{8}_\d{6}\.png$/;

const modelItems = [
  { code: 'nano', title: 'Nano 图像', subtitle: '快速', value: { service: 'nano_image', taskCode: 'nanobanana_image' } },
  { code: 'rh', title: 'RunningHub', value: { service: 'runninghub_image', taskCode: 'rh_image_generate' } },
  { code: 'odd', title: '未知服务', value: { service: 'foo', taskCode: 'foo_image' } },
];

let shell: FakeShell;
let api: FakeTaskApi;
let files: string[];
let picks: (string | null)[];
let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;

function setUp({ items = modelItems, project = PROJECT }: { items?: unknown[]; project?: Project | null } = {}) {
  files = [OLD_COVER, 'notes.txt'];
  picks = [];
  api = createFakeTaskApi();
  api
    .route('GET', /^\/client\/config-items/, (request) => {
      const group = new URL(request.url).searchParams.get('group');
      return { body: { code: 200, msg: 'ok', data: group === 'premium_pipeline_cover_image_model_dropdown' ? items : [] } };
    })
    .file(BASE_PICTURE, 'PNG', 'image/png')
    .file(REFERENCE_PICTURE, 'JPG', 'image/jpeg');
  vi.stubGlobal('fetch', api.fetch);
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('quorvel_get_base_url', api.baseUrl)
    .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
    .answer('get_project', () => project)
    .answer('list_project_files', () => [...files])
    .answer('plugin:dialog|open', () => picks.shift() ?? null)
    .answer('open_local_path', true)
    .answer('download_project_file', (args) => {
      const relative = String(args.relativePath);
      files.push(relative.split('/').at(-1) as string);
      return `${PROJECT.projectPath}/${relative}`;
    });
  statuses = [];
  stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
}

afterEach(() => {
  stopStatus?.();
  shell?.uninstall();
  vi.unstubAllGlobals();
});

function renderSection(language: UiLanguage = 'zh-CN', section: WorkspaceSection = SECTION) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <CoverSection project={PROJECT} section={section} screen={{ kind: 'cover' }} stamps={{}} />
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
}

// The section once the project, its covers and the models are read.
async function ready(language: UiLanguage = 'zh-CN') {
  const view = renderSection(language);
  const user = userEvent.setup();
  await waitFor(() => expect(screen.getByRole('combobox')).toHaveTextContent(/Nano/));
  await waitFor(() => expect(screen.getByTestId('cover-latest-name')).toHaveTextContent(OLD_COVER));
  return { view, user };
}

async function pick(user: ReturnType<typeof userEvent.setup>, button: string, path: string) {
  picks.push(path);
  await user.click(screen.getByRole('button', { name: button }));
}

const succeed = (result: Record<string, unknown>) =>
  api.submit({ taskNo: 'T00000001', status: 'SUCCESS', executionMode: 'SYNC', progress: 100, resultData: result });

describe('loading', () => {
  beforeEach(() => setUp());

  it('reads the project and its covers, takes the project name as title and reports it', async () => {
    await ready();
    expect(screen.getByLabelText('封面标题：')).toHaveValue('星河旅人');
    expect(screen.getByLabelText('封面图提示词：')).toHaveValue('');
    expect(screen.queryByText(/已生成封面/)).toBeNull();
    expect(shell.callsOf('list_project_files')[0]).toMatchObject({ projectId: 'ab-12', relativeDir: 'output/images/cover_images' });
    expect(statuses.map((s) => [s.state, s.message, s.detail, s.source])).toEqual([
      ['running', '加载封面图资源', 'output/images/cover_images', '封面图生成'],
      ['success', '封面图资源已加载', '1 张封面', '封面图生成'],
    ]);
    expect(screen.getByRole('radiogroup', { name: '封面图比例' })).toBeInTheDocument();
    expect(screen.getByRole('radio', { name: '16:9' })).toHaveAttribute('aria-checked', 'true');
  });

  it('without a project record: the failure, then the unloaded-project texts', async () => {
    setUp({ project: null });
    renderSection();
    expect(await screen.findByText('加载封面图资源失败：项目不存在或已删除')).toBeInTheDocument();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '打开结果目录' }));
    expect(await screen.findByText('项目目录未加载，无法打开结果目录')).toBeInTheDocument();
    expect(shell.callsOf('open_local_path')).toEqual([]);
    expect(statuses.at(-1)).toMatchObject({ state: 'error', message: '加载封面图资源失败' });
  });

  it.each([
    ['an empty list', [], '封面图模型配置为空'],
    ['entries without a task code', [{ code: 'x', title: 'X', value: { service: 'nano_image' } }], '封面图模型配置为空'],
  ])('%s: "%s" and no generation', async (_what, items, line) => {
    setUp({ items });
    renderSection();
    expect(await screen.findByRole('alert')).toHaveTextContent(line);
    expect(screen.getByRole('combobox')).toBeDisabled();
    expect(screen.getByRole('button', { name: '生成封面图' })).toBeDisabled();
  });

  it('a failed model read shows its message', async () => {
    setUp();
    api.route('GET', /^\/client\/config-items/, { body: { code: 500, msg: '配置服务不可用' } });
    renderSection();
    expect(await screen.findByRole('alert')).toHaveTextContent('模型配置加载失败：配置服务不可用');
  });

  it('opens the results folder', async () => {
    await ready();
    await userEvent.setup().click(screen.getByRole('button', { name: '打开结果目录' }));
    await waitFor(() => expect(shell.callsOf('open_local_path')).toEqual([{ path: `${PROJECT.projectPath}/output/images/cover_images` }]));
  });
});

describe('generating', () => {
  beforeEach(() => setUp());

  it('stops at the first missing thing, in order, before any task', async () => {
    const { user } = await ready();
    const title = screen.getByLabelText('封面标题：');
    const generate = screen.getByRole('button', { name: '生成封面图' });
    await user.clear(title);
    await user.click(generate);
    expect(await screen.findByText('请填写封面标题')).toBeInTheDocument();
    await user.type(title, '银河');
    await user.click(generate);
    expect(await screen.findByText('请至少上传一张底图')).toBeInTheDocument();
    await pick(user, '点击上传参考封面图', REFERENCE_PICTURE);
    await user.click(generate);
    expect(await screen.findByText('上传参考封面图时，请同时上传底图')).toBeInTheDocument();
    expect(api.submissions()).toEqual([]);
    expect(shell.callsOf('plugin:dialog|open')[0]).toEqual({
      options: { multiple: false, directory: false, filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'bmp', 'webp'] }] },
    });
  });

  it('makes a 3:4 cover from base and reference, stores it and shows it newest', async () => {
    succeed({ imageUrl: 'https://files.test/cover.png' });
    const { user } = await ready();
    await pick(user, '点击上传底图', BASE_PICTURE);
    const prompt = screen.getByLabelText('封面图提示词：');
    expect((prompt as HTMLTextAreaElement).value.startsWith('为图片制作封面，封面标题：“星河旅人”，必须符合以下设计标准：')).toBe(true);
    await pick(user, '点击上传参考封面图', REFERENCE_PICTURE);
    expect(prompt).toHaveValue('参考图片2的文字风格和位置为图片1生成精美封面，封面标题为：“星河旅人”。');
    expect(screen.getByRole('button', { name: '预览底图' })).toBeInTheDocument();
    await user.click(screen.getByRole('radio', { name: '3:4' }));
    await user.click(screen.getByRole('button', { name: '生成封面图' }));

    expect(await screen.findByText('封面图生成完成')).toBeInTheDocument();
    const [submitted] = api.submissions();
    expect(submitted).toMatchObject({
      projectCode: 'AB12',
      taskCode: 'nanobanana_image',
      inputParams: {
        type: 'nano_image',
        mode: 'edit',
        width: 1440,
        height: 1920,
        aspectRatio: '3:4',
        prompt: '参考图片2的文字风格和位置为图片1生成精美封面，封面标题为：“星河旅人”。',
      },
    });
    const imageUrls = (submitted.inputParams as { imageUrls: string[] }).imageUrls;
    expect(imageUrls.map((url) => url.split('/').at(-1))).toEqual(['frame.png', 'style.jpg']);
    const [download] = shell.callsOf('download_project_file');
    expect(download).toMatchObject({ projectId: 'ab-12', url: 'https://files.test/cover.png' });
    expect(String(download.relativePath)).toMatch(COVER_PATH);
    const stored = String(download.relativePath).split('/').at(-1);
    await waitFor(() => expect(screen.getByTestId('cover-latest-name')).toHaveTextContent(stored as string));
    expect(screen.getByText('已生成封面：2 张，展示最新一张')).toBeInTheDocument();
    const generation = statuses.filter((s) => s.taskKey?.startsWith('cover:'));
    expect(generation[0]).toMatchObject({
      state: 'running',
      message: '封面图生成中',
      detail: 'Nano 图像｜3:4',
      progress: { completed: 20, total: 100 },
    });
    expect(generation.at(-1)).toMatchObject({ state: 'success', message: '封面图生成完成', progress: { completed: 100, total: 100 } });
  });

  it.each([
    [
      'a failed task',
      () => api.submit({ taskNo: 'T1', status: 'FAILED', executionMode: 'SYNC', errorMessage: 'The input image contains real person' }),
      '封面图生成失败：The input image contains real person',
    ],
    ['an answer without an http(s) address', () => succeed({ imageUrl: 'file-123' }), '封面图生成失败：未返回可下载的图片地址'],
  ])('%s toasts and leaves the list as it was', async (_what, script, message) => {
    script();
    const { user } = await ready();
    await pick(user, '点击上传底图', BASE_PICTURE);
    await user.click(screen.getByRole('button', { name: '生成封面图' }));
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(shell.callsOf('download_project_file')).toEqual([]);
    expect(screen.getByTestId('cover-latest-name')).toHaveTextContent(OLD_COVER);
    expect(screen.queryByText(/已生成封面/)).toBeNull();
    expect(statuses.at(-1)).toMatchObject({ state: 'error', message: '封面图生成失败' });
    expect(screen.getByRole('button', { name: '生成封面图' })).toBeEnabled();
  });

  it('a model of an unknown service fails as a generation failure without a task', async () => {
    const { user } = await ready();
    await pick(user, '点击上传底图', BASE_PICTURE);
    const select = screen.getByRole('combobox');
    await user.selectOptions(select, within(select).getByRole('option', { name: '未知服务' }));
    await user.click(screen.getByRole('button', { name: '生成封面图' }));
    expect(await screen.findByText('封面图生成失败：Unsupported cover image service: foo')).toBeInTheDocument();
    expect(api.submissions()).toEqual([]);
  });

  it('a runninghub model generates through seedream; cancelling the project stops the wait', async () => {
    api.submit({ taskNo: 'T2', status: 'RUNNING', progress: 0 });
    api.statuses({ taskNo: 'T2', status: 'RUNNING', progress: 30 });
    const { user } = await ready();
    await pick(user, '点击上传底图', BASE_PICTURE);
    const select = screen.getByRole('combobox');
    await user.selectOptions(select, within(select).getByRole('option', { name: 'RunningHub' }));
    await user.click(screen.getByRole('button', { name: '生成封面图' }));
    expect(await screen.findByRole('button', { name: /生成中/ })).toBeDisabled();
    await waitFor(() => expect(api.submissions()).toHaveLength(1));
    expect(api.submissions()[0]).toMatchObject({ taskCode: 'rh_image_generate', inputParams: { type: 'runninghub_image', mode: 'edit' } });
    requestProjectCancellation('ab-12');
    expect(await screen.findByText('封面图生成失败：任务已被用户取消', {}, { timeout: 8000 })).toBeInTheDocument();
    expect(shell.callsOf('download_project_file')).toEqual([]);
  }, 15000);
});

describe('in English', () => {
  beforeEach(() => setUp());

  it('labels, the English brief and the English failure text', async () => {
    succeed({ url: 'blob:nothing' });
    const { user } = await ready('en-US');
    expect(screen.getByLabelText('Cover title:')).toHaveValue('星河旅人');
    await pick(user, 'Upload base image', BASE_PICTURE);
    expect(
      screen
        .getByLabelText<HTMLTextAreaElement>('Cover image prompt:')
        .value.startsWith('Create a cover image from the uploaded image. Cover title: "星河旅人". Follow these design standards:'),
    ).toBe(true);
    expect(screen.getByRole('button', { name: 'Remove base image' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Generate Cover Image' }));
    expect(await screen.findByText('Cover image generation failed: no downloadable image URL was returned')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Remove base image' }));
    expect(screen.getByRole('button', { name: 'Upload base image' })).toBeInTheDocument();
  });
});
