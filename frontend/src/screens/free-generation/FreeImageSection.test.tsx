import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider, type UiLanguage } from '../../i18n';
import { createFakeTaskApi, type FakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import { projectFileNotThere, type Project } from '../../services/projects';
import { onWorkspaceStatus, requestProjectCancellation, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import type { WorkspaceSection } from '../workspace';
import { FreeImageSection } from './FreeImageSection';
import { resetRunningTasks } from './model/runningTasks';
import { taskStamp } from './model/taskTime';

// The free image section over the fake shell (project files in memory, the file dialog) and the
// fake task API: the queue as loaded, references and the mode, a generation, the project's
// cancellation and loading a task's parameters back.

const DIR = '/home/u/QuorVel/projects/ab-12';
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
  projectPath: DIR,
  createdAt: '2024-05-01 10:00:00',
  updatedAt: '2024-05-01 10:00:00',
};

const SECTION: WorkspaceSection = {
  id: 'premium-handdraw-free-image',
  title: '图片生成',
  componentKey: 'premium-handdraw-free-image',
  icon: '🖼️',
  description: '',
  tips: ['', ''],
  textKey: 'projects.sections.premiumPipeline.freeImage',
};

const MODELS = [
  { code: 'nano', title: 'Nano 图像', value: { service: 'nano_image', taskCode: 'nanobanana_image' } },
  { code: 'rh', title: 'RunningHub', value: { service: 'runninghub_image', taskCode: 'rh_image_generate' } },
];

const ago = (minutes: number) => taskStamp(new Date(Date.now() - minutes * 60_000));
const record = (task: Record<string, unknown>) => JSON.stringify({ task_type: 'free_image_generation', ...task }, null, 2);

let shell: FakeShell;
let api: FakeTaskApi;
let files: Record<string, string>;
let picks: unknown[];
let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;

function setUp(initial: Record<string, string> = {}) {
  files = { ...initial };
  picks = [];
  api = createFakeTaskApi();
  api.route('GET', /^\/client\/config-items/, (request) => {
    const group = new URL(request.url).searchParams.get('group');
    return { body: { code: 200, msg: 'ok', data: group === 'premium_pipeline_free_image_model_dropdown' ? MODELS : [] } };
  });
  vi.stubGlobal('fetch', api.fetch);
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('quorvel_get_base_url', api.baseUrl)
    .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
    .answer('get_project', () => PROJECT)
    .answer('list_project_files', (args) => {
      const prefix = `${String(args.relativeDir)}/`;
      return Object.keys(files)
        .filter((path) => path.startsWith(prefix) && path.endsWith('.json'))
        .map((path) => path.slice(prefix.length));
    })
    .answer('read_project_text_file', (args) => {
      const text = files[String(args.relativePath)];
      if (text === undefined) throw projectFileNotThere(String(args.relativePath));
      return text;
    })
    .answer('write_project_text_file', (args) => {
      files[String(args.relativePath)] = String(args.content);
      return true;
    })
    .answer('copy_local_file_to_project', (args) => {
      const relative = String(args.relativePath);
      files[relative] = `copy of ${String(args.sourceFilePath)}`;
      api.file(`${DIR}/${relative}`, 'PNG', 'image/png');
      return `${DIR}/${relative}`;
    })
    .answer('download_project_file', (args) => {
      files[String(args.relativePath)] = 'PNG';
      return `${DIR}/${String(args.relativePath)}`;
    })
    .answer('plugin:dialog|open', () => picks.shift() ?? null)
    .answer('open_local_path', true);
  statuses = [];
  stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
}

afterEach(() => {
  stopStatus?.();
  shell?.uninstall();
  vi.unstubAllGlobals();
  resetRunningTasks();
});

function renderSection(language: UiLanguage = 'zh-CN') {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <FreeImageSection project={PROJECT} section={SECTION} screen={{ kind: 'free-image' }} stamps={{}} />
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
}

async function ready(language: UiLanguage = 'zh-CN') {
  renderSection(language);
  const user = userEvent.setup();
  await waitFor(() => expect(screen.getByRole('combobox')).toHaveTextContent(/Nano/));
  await waitFor(() => expect(shell.callsOf('list_project_files').length).toBeGreaterThan(0));
  return user;
}

const json = (path: string) => JSON.parse(files[path]) as Record<string, unknown>;
const recordPaths = () => Object.keys(files).filter((path) => path.startsWith('task_records/'));

describe('the queue', () => {
  it('shows the records newest first; a stale running one is cancelled with the user-cancel text', async () => {
    const stale = `task_${ago(20)}`;
    const done = `task_${ago(30)}`;
    const failed = `task_${ago(40)}`;
    setUp({
      [`task_records/${stale}.json`]: record({ task_id: stale, timestamp: ago(20), status: 'running', params: { prompt: '海边灯塔' } }),
      [`task_records/${done}.json`]: record({
        task_id: done,
        timestamp: ago(30),
        status: 'success',
        image_path: `output/images/free_images/free_image_${ago(30)}.png`,
        params: {
          prompt: '',
          mode: 'image_to_image',
          aspect_ratio: '4:3',
          width: 1920,
          height: 1440,
          reference_images: ['assets/a.png'],
          model_config: { name: 'Nano 图像' },
        },
      }),
      [`task_records/${failed}.json`]: record({ task_id: failed, timestamp: ago(40), status: 'failed', params: {} }),
      'task_records/video.json': JSON.stringify({ task_type: 'free_video_generation', status: 'running' }),
    });
    await ready();
    const cards = await screen.findAllByTestId('image-task-card');
    expect(cards.map((card) => card.getAttribute('data-task-id'))).toEqual([stale, done, failed]);
    expect(within(cards[0]).getByText('已取消')).toBeInTheDocument();
    expect(within(cards[0]).getByTestId('image-task-error')).toHaveTextContent('任务已被用户取消');
    expect(json(`task_records/${stale}.json`)).toMatchObject({ status: 'cancelled', error: '任务已被用户取消' });
    expect(within(cards[1]).getByText('已完成')).toBeInTheDocument();
    expect(within(cards[1]).getByText('图生图')).toBeInTheDocument();
    expect(within(cards[1]).getByText('未填写提示词')).toBeInTheDocument();
    expect(within(cards[1]).getByText('4:3 • 1920x1440 • 1 张参考 • Nano 图像')).toBeInTheDocument();
    expect(within(cards[1]).getByRole('img')).toBeInTheDocument();
    expect(within(cards[2]).getByTestId('image-task-error')).toHaveTextContent('图片生成失败');
    expect(within(cards[2]).getByText('16:9 • 2560x1440 • 0 张参考 • 默认模型')).toBeInTheDocument();
    expect(screen.getByTestId('image-task-summary')).toHaveTextContent('3 个历史任务｜1 个成功｜1 个失败');
    expect(statuses.map((s) => [s.state, s.message, s.detail])).toEqual([
      ['running', '加载自由生成图片', 'task_records/*.json'],
      ['success', '自由生成图片任务已加载', '3 个历史任务｜1 个成功｜1 个失败'],
    ]);

    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: `打开位置 ${done}` }));
    await waitFor(() => expect(shell.callsOf('open_local_path')).toEqual([{ path: `${DIR}/output/images/free_images` }]));
    await user.click(screen.getByRole('button', { name: `预览 ${failed}` }));
    expect(await screen.findByText('没有找到可预览的图片')).toBeInTheDocument();
  });

  it('names a record that does not parse on screen and leaves it as it is', async () => {
    const done = `task_${ago(30)}`;
    setUp({
      [`task_records/${done}.json`]: record({ task_id: done, timestamp: ago(30), status: 'success', params: {} }),
      'task_records/broken.json': '{"status": "running"',
    });
    await ready();
    expect(await screen.findAllByTestId('image-task-card')).toHaveLength(1);
    expect(await screen.findByText(/^无法读取 task_records\/broken\.json，此处按空白显示：.+/)).toBeInTheDocument();
    expect(files['task_records/broken.json']).toBe('{"status": "running"');
  });

  it('a long queue is windowed: one listing, one read per record, only some cards drawn', async () => {
    const initial: Record<string, string> = {};
    for (let i = 0; i < 100; i += 1) {
      const id = `task_${ago(i)}`;
      initial[`task_records/${id}.json`] = record({ task_id: id, timestamp: ago(i), status: i % 2 ? 'success' : 'failed', params: {} });
    }
    setUp(initial);
    await ready();
    expect(await screen.findByText('100 个历史任务｜50 个成功｜50 个失败')).toBeInTheDocument();
    expect(screen.getAllByTestId('image-task-card').length).toBeLessThanOrEqual(60);
    expect(shell.callsOf('list_project_files')).toHaveLength(1);
    expect(shell.callsOf('read_project_text_file')).toHaveLength(100);
  });

  it('an empty project shows the empty text and the default prompt', async () => {
    setUp();
    await ready();
    expect(await screen.findByText('暂无图片任务')).toBeInTheDocument();
    expect(screen.getByLabelText('图片提示词')).toHaveValue(
      '高质量电影感画面，主体清晰，构图完整，细节丰富，光影自然，适合作为项目补充视觉素材。',
    );
    expect(screen.getByRole('radio', { name: '文生图' })).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByRole('radio', { name: '16:9' })).toHaveAttribute('aria-checked', 'true');
  });
});

describe('references', () => {
  beforeEach(() => setUp());

  it('picking references switches to 图生图; remove, clear and a dropped video', async () => {
    const user = await ready();
    picks.push(['/pics/a.png', '/pics/b.JPG']);
    await user.click(screen.getByRole('button', { name: '上传参考图片' }));
    await waitFor(() => expect(screen.getByRole('radio', { name: '图生图' })).toHaveAttribute('aria-checked', 'true'));
    expect(shell.callsOf('plugin:dialog|open')[0]).toEqual({
      options: { multiple: true, directory: false, filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'bmp', 'webp'] }] },
    });
    const area = screen.getByTestId('image-reference-area');
    expect(within(area).getByText('2 张')).toBeInTheDocument();
    await user.click(within(area).getByRole('button', { name: '删除 a.png' }));
    expect(within(area).queryByRole('button', { name: '删除 a.png' })).toBeNull();
    expect(within(area).getByRole('button', { name: '参考图片预览 b.JPG' })).toBeInTheDocument();

    const drop = screen.getByTestId('image-reference-drop');
    const dataTransfer = {
      files: [],
      getData: (type: string) => (type === 'text/uri-list' ? 'file:///pics/clip.mp4\nfile:///pics/c.webp' : ''),
    };
    fireEvent.drop(drop, { dataTransfer });
    expect(await screen.findByText('请选择图片文件')).toBeInTheDocument();
    expect(within(area).getByText('2 张')).toBeInTheDocument();
    await user.click(within(area).getByRole('button', { name: '清空' }));
    expect(within(area).getByText('上传或拖入参考图片')).toBeInTheDocument();
  });
});

describe('generating', () => {
  beforeEach(() => setUp());

  it('image to image: references copied, the record written first, the picture stored', async () => {
    api.submit({
      taskNo: 'T1',
      status: 'SUCCESS',
      executionMode: 'SYNC',
      progress: 100,
      resultData: { imageUrl: 'https://files.test/out.png' },
    });
    const user = await ready();
    picks.push(['/pics/a.png']);
    await user.click(screen.getByRole('button', { name: '上传参考图片' }));
    await user.click(screen.getByRole('radio', { name: '3:4' }));
    await user.click(screen.getByRole('button', { name: '生成图片' }));
    expect(await screen.findByText('自由生成图片完成')).toBeInTheDocument();
    const [path] = recordPaths();
    const saved = json(path);
    const taskId = String(saved.task_id);
    expect(saved).toMatchObject({
      status: 'success',
      params: {
        mode: 'image_to_image',
        aspect_ratio: '3:4',
        width: 1440,
        height: 1920,
        reference_images: [`assets/script/free_image_refs/${taskId}_01_a.png`],
      },
    });
    // Written running before the task was submitted, then rewritten.
    expect(shell.callsOf('write_project_text_file').map((call) => JSON.parse(String(call.content)).status)).toEqual(['running', 'success']);
    expect(api.submissions()[0]).toMatchObject({
      projectCode: 'AB12',
      taskCode: 'nanobanana_image',
      inputParams: { mode: 'edit', width: 1440, height: 1920 },
    });
    await waitFor(() => expect(within(screen.getByTestId('image-task-card')).getByText('已完成')).toBeInTheDocument());
    expect(screen.getByTestId('image-task-summary')).toHaveTextContent('1 个历史任务｜1 个成功｜0 个失败');
  });

  it('an empty prompt is refused before any record', async () => {
    const user = await ready();
    await user.clear(screen.getByLabelText('图片提示词'));
    await user.click(screen.getByRole('button', { name: '生成图片' }));
    expect(await screen.findByText('请先填写图片提示词')).toBeInTheDocument();
    expect(recordPaths()).toEqual([]);
    expect(api.submissions()).toEqual([]);
  });

  it('a project cancellation ends the running task as a failed record', async () => {
    api.submit({ taskNo: 'T2', status: 'RUNNING', progress: 0 });
    api.statuses({ taskNo: 'T2', status: 'RUNNING', progress: 30 });
    const user = await ready();
    await user.click(screen.getByRole('button', { name: '生成图片' }));
    const card = await screen.findByTestId('image-task-card');
    await waitFor(() => expect(within(card).getByText('生成中')).toBeInTheDocument());
    await waitFor(() => expect(api.submissions()).toHaveLength(1));
    requestProjectCancellation('ab-12');
    expect(await screen.findByText('自由生成图片失败：任务已被用户取消', {}, { timeout: 8000 })).toBeInTheDocument();
    const [path] = recordPaths();
    expect(json(path)).toMatchObject({ status: 'failed', error: '任务已被用户取消' });
    expect(within(screen.getByTestId('image-task-card')).getByTestId('image-task-error')).toHaveTextContent('任务已被用户取消');
  }, 15000);
});

describe('load parameters', () => {
  it('restores the form; references outside the project are dropped with a warning', async () => {
    const id = `task_${ago(5)}`;
    setUp({
      [`task_records/${id}.json`]: record({
        task_id: id,
        timestamp: ago(5),
        status: 'success',
        params: {
          prompt: '雪山日出',
          mode: 'image_to_image',
          aspect_ratio: '9:16',
          model_config: { name: 'RunningHub', service: 'runninghub_image', task_code: 'rh_image_generate' },
          reference_images: ['assets/script/free_image_refs/x_01_a.png', '/etc/secret.png', '../../b.png'],
        },
      }),
    });
    const user = await ready();
    await user.click(await screen.findByRole('button', { name: `加载参数 ${id}` }));
    expect(await screen.findByText('已加载任务参数')).toBeInTheDocument();
    expect(await screen.findByText('2 张参考图片不在项目目录内，已忽略')).toBeInTheDocument();
    expect(screen.getByLabelText('图片提示词')).toHaveValue('雪山日出');
    expect(screen.getByRole('radio', { name: '图生图' })).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByRole('radio', { name: '9:16' })).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByRole('combobox')).toHaveDisplayValue('RunningHub');
    const area = screen.getByTestId('image-reference-area');
    expect(within(area).getByText('1 张')).toBeInTheDocument();
    expect(within(area).getByRole('button', { name: '参考图片预览 x_01_a.png' })).toHaveAttribute(
      'title',
      `${DIR}/assets/script/free_image_refs/x_01_a.png`,
    );
  });
});

describe('in English', () => {
  it('labels and the queue texts', async () => {
    setUp();
    await ready('en-US');
    expect(screen.getByLabelText('Image prompt')).toHaveValue(
      'High-quality cinematic image, clear subject, complete composition, rich details, natural lighting, suitable as supplemental project visual material.',
    );
    expect(screen.getByRole('button', { name: 'Generate Image' })).toBeInTheDocument();
    expect(await screen.findByText('No image tasks yet')).toBeInTheDocument();
  });

  it('counts one task in the singular', async () => {
    const done = `task_${ago(30)}`;
    setUp({
      [`task_records/${done}.json`]: record({
        task_id: done,
        timestamp: ago(30),
        status: 'success',
        image_path: `output/images/free_images/free_image_${ago(30)}.png`,
        params: { prompt: 'harbour' },
      }),
    });
    await ready('en-US');
    await screen.findAllByTestId('image-task-card');
    expect(screen.getByTestId('image-task-summary')).toHaveTextContent('1 task | 1 succeeded | 0 failed');
  });

  it('shows the record texts in English and says when a picture file is gone', async () => {
    const stale = `task_${ago(20)}`;
    const done = `task_${ago(30)}`;
    setUp({
      [`task_records/${stale}.json`]: record({ task_id: stale, timestamp: ago(20), status: 'running', params: { prompt: 'lighthouse' } }),
      [`task_records/${done}.json`]: record({
        task_id: done,
        timestamp: ago(30),
        status: 'success',
        image_path: `output/images/free_images/free_image_${ago(30)}.png`,
        params: { prompt: 'harbour' },
      }),
    });
    // The page's document carries the interface language; texts from records follow it.
    document.documentElement.lang = 'en-US';
    try {
      await ready('en-US');
      const cards = await screen.findAllByTestId('image-task-card');
      expect(screen.getByTestId('image-task-summary')).toHaveTextContent('2 tasks | 1 succeeded | 0 failed');
      expect(within(cards[0]).getByTestId('image-task-error')).toHaveTextContent('Task cancelled by user');
      expect(within(cards[0]).getByText(/Default model$/)).toBeInTheDocument();
      fireEvent.error(within(cards[1]).getByRole('img'));
      expect(within(cards[1]).getByText('The image file is missing')).toBeInTheDocument();
      expect(within(cards[1]).queryByRole('img')).toBeNull();
    } finally {
      document.documentElement.lang = 'zh-CN';
    }
  });
});
