import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { createFakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import {
  dispatchWorkspaceStatus,
  holdPageRun,
  PROJECT_CANCELLATION_EVENT,
  stoppedRunsKey,
  workspaceTaskRegistry,
  type ProjectCancellationDetail,
} from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { dispatchArtifactUpdated } from './shell/useArtifactStamps';
import { SectionArea, type SectionScreenComponents, type SectionScreenProps } from './shell/sectionScreens';
import { answerWorkspace, renderWorkspace, settle, workspaceProject } from './shell/testkit';

const LABEL = 'project-workspace-p-1';

function workspaceShell(options: Parameters<typeof installFakeShell>[0] = {}) {
  const shell = installFakeShell({ label: LABEL, ...options });
  shell.openWindow('main');
  return shell;
}

function cancellations() {
  const seen: ProjectCancellationDetail[] = [];
  const listener = (event: Event) => seen.push((event as CustomEvent<ProjectCancellationDetail>).detail);
  window.addEventListener(PROJECT_CANCELLATION_EVENT, listener);
  return { seen, stop: () => window.removeEventListener(PROJECT_CANCELLATION_EVENT, listener) };
}

const closes = (shell: FakeShell) =>
  shell.calls.filter((c) => c.command === 'plugin:window|close' || c.command === 'plugin:window|destroy');

afterEach(() => vi.unstubAllGlobals());

describe('opening the workspace window', () => {
  it('waits for the project, then titles the window, sizes it and shows the version and sections', async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject());
    renderWorkspace('p-1');
    expect(screen.getByRole('status')).toHaveTextContent('正在加载项目工作台...');

    expect(await screen.findByRole('heading', { name: '猫咪冒险记' })).toBeInTheDocument();
    await settle(shell);
    expect(document.title).toBe('项目工作台 - 猫咪冒险记');
    expect(shell.callsOf('plugin:window|set_title')).toEqual([{ value: '项目工作台 - 猫咪冒险记' }]);
    expect(shell.callsOf('center_project_workspace_window_title')).toEqual([{ title: '项目工作台 - 猫咪冒险记' }]);
    expect(shell.callsOf('plugin:window|set_min_size')).toEqual([{ value: { Logical: { width: 1400, height: 760 } } }]);
    expect(screen.getByText('v3.3.2')).toBeInTheDocument();

    const nav = screen.getByRole('navigation', { name: '项目模块' });
    const entries = within(nav).getAllByRole('button');
    expect(entries.map((b) => b.textContent)).toEqual([
      '📝剧本导入',
      '🧱资产生成',
      '🗺️分镜生成',
      '🎬视频片段生成',
      '🧩补镜头',
      '🎞️视频片段合成',
      '🎥自由生成视频',
      '🖼️自由生成图片',
      '🖼️封面图生成',
    ]);
    expect(entries[0]).toHaveAttribute('aria-current', 'page');
    // The media tools were checked for this window.
    expect(shell.callsOf('resource_get_status')).toHaveLength(1);
  });

  it('speaks English in an English interface', async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject());
    renderWorkspace('p-1', { language: 'en-US' });
    expect(await screen.findByRole('button', { name: 'Back to Projects' })).toBeInTheDocument();
    expect(document.title).toBe('Project Workspace - 猫咪冒险记');
    expect(screen.getByRole('navigation', { name: 'Project sections' })).toBeInTheDocument();
    for (const name of ['Open Directory', 'Edit Configuration', 'Refresh', 'Report Issue']) {
      expect(screen.getByRole('button', { name })).toBeInTheDocument();
    }
  });

  it('ignores refused title, centring and size calls, and shows "v--" without a version', async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject());
    shell
      .refuse('plugin:window|set_title')
      .refuse('plugin:window|set_min_size')
      .answer('center_project_workspace_window_title', () => {
        throw 'no such window';
      })
      .answer('plugin:app|version', () => {
        throw 'no version';
      });
    renderWorkspace('p-1');
    expect(await screen.findByText('v--')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: '猫咪冒险记' })).toBeInTheDocument();
    expect(document.title).toBe('项目工作台 - 猫咪冒险记');
  });

  it("keeps the media tools' result in the bar when it came before the project was read", async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject());
    let openProject!: () => void;
    const read = new Promise<void>((resolve) => (openProject = resolve));
    shell.answer('get_project', async () => (await read, workspaceProject()));
    renderWorkspace('p-1');
    await waitFor(() => expect(shell.callsOf('resource_get_status')).toHaveLength(1));
    await settle(shell);
    openProject();

    const bar = await screen.findByRole('contentinfo', { name: '工作台状态' });
    await settle(shell);
    expect(bar).toHaveTextContent('媒体资源');
    expect(bar).toHaveTextContent('本地媒体工具已就绪');
  });

  it("shows the media check under way from the first moment, and its result carries no other section's detail", async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject());
    let answerCheck!: () => void;
    const checked = new Promise<void>((resolve) => (answerCheck = resolve));
    shell.answer('resource_get_status', async () => (await checked, { ready: true }));
    // The first section reports its own load, with a detail of its own, before the check answers.
    const Script = ({ project }: SectionScreenProps<'script-import'>) => {
      useEffect(() => {
        dispatchWorkspaceStatus({
          projectId: project.id,
          sectionId: 'script',
          source: '剧本导入',
          state: 'success',
          message: '分拆剧本已加载',
          detail: '0 个文件',
        });
      }, [project.id]);
      return <p>剧本屏幕</p>;
    };
    renderWorkspace('p-1', { screens: { 'script-import': Script } });

    await screen.findByText('剧本屏幕');
    const bar = screen.getByRole('contentinfo', { name: '工作台状态' });
    await settle(shell);
    expect(bar).toHaveTextContent('正在检查本地媒体工具');
    answerCheck();
    await waitFor(() => expect(bar).toHaveTextContent('本地媒体工具已就绪'));
    expect(bar).not.toHaveTextContent('0 个文件');
  });

  it('moves between sections by click and by arrow keys, marking the current one', async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject({ projectType: '参考生图' }));
    renderWorkspace('p-1');
    const user = userEvent.setup();
    const nav = await screen.findByRole('navigation', { name: '项目模块' });
    await user.click(within(nav).getByRole('button', { name: /场景道具生成/ }));
    expect(within(nav).getByRole('button', { name: /场景道具生成/ })).toHaveAttribute('aria-current', 'page');
    expect(within(nav).getByRole('button', { name: /剧本导入/ })).not.toHaveAttribute('aria-current');
    // The scene-props screen is not in this build: the module card with the project column.
    const main = screen.getByRole('main', { name: '场景道具生成' });
    expect(within(main).getByText('模块界面')).toBeInTheDocument();
    expect(within(main).getByRole('region', { name: '当前项目信息' })).toHaveTextContent('横屏16:9');

    await user.keyboard('{ArrowDown}');
    expect(within(nav).getByRole('button', { name: /分镜图片生成/ })).toHaveFocus();
    await user.keyboard('{End}{Enter}');
    expect(within(nav).getByRole('button', { name: /封面图生成/ })).toHaveAttribute('aria-current', 'page');
  });

  it('shows the migration card for a reference-image section without a screen of its own', () => {
    // A section the reference-image family does not know, as an older project file might list.
    render(
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <SectionArea
          project={workspaceProject({ projectType: '参考生图' })}
          section={{
            id: 'reference-image-extra',
            title: '旧模块',
            icon: '🧪',
            description: '旧模块说明',
            tips: ['提示一', '提示二'],
            textKey: 'projects.sections.extra',
            componentKey: 'reference-to-image-tab',
          }}
          stamps={{ storyboard: 0, videoGroups: 0 }}
        />
      </UiLanguageProvider>,
    );
    const card = screen.getByRole('region', { name: '旧模块' });
    expect(card).toHaveTextContent('迁移待接入');
    expect(card).toHaveTextContent('旧模块说明');
    expect(within(card).getByText('Project ID').nextSibling).toHaveTextContent('p-1');
    expect(within(card).getByText('Section ID').nextSibling).toHaveTextContent('reference-image-extra');
    const column = screen.getByRole('region', { name: '当前项目信息' });
    expect(within(column).getByRole('heading', { name: '模块建议' })).toBeInTheDocument();
    expect(column).toHaveTextContent('提示一');
  });
});

describe('a project that is gone', () => {
  it('shows the card; its button cancels the project once and closes the window once', async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, null);
    const seen = cancellations();
    renderWorkspace('p-1');
    expect(await screen.findByRole('heading', { name: '未找到项目' })).toBeInTheDocument();
    expect(screen.getByText('当前工作台没有找到对应项目，可能已被删除。请回到项目管理页重新选择项目。')).toBeInTheDocument();
    const user = userEvent.setup();
    const button = screen.getByRole('button', { name: '关闭窗口' });
    await user.dblClick(button);
    await user.click(button);
    await settle(shell);
    expect(seen.seen).toHaveLength(1);
    expect(seen.seen[0]).toMatchObject({ projectId: 'p-1', projectCode: 'P1', reason: '项目窗口已关闭，已请求停止当前项目任务' });
    expect(closes(shell)).toEqual([{ command: 'plugin:window|close', args: {} }]);
    expect(shell.window(LABEL)).toBeUndefined();
    seen.stop();
  });

  it('replaces the workspace once a change elsewhere deletes the project', async () => {
    const shell = workspaceShell();
    const store = answerWorkspace(shell, workspaceProject());
    renderWorkspace('p-1');
    await screen.findByRole('heading', { name: '猫咪冒险记' });
    store.setProject(null);
    shell.emit('projects-changed', { projectId: 'p-1', action: 'delete' });
    expect(await screen.findByRole('heading', { name: '未找到项目' })).toBeInTheDocument();
  });
});

describe('back to the project list', () => {
  it('brings the list forward, cancels the project and closes the window', async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject());
    const seen = cancellations();
    renderWorkspace('p-1');
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: '返回项目列表' }));
    await waitFor(() => expect(shell.window(LABEL)).toBeUndefined());
    const steps = shell.calls
      .map((c) => `${c.command} ${String(c.args.label ?? '')}`.trim())
      .filter((c) => /unminimize|show|set_focus|close/.test(c));
    expect(steps).toEqual([
      'plugin:window|unminimize main',
      'plugin:window|show main',
      'plugin:window|set_focus main',
      'plugin:window|close',
    ]);
    expect(seen.seen.map((d) => [d.projectId, d.reason])).toEqual([['p-1', '项目窗口已关闭，已请求停止当前项目任务']]);
    seen.stop();
  });

  it('says why it failed and keeps the window', async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject());
    shell.refuse('plugin:window|set_focus');
    renderWorkspace('p-1');
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: '返回项目列表' }));
    expect(await screen.findByText('返回项目列表失败：Command plugin:window|set_focus not allowed by ACL')).toBeInTheDocument();
    expect(closes(shell)).toEqual([]);
    expect(shell.window(LABEL)).toBeDefined();
  });
});

describe('header actions', () => {
  it('opens the project directory and says so when it cannot', async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject());
    shell.answer('open_project_directory', () => {
      throw '目录不存在';
    });
    renderWorkspace('p-1');
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: '打开目录' }));
    expect(await screen.findByText('打开项目目录失败：目录不存在')).toBeInTheDocument();
    expect(shell.callsOf('open_project_directory')).toEqual([{ projectId: 'p-1' }]);
  });

  it('edits the configuration with the identity locked, saves, rebuilds the section and says so', async () => {
    const shell = workspaceShell();
    const project = workspaceProject();
    answerWorkspace(shell, project);
    shell
      .answer('quorvel_get_base_url', 'https://cloud.example/')
      .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
      .answer('quorvel_config_get_select_style', { styles: [{ id: 1, name: '国漫写实', sourceType: 'SYSTEM' }] })
      .answer('update_project', (args) => ({ ...project, ...(args.input as object), updatedAt: '2024-06-01 09:00:00' }));
    const item = (code: string, value: Record<string, unknown>) => ({ code, title: String(value.value), value });
    const groups: Record<string, unknown[]> = {
      project_type_dropdown: [item('pipeline', { value: '精品流程--流水线模式' })],
      project_mode_dropdown: [item('story', { value: '剧情模式' }), item('narration', { value: '解说模式' })],
      script_language_dropdown: [item('zh', { value: '中文剧本' })],
      project_resolution_dropdown: [item('169', { value: '横屏16:9', width: 1280, height: 720 })],
    };
    vi.stubGlobal('fetch', async (url: string) => {
      const group = new URL(url).searchParams.get('group') ?? '';
      return new Response(JSON.stringify({ code: 200, msg: 'ok', data: groups[group] ?? [] }), { status: 200 });
    });
    let mounts = 0;
    const Script = () => {
      useEffect(() => void (mounts += 1), []);
      return <p>剧本屏幕</p>;
    };
    renderWorkspace('p-1', { screens: { 'script-import': Script } });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: '修改配置' }));
    const dialog = await screen.findByRole('dialog', { name: '修改项目配置' });
    expect(within(dialog).getByLabelText('项目名称')).toBeDisabled();
    const save = within(dialog).getByRole('button', { name: '保存修改' });
    await waitFor(() =>
      expect(within(dialog).getByRole('radio', { name: /精品流程--流水线模式/ })).toHaveAttribute('aria-checked', 'true'),
    );
    expect(mounts).toBe(1);
    await user.click(save);

    expect(await screen.findByText('项目配置已更新')).toBeInTheDocument();
    expect(screen.queryByRole('dialog', { name: '修改项目配置' })).toBeNull();
    expect(shell.callsOf('update_project')).toHaveLength(1);
    expect(shell.callsOf('update_project')[0]).toMatchObject({
      projectId: 'p-1',
      input: { projectName: '猫咪冒险记', projectType: '精品流程--流水线模式' },
    });
    expect(mounts).toBe(2);
  });

  it('asks for a description before sending feedback, then sends the log archive with it', async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject());
    const api = createFakeTaskApi();
    const archive = '/home/u/.config/QuorVel/logs/QuorVel-error-log-20240601-090000.zip';
    api.file(archive, 'PK').route('POST', '/member/task/errorLog', { body: { code: 200, msg: 'ok' } });
    vi.stubGlobal('fetch', api.fetch);
    shell
      .answer('compress_error_logs', archive)
      .answer('quorvel_get_base_url', api.baseUrl)
      .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null });
    renderWorkspace('p-1');
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: '反馈问题' }));
    const dialog = await screen.findByRole('dialog', { name: '反馈问题' });
    await user.click(within(dialog).getByRole('button', { name: '提交' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('请详细描述您遇到的问题。');
    expect(shell.callsOf('compress_error_logs')).toEqual([]);

    await user.type(within(dialog).getByRole('textbox'), '生成视频时卡住');
    await user.click(within(dialog).getByRole('button', { name: '提交' }));
    expect(await screen.findByText('反馈已提交')).toBeInTheDocument();
    const [upload] = api.requestsTo(/errorLog/);
    expect((upload.body as FormData).get('detail')).toBe('生成视频时卡住');
    expect(((upload.body as FormData).get('file') as File).name).toBe('QuorVel-error-log-20240601-090000.zip');
  });
});

describe('update stamps', () => {
  it('gives each screen only its stamps, moved on by the events of this project', async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject());
    const seen: Record<string, Partial<SectionScreenProps['stamps']>[]> = { assets: [], videos: [] };
    const screens: SectionScreenComponents = {
      assets: ({ stamps }) => (seen.assets.push(stamps), (<p>资产屏幕</p>)),
      'storyboard-group-videos': ({ stamps, screen: s }) => (seen.videos.push(stamps), (<p>{s.kind}</p>)),
    };
    renderWorkspace('p-1', { screens });
    const user = userEvent.setup();
    const nav = await screen.findByRole('navigation', { name: '项目模块' });
    await user.click(within(nav).getByRole('button', { name: /资产生成/ }));
    expect(await screen.findByText('资产屏幕')).toBeInTheDocument();
    act(() => {
      dispatchArtifactUpdated({ projectId: 'other', artifact: 'storyboard', timestamp: 5 });
      dispatchArtifactUpdated({ projectId: 'p-1', artifact: 'video-groups', timestamp: 7 });
      dispatchArtifactUpdated({ projectId: 'p-1', artifact: 'storyboard', timestamp: 9 });
    });
    expect(seen.assets.at(-1)).toEqual({ storyboard: 9 });
    await user.click(within(nav).getByRole('button', { name: /视频片段生成/ }));
    expect(await screen.findByText('storyboard-group-videos')).toBeInTheDocument();
    expect(seen.videos.at(-1)).toEqual({ storyboard: 9, videoGroups: 7 });
  });
});

describe('leaving the page while a job runs', () => {
  // The page asked to be left, then going: what the browser does on a reload or a closed tab.
  function leavePage() {
    const asked = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(asked);
    window.dispatchEvent(new Event('pagehide'));
    return asked.defaultPrevented;
  }
  const clipJob = () =>
    workspaceTaskRegistry.start({
      projectId: 'p-1',
      sectionId: 'premium-pipeline-video-clips',
      actionId: 'video-clip-generation',
      label: '视频片段生成',
      startMessage: '视频片段生成已开始',
    });

  it('in a browser tab: asks first, and the workspace opened again names the run it stopped, once', async () => {
    const shell = workspaceShell({ frontDoor: 'browser' });
    answerWorkspace(shell, workspaceProject());
    const first = renderWorkspace('p-1');
    await screen.findByRole('navigation', { name: '项目模块' });
    // Nothing runs: the tab is left without a question and nothing is kept.
    expect(leavePage()).toBe(false);
    expect(window.localStorage.getItem(stoppedRunsKey('p-1'))).toBeNull();

    const job = clipJob();
    try {
      expect(leavePage()).toBe(true);
      // The reopened workspace reads what the page left kept.
      first.unmount();

      renderWorkspace('p-1');
      const user = userEvent.setup();
      await user.click(await screen.findByRole('button', { name: '工作台状态详情' }));
      const panel = screen.getByRole('region', { name: '工作台状态详情' });
      await waitFor(() =>
        expect(within(panel).getByText(/ · 需关注 · 视频片段生成 · - · 上次离开页面时停止了任务：视频片段生成$/)).toBeInTheDocument(),
      );
      expect(window.localStorage.getItem(stoppedRunsKey('p-1'))).toBeNull();
      // Also said where no one has to look for it: a warning that stays until it is closed.
      const warning = (await screen.findByText('上次离开页面时停止了任务：视频片段生成')).closest('[data-sonner-toast]');
      expect(warning).toHaveAttribute('data-type', 'warning');
      expect(within(warning as HTMLElement).getByRole('button', { name: /close/i })).toBeInTheDocument();
    } finally {
      job.cancelled('测试结束');
    }
  });

  it('in a browser tab: a run outside the registry, waiting for the cloud, asks first and is named after its section', async () => {
    const shell = workspaceShell({ frontDoor: 'browser' });
    answerWorkspace(shell, workspaceProject());
    const first = renderWorkspace('p-1');
    const nav = await screen.findByRole('navigation', { name: '项目模块' });
    // The section the workspace opens on.
    expect(within(nav).getByRole('button', { current: 'page' })).toHaveTextContent('剧本导入');
    // What the task client takes for each cloud wait, held while it waits.
    const release = holdPageRun('p-1');
    try {
      expect(leavePage()).toBe(true);
    } finally {
      release();
    }
    expect(leavePage()).toBe(false);
    first.unmount();

    renderWorkspace('p-1');
    expect(await screen.findByText('上次离开页面时停止了任务：「剧本导入」中的云端任务')).toBeInTheDocument();
  });

  it('in the desktop window: its close asks nothing and keeps nothing', async () => {
    const shell = workspaceShell();
    answerWorkspace(shell, workspaceProject());
    renderWorkspace('p-1');
    await screen.findByRole('navigation', { name: '项目模块' });
    const job = clipJob();
    try {
      expect(leavePage()).toBe(false);
      expect(window.localStorage.getItem(stoppedRunsKey('p-1'))).toBeNull();
    } finally {
      job.cancelled('测试结束');
    }
  });
});
