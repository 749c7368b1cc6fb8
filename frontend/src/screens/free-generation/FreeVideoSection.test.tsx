import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { createFakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import type { Project } from '../../services/projects';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { projectThumbnailPath, type WorkspaceSection } from '../workspace';
import type { VideoTaskClient } from './data/videoTasks';
import { FreeVideoSection } from './FreeVideoSection';
import { resetRunningTasks } from './model/runningTasks';
import { resetUnsentVideoInputs } from './model/videoParams';

// The free video section over the fake shell (project files) with a fake cloud client: the
// queue as the records say, the cancelled task's reason, and subtitle removal confirmed.

const PROJECT = {
  id: 'ab-12',
  projectName: '星河旅人',
  projectPath: '/home/u/QuorVel/projects/ab-12',
} as Project;

const SECTION: WorkspaceSection = {
  id: 'premium-pipeline-free-video',
  title: '自由生成视频',
  componentKey: 'premium-pipeline-tab',
  icon: '🎬',
  description: '',
  tips: ['', ''],
  textKey: 'projects.sections.premiumPipeline.freeVideo',
};

const MODELS = [{ code: 'm1', title: '通用视频', value: { service: 'bailian_video', taskCode: 'r2v_other_cn' } }];
const NOW = new Date(2026, 11, 17, 12, 0, 0);

let shell: FakeShell;
let files: Map<string, string>;
let client: VideoTaskClient;

const record = (taskId: string, fields: Record<string, unknown>) =>
  files.set(`task_records/${taskId}.json`, JSON.stringify({ task_id: taskId, task_type: 'free_video_generation', ...fields }));

beforeEach(() => {
  resetRunningTasks();
  resetUnsentVideoInputs();
  files = new Map();
  const api = createFakeTaskApi();
  api.route('GET', /^\/client\/config-items/, (request) => {
    const group = new URL(request.url).searchParams.get('group');
    return { body: { code: 200, msg: 'ok', data: group === 'premium_pipeline_free_video_model_dropdown' ? MODELS : [] } };
  });
  vi.stubGlobal('fetch', api.fetch);
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('quorvel_get_base_url', api.baseUrl)
    .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
    .answer('list_project_files', (args) =>
      [...files.keys()].filter((path) => path.startsWith(`${String(args.relativeDir)}/`)).map((path) => path.split('/').at(-1)),
    )
    .answer('read_project_text_file', (args) => files.get(String(args.relativePath)) ?? '')
    .answer('write_project_text_file', (args) => {
      files.set(String(args.relativePath), String(args.content));
      return true;
    })
    .answer('download_project_file', (args) => {
      files.set(String(args.relativePath), `bytes of ${String(args.url)}`);
      return `${PROJECT.projectPath}/${String(args.relativePath)}`;
    })
    .answer('get_media_duration', { duration: 4 })
    .answer('media_extract_first_frame', (args) => {
      const output = String(args.outputImage);
      files.set(output.slice(PROJECT.projectPath.length + 1), `first frame of ${String(args.videoFile)}`);
      return output;
    });
  client = {
    get_task_status: vi.fn(),
    wait_for_completion: vi.fn(),
    upload_file: vi.fn(),
    submit_task_auto: vi.fn(),
    smart_erase_video: vi.fn(async () => 'https://cdn/erased.mp4'),
    generateReferenceVideo: vi.fn(),
  };
});

afterEach(() => {
  shell?.uninstall();
  vi.unstubAllGlobals();
});

function renderSection() {
  const queries = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={queries}>
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <FreeVideoSection
          project={PROJECT}
          section={SECTION}
          screen={{ kind: 'free-video', projectAssetButtons: true }}
          stamps={{}}
          deps={{ client: async () => client, now: () => NOW, duration: async () => 4 }}
        />
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
}

describe('the task queue', () => {
  it('shows the cancelled task as cancelled by the user, and stale records become cancelled', async () => {
    record('task_20261217_110000_000_001', {
      status: 'cancelled',
      timestamp: '20261217_110000_000_001',
      error: 'Task cancelled by user',
      params: { prompt: '海边' },
    });
    record('task_20261217_100000_000_001', { status: 'running', timestamp: '20261217_100000_000_001', params: { prompt: '山谷' } });
    renderSection();
    await waitFor(() => expect(screen.getAllByTestId('video-task-card')).toHaveLength(2));
    const cards = screen.getAllByTestId('video-task-card');
    expect(within(cards[0]).getByText('海边')).toBeInTheDocument();
    expect(within(cards[0]).getByText('任务已被用户取消')).toBeInTheDocument();
    expect(within(cards[0]).getByText('失败原因')).toBeInTheDocument();
    expect(within(cards[1]).getByText('已取消')).toBeInTheDocument();
    expect(screen.getByText('2 个历史任务｜0 个成功｜2 个失败')).toBeInTheDocument();
    expect(JSON.parse(files.get('task_records/task_20261217_100000_000_001.json') as string)).toMatchObject({ status: 'cancelled' });
  });

  it('names a record that does not parse on screen, shows the others and resumes nothing from it', async () => {
    record('task_20261217_110000_000_001', { status: 'success', timestamp: '20261217_110000_000_001', params: { prompt: '海边' } });
    files.set('task_records/task_20261217_100000_000_001.json', '{"status": "running", "remote_task_no": "N-9"');
    renderSection();
    await waitFor(() => expect(screen.getAllByTestId('video-task-card')).toHaveLength(1));
    expect(await screen.findByText(/^无法读取 task_records\/task_20261217_100000_000_001\.json，此处按空白显示：.+/)).toBeInTheDocument();
    expect(client.get_task_status).not.toHaveBeenCalled();
    expect(client.wait_for_completion).not.toHaveBeenCalled();
  });

  it('says so when there is no task, and generating needs a model', async () => {
    renderSection();
    expect(await screen.findByText('暂无视频任务')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByLabelText('🤖 生成模型:')).toHaveDisplayValue('通用视频'));
    expect(screen.getByRole('button', { name: '生成视频' })).toBeEnabled();
  });

  it('removes subtitles of a project clip after the three-line confirmation', async () => {
    const stamp = '20261217_110000_000_001';
    record(`task_${stamp}`, {
      status: 'success',
      timestamp: stamp,
      video_path: `videos/reference_video_${stamp}.mp4`,
      params: { prompt: 'p' },
    });
    renderSection();
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: `去字幕 ${stamp}` }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText(`确认对 ${stamp} 执行去字幕吗？`)).toBeInTheDocument();
    expect(within(dialog).getByText('处理完成后将直接覆盖原视频文件。')).toBeInTheDocument();
    expect(within(dialog).getByText('生成时间预计 5-10 分钟。')).toBeInTheDocument();
    await user.click(within(dialog).getByRole('button', { name: '确认' }));
    await waitFor(() => expect(files.get(`videos/reference_video_${stamp}.mp4`)).toBe('bytes of https://cdn/erased.mp4'));
    expect(client.smart_erase_video).toHaveBeenCalledWith(
      expect.objectContaining({
        video_path: `${PROJECT.projectPath}/videos/reference_video_${stamp}.mp4`,
        task_code: 'ai_smart_erase',
        project_code: 'AB12',
      }),
    );
    expect(await screen.findByText(`${stamp} 去字幕完成`)).toBeInTheDocument();
    // The replaced clip gets its first frame anew, under a new address.
    await waitFor(() => expect(shell.callsOf('media_extract_first_frame')).toHaveLength(2));
    const preview = screen.getByRole('button', { name: `播放 ${stamp} 视频预览` });
    await waitFor(() => expect(preview.querySelector('img')?.getAttribute('src')).toMatch(/_media_thumb\.jpg\?v=1$/));
  });

  it('shows a finished clip by its first frame, drawn once into the project, and plays it on a click', async () => {
    const clip = (stamp: string) => `${PROJECT.projectPath}/videos/reference_video_${stamp}.mp4`;
    const poster = (stamp: string) => projectThumbnailPath(PROJECT.projectPath, clip(stamp)) as string;
    const asset = (path: string) => `http://asset.localhost/${encodeURIComponent(path)}`;
    for (const stamp of ['20261217_110000_000_001', '20261217_100000_000_001']) {
      record(`task_${stamp}`, {
        status: 'success',
        timestamp: stamp,
        video_path: `videos/reference_video_${stamp}.mp4`,
        params: { prompt: stamp },
      });
    }
    record('task_u', { status: 'success', timestamp: 'u', video_path: 'https://cdn/u.mp4', params: { prompt: 'u' } });
    // The older clip's poster is there from an earlier visit.
    files.set(poster('20261217_100000_000_001').slice(PROJECT.projectPath.length + 1), 'jpeg');
    shell.answer('plugin:webview|create_webview_window', null);
    renderSection();
    const user = userEvent.setup();

    const newer = await screen.findByRole('button', { name: '播放 20261217_110000_000_001 视频预览' });
    await waitFor(() => expect(newer.querySelector('img')).toHaveAttribute('src', asset(poster('20261217_110000_000_001'))));
    const older = screen.getByRole('button', { name: '播放 20261217_100000_000_001 视频预览' });
    await waitFor(() => expect(older.querySelector('img')).toHaveAttribute('src', asset(poster('20261217_100000_000_001'))));
    expect(shell.callsOf('media_extract_first_frame')).toEqual([
      { videoFile: clip('20261217_110000_000_001'), outputImage: poster('20261217_110000_000_001') },
    ]);
    expect(poster('20261217_110000_000_001')).toMatch(
      /\/thumbnails\/free-video\/reference_video_20261217_110000_000_001_[0-9a-z]+_media_thumb\.jpg$/,
    );
    // A clip kept as an address plays without a picture.
    expect(screen.getByRole('button', { name: '播放 u 视频预览' }).querySelector('img')).toBeNull();

    await user.click(newer);
    await waitFor(() => expect(shell.callsOf('plugin:webview|create_webview_window')).toHaveLength(1));
    const url = String((shell.callsOf('plugin:webview|create_webview_window')[0].options as { url: string }).url);
    expect(decodeURIComponent(url)).toContain(`localPath=${clip('20261217_110000_000_001')}`);
  });

  it('offers no subtitle removal for a video kept as an address', async () => {
    record('task_x', { status: 'success', timestamp: 'x', video_path: 'https://cdn/v.mp4', params: { prompt: 'p' } });
    renderSection();
    expect(await screen.findByRole('button', { name: '播放 x 视频预览' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '去字幕 x' })).toBeNull();
  });
});

describe('generating and the form', () => {
  it('generates from the prompt, saves the record and shows the finished task', async () => {
    (client.generateReferenceVideo as ReturnType<typeof vi.fn>).mockImplementation(
      async (options: { on_submitted?: (r: unknown) => unknown }) => {
        await options.on_submitted?.({ taskNo: 'R7', status: 'running' });
        return 'https://cdn/r7.mp4';
      },
    );
    renderSection();
    const user = userEvent.setup();
    await waitFor(() => expect(screen.getByLabelText('🤖 生成模型:')).toHaveDisplayValue('通用视频'));
    await user.type(screen.getByLabelText('📝 视频描述提示词'), '海边散步');
    await user.click(screen.getByRole('button', { name: '生成视频' }));
    expect(await screen.findByText('视频生成完成，结果已保存到项目目录。')).toBeInTheDocument();
    const stamp = '20261217_120000_000_001';
    expect(JSON.parse(files.get(`task_records/task_${stamp}.json`) as string)).toMatchObject({
      status: 'success',
      remote_task_no: 'R7',
      video_path: `videos/reference_video_${stamp}.mp4`,
      params: { prompt: '海边散步', mode: 'reference_image', aspect_ratio: '9:16', duration: 5, model_config: { name: '通用视频' } },
    });
    expect(files.get(`videos/reference_video_${stamp}.mp4`)).toBe('bytes of https://cdn/r7.mp4');
    const card = screen.getByTestId('video-task-card');
    expect(within(card).getByText('已完成')).toBeInTheDocument();
    expect(within(card).getByRole('button', { name: `加载参数 ${stamp}` })).toBeInTheDocument();
  });

  it('refuses an empty prompt with the check text', async () => {
    renderSection();
    const user = userEvent.setup();
    await waitFor(() => expect(screen.getByRole('button', { name: '生成视频' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: '生成视频' }));
    expect(await screen.findByText('请输入视频描述。')).toBeInTheDocument();
    expect([...files.keys()].some((path) => path.startsWith('task_records/'))).toBe(false);
  });

  it('loads a task’s parameters, leaving out references outside the project', async () => {
    record('task_s', {
      status: 'success',
      timestamp: 's',
      video_path: 'videos/reference_video_s.mp4',
      params: {
        prompt: '旧提示词',
        mode: 'first_last_frames',
        aspect_ratio: '16:9',
        duration: 8,
        model_config: { name: '通用视频' },
        reference_image_files: ['assets/a.png', '/etc/secret.png'],
      },
    });
    renderSection();
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: '加载参数 s' }));
    expect(screen.getByLabelText('📝 视频描述提示词')).toHaveValue('旧提示词');
    expect(screen.getByLabelText('⏱️ 视频时长:')).toHaveDisplayValue('8 秒');
    expect(screen.getByRole('radio', { name: '16:9' })).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByRole('radio', { name: '🖼️ 首尾帧' })).toHaveAttribute('aria-checked', 'true');
    expect(await screen.findByText('已加载任务参数')).toBeInTheDocument();
    expect(await screen.findByText(/已忽略 1 个项目外的参考文件/)).toBeInTheDocument();
  });

  it('keeps the unsent prompt for the next visit', async () => {
    const first = renderSection();
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('📝 视频描述提示词'), '未发送');
    first.unmount();
    renderSection();
    expect(screen.getByLabelText('📝 视频描述提示词')).toHaveValue('未发送');
  });
});

describe('resuming on opening', () => {
  it('resumes a running remote task and stops waiting when the project is cancelled', async () => {
    const { requestProjectCancellation } = await import('../../services/workspace-tasks');
    record('task_r', { status: 'running', timestamp: 'r', remote_task_no: 'N1', params: { prompt: '远端' } });
    (client.get_task_status as ReturnType<typeof vi.fn>).mockResolvedValue({ taskNo: 'N1', status: 'processing', progress: 30 });
    (client.wait_for_completion as ReturnType<typeof vi.fn>).mockImplementation(
      async (taskNo: string, options: { check_cancelled_callback?: () => unknown; poll_interval?: number }) => {
        while (!(await options.check_cancelled_callback?.())) await new Promise((resolve) => setTimeout(resolve, 5));
        return { taskNo, status: 'cancelled', errorMessage: '任务已被用户取消' };
      },
    );
    renderSection();
    await waitFor(() => expect(client.wait_for_completion).toHaveBeenCalledTimes(1));
    expect(client.wait_for_completion).toHaveBeenCalledWith('N1', expect.objectContaining({ poll_interval: 3, timeout: null }));
    requestProjectCancellation('ab-12');
    await waitFor(() => expect(JSON.parse(files.get('task_records/task_r.json') as string)).toMatchObject({ status: 'cancelled' }));
    expect(client.get_task_status).toHaveBeenCalledTimes(1);
  });
});
