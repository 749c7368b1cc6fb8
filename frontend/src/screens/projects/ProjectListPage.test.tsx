import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { Project, ProjectInput } from '../../services/projects';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { QuorVelAuthContext } from '../auth';
import { testSession } from '../auth/authTestHarness';
import { useProjectListController } from './ProjectListController';
import { ProjectListPage } from './ProjectListPage';
import { serveProjectTrees, testProject, type ProjectTrees } from './projectTreeTestkit';

// The window openers belong to the page-wide window table; here only the call matters.
const windows = vi.hoisted(() => ({
  openWorkspaceWindow: vi.fn(async () => undefined),
  openCustomerServiceWindow: vi.fn(async () => undefined),
}));
vi.mock('../../services/windows', async (original) => ({ ...(await original<object>()), ...windows }));

let shell: FakeShell;
let projects: Project[];
beforeEach(() => {
  windows.openWorkspaceWindow.mockClear();
  projects = [];
  shell = installFakeShell()
    .answer('app_log', true)
    .answer('list_projects', () => projects)
    .answer('quorvel_auth_get_state', { token: 't', userInfo: { nickname: ' 林一 ' } })
    .answer('quorvel_member_get_balance', { totalAvailableCredits: '12,000' });
});

const newInput: ProjectInput = {
  projectName: '猫咪冒险记',
  projectType: '文生图',
  projectMode: '解说模式',
  videoResolution: { width: 1280, height: 720, aspectRatio: '16:9' },
  style: { name: '国漫写实' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
};

function renderPage(trees: ProjectTrees = {}, uiLanguage: 'zh-CN' | 'en-US' = 'zh-CN') {
  serveProjectTrees(shell, trees);
  const session = testSession({ isAuthenticated: true, authStatus: 'authenticated', token: 't' });
  let controller: ReturnType<typeof useProjectListController> | undefined;
  function Harness() {
    controller = useProjectListController();
    return (
      <ProjectListPage
        controller={controller}
        renderCreateDialog={({ open, onSubmit }) =>
          open ? (
            <button type="button" onClick={() => void onSubmit(newInput)}>
              提交新项目
            </button>
          ) : null
        }
      />
    );
  }
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(uiLanguage)} initialLanguage={uiLanguage}>
        <QuorVelAuthContext.Provider value={session}>
          <Harness />
        </QuorVelAuthContext.Provider>
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
  return { session, controller: () => controller! };
}

describe('project list', () => {
  it('shows the empty state and creates a project, announcing it and opening its workspace', async () => {
    const user = userEvent.setup();
    const created = testProject('new1', { projectName: '猫咪冒险记' });
    shell.answer('create_project', ({ input }) => {
      expect(input).toEqual(newInput);
      projects = [created];
      return created;
    });
    const changes: unknown[] = [];
    await shell.openWindow('project-workspace-x').internals.listen!('projects-changed', (e) => void changes.push(e.payload));
    const { controller } = renderPage();

    expect(await screen.findByText('还没有项目')).toBeInTheDocument();
    expect(screen.getByText('共 0 个项目')).toBeInTheDocument();
    expect(screen.getByText('先创建一个项目，随后会自动打开对应工作台。')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '新建第一个项目' }));
    await user.click(screen.getByRole('button', { name: '提交新项目' }));

    expect(await screen.findByText('项目已创建')).toBeInTheDocument();
    await waitFor(() => expect(windows.openWorkspaceWindow).toHaveBeenCalledWith({ id: 'new1', projectName: '猫咪冒险记' }, 'zh-CN'));
    expect(controller().isCreateOpen).toBe(false);
    expect(await screen.findByRole('group', { name: '猫咪冒险记' })).toBeInTheDocument();
    expect(screen.getByText('共 1 个项目')).toBeInTheDocument();
    await shell.flush();
    expect(changes).toEqual([{ projectId: 'new1', action: 'create' }]);
  });

  it('shows a card with its summary and figures; the card opens the workspace, its buttons do not', async () => {
    const user = userEvent.setup();
    projects = [testProject('p1', { projectName: '星河' })];
    renderPage({ p1: { 'output/videos/ep01/a.mp4': 2, 'output/videos/ep01/b.mp4': 2, 'output/videos/thumbnails/t.mp4': 9 } });
    shell.answer('open_project_directory', () => {
      throw '目录不存在';
    });
    const card = await screen.findByRole('group', { name: '星河' });
    expect(within(card).getByText('文生图 | 国漫写实 | 横屏16:9 | 解说模式 | 中文剧本')).toBeInTheDocument();
    expect(within(card).getByText('创建于 2024-05-01 10:00:00')).toBeInTheDocument();
    const figures = await within(card).findByRole('region', { name: '制作进度' });
    await waitFor(() => expect(within(figures).getByText('视频片段').nextSibling).toHaveTextContent('2'));
    expect(within(figures).getByText('总时长').nextSibling).toHaveTextContent('0:04');
    expect(within(figures).getByText('剧本分片').nextSibling).toHaveTextContent('0');
    await waitFor(() => expect(card.querySelector('img')).not.toBeNull());

    await user.click(within(card).getByRole('button', { name: '打开目录' }));
    expect(await screen.findByText('打开项目目录失败：目录不存在')).toBeInTheDocument();
    expect(windows.openWorkspaceWindow).not.toHaveBeenCalled();

    card.focus();
    await user.keyboard('{Enter}');
    await user.keyboard(' ');
    await user.click(within(card).getByRole('button', { name: '进入工作台' }));
    expect(windows.openWorkspaceWindow).toHaveBeenCalledTimes(3);

    // A picture that cannot be loaded gives way to the style's tile.
    fireEvent.error(card.querySelector('img')!);
    expect(card.querySelector('img')).toBeNull();
    expect(within(card).getByText('国')).toBeInTheDocument();
  });

  it('counts projects in English in the singular and the plural', async () => {
    projects = [testProject('p1', { projectName: 'Star' })];
    renderPage({}, 'en-US');
    expect(await screen.findByText('1 project')).toBeInTheDocument();
    projects = [testProject('p1', { projectName: 'Star' }), testProject('p2', { projectName: 'Moon' })];
    shell.emit('projects-changed', { projectId: 'p2', action: 'create' });
    expect(await screen.findByText('2 projects')).toBeInTheDocument();
  });

  it('deletes a project only after confirmation', async () => {
    const user = userEvent.setup();
    projects = [testProject('p1', { projectName: '星河', projectType: '精品流程-手搓模式' })];
    shell.answer('delete_project', ({ projectId }) => {
      projects = projects.filter((p) => p.id !== projectId);
      return true;
    });
    renderPage();
    const card = await screen.findByRole('group', { name: '星河' });
    expect(within(card).queryByText('制作进度')).not.toBeInTheDocument();
    expect(within(card).getByText('自由生成')).toBeInTheDocument();

    await user.click(within(card).getByRole('button', { name: '删除项目' }));
    const dialog = await screen.findByRole('alertdialog', { name: '确认删除项目' });
    expect(dialog).toHaveTextContent('确定删除项目「星河」吗？项目目录和配置文件都会一起删除。');
    await user.click(within(dialog).getByRole('button', { name: '取消' }));
    expect(shell.callsOf('delete_project')).toEqual([]);

    await user.click(within(card).getByRole('button', { name: '删除项目' }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: '删除项目' }));
    expect(await screen.findByText('项目已删除')).toBeInTheDocument();
    expect(shell.callsOf('delete_project')).toEqual([{ projectId: 'p1' }]);
    expect(await screen.findByText('还没有项目')).toBeInTheDocument();
    expect(windows.openWorkspaceWindow).not.toHaveBeenCalled();
  });
});

describe('card figures after work elsewhere', () => {
  it('counts a project again when the user comes back while its workspace is open and when that window closes', async () => {
    projects = [testProject('p1', { projectName: '星河' }), testProject('p2', { projectName: '月影' })];
    const trees: ProjectTrees = { p1: {}, p2: { 'output/videos/a.mp4': 3 } };
    const workspace = shell.openWindow('project-workspace-p1');
    renderPage(trees);
    const card = await screen.findByRole('group', { name: '星河' });
    const other = screen.getByRole('group', { name: '月影' });
    const figure = (where: HTMLElement, name: string) => within(where).getByText(name).nextSibling;
    await waitFor(() => expect(figure(card, '视频片段')).toHaveTextContent('0'));
    await waitFor(() => expect(figure(other, '视频片段')).toHaveTextContent('1'));
    // A card that has figures never goes back to "统计中..." while it is counted again.
    let calculatingAgain = false;
    const watcher = new MutationObserver(() => {
      if (card.textContent?.includes('统计中...')) calculatingAgain = true;
    });
    watcher.observe(card, { childList: true, subtree: true, characterData: true });
    const countsOf = (id: string) =>
      shell.callsOf('list_project_files').filter((c) => c.projectId === id && c.relativeDir === 'assets/characters').length;
    const [p1Before, p2Before] = [countsOf('p1'), countsOf('p2')];

    // The workspace wrote a part, a character picture and two clips meanwhile.
    Object.assign(trees.p1, {
      'assets/pre_clipped/星河_part1.txt': '第一集',
      'assets/characters/林一.png': 'png',
      'output/videos/EP01/1.mp4': 4,
      'output/videos/EP01/2.mp4': 5,
    });
    fireEvent.focus(window);
    fireEvent(document, new Event('visibilitychange'));
    await waitFor(() => expect(figure(card, '视频片段')).toHaveTextContent('2'));
    expect(figure(card, '剧本分片')).toHaveTextContent('1');
    expect(figure(card, '角色')).toHaveTextContent('1');
    expect(figure(card, '总时长')).toHaveTextContent('0:09');
    await shell.flush();
    // Focus and visibility together count it once; a project without an open workspace is left.
    expect(countsOf('p1')).toBe(p1Before + 1);
    expect(countsOf('p2')).toBe(p2Before);

    // Closing the workspace counts its project again; afterwards focus no longer does.
    trees.p1['output/videos/EP01/3.mp4'] = 1;
    await workspace.internals.invoke('plugin:window|close');
    await waitFor(() => expect(figure(card, '视频片段')).toHaveTextContent('3'));
    expect(figure(card, '总时长')).toHaveTextContent('0:10');
    await shell.flush();
    const afterClose = countsOf('p1');
    fireEvent.focus(window);
    await shell.flush();
    expect(countsOf('p1')).toBe(afterClose);
    watcher.disconnect();
    expect(calculatingAgain).toBe(false);
  });

  it('counts a project again when a window tells that it changed the project’s files, with no focus or visibility change', async () => {
    projects = [testProject('p1', { projectName: '星河' }), testProject('p2', { projectName: '月影' })];
    const trees: ProjectTrees = { p1: {}, p2: {} };
    renderPage(trees);
    const card = await screen.findByRole('group', { name: '星河' });
    const figure = (name: string) => within(card).getByText(name).nextSibling;
    await waitFor(() => expect(figure('剧本分片')).toHaveTextContent('0'));
    const countsOf = (id: string) =>
      shell.callsOf('list_project_files').filter((c) => c.projectId === id && c.relativeDir === 'assets/characters').length;
    const p2Before = countsOf('p2');
    // A whole episode in the workspace's tab: parts, a picture, a clip; the list's tab hears only this.
    Object.assign(trees.p1, {
      'assets/pre_clipped/星河_part1.txt': '第一集',
      'assets/pre_clipped/星河_part2.txt': '第二集',
      'assets/characters/林一.png': 'png',
      'output/videos/EP01/1.mp4': 64,
    });
    shell.emit('project-files-changed', { projectId: 'p1' });
    await waitFor(() => expect(figure('总时长')).toHaveTextContent('1:04'));
    expect(figure('剧本分片')).toHaveTextContent('2');
    expect(figure('角色')).toHaveTextContent('1');
    expect(figure('视频片段')).toHaveTextContent('1');
    await shell.flush();
    expect(countsOf('p2')).toBe(p2Before);
  });

  it('a count again that fails keeps the figures the card had; the first count that fails shows zeros', async () => {
    projects = [testProject('p1', { projectName: '星河' }), testProject('p2', { projectName: '月影' })];
    const trees: ProjectTrees = {
      p1: { 'assets/pre_clipped/星河_part1.txt': '第一集', 'output/videos/EP01/1.mp4': 4, 'output/videos/EP01/2.mp4': 5 },
      p2: { 'output/videos/a.mp4': 3 },
    };
    shell.openWindow('project-workspace-p1');
    // The first count of 月影 meets a folder it cannot list.
    let refuse = (projectId: unknown): boolean => projectId === 'p2';
    renderPage(trees);
    const listFiles = (args: Record<string, unknown>) => {
      if (refuse(args.projectId)) throw '读取项目文本目录失败: output/videos: Permission denied';
      const dir = `${String(args.relativeDir)}/`;
      const names = Object.keys(trees[String(args.projectId)] ?? {})
        .filter((path) => path.startsWith(dir) && !path.slice(dir.length).includes('/'))
        .map((path) => path.slice(dir.length));
      return args.extension ? names.filter((n) => n.endsWith(`.${String(args.extension)}`)) : names;
    };
    shell.answer('list_project_files', listFiles);
    const card = await screen.findByRole('group', { name: '星河' });
    const other = screen.getByRole('group', { name: '月影' });
    const figure = (where: HTMLElement, name: string) => within(where).getByText(name).nextSibling;
    await waitFor(() => expect(figure(card, '视频片段')).toHaveTextContent('2'));
    await waitFor(() => expect(figure(other, '视频片段')).toHaveTextContent('0'));
    expect(figure(other, '总时长')).toHaveTextContent('0:00');

    // While the workspace writes, the listing fails: the recount on coming back changes nothing.
    refuse = (projectId) => projectId === 'p1';
    const attempts = () => shell.callsOf('list_project_files').filter((c) => c.projectId === 'p1').length;
    const before = attempts();
    fireEvent.focus(window);
    await waitFor(() => expect(attempts()).toBeGreaterThan(before));
    await shell.flush();
    expect(figure(card, '剧本分片')).toHaveTextContent('1');
    expect(figure(card, '视频片段')).toHaveTextContent('2');
    expect(figure(card, '总时长')).toHaveTextContent('0:09');

    // The next count that reads shows the new figures.
    refuse = () => false;
    trees.p1['output/videos/EP01/3.mp4'] = 1;
    fireEvent.focus(window);
    await waitFor(() => expect(figure(card, '视频片段')).toHaveTextContent('3'));
    expect(figure(card, '总时长')).toHaveTextContent('0:10');
  });

  it('keeps at most two projects counting at once when several are counted again', async () => {
    projects = ['a', 'b', 'c', 'd'].map((id) => testProject(id, { projectName: `项目${id}` }));
    const trees: ProjectTrees = { a: {}, b: {}, c: {}, d: {} };
    for (const id of ['a', 'b', 'c', 'd']) shell.openWindow(`project-workspace-${id}`);
    renderPage(trees);
    for (const id of ['a', 'b', 'c', 'd']) {
      await waitFor(() =>
        expect(within(screen.getByRole('group', { name: `项目${id}` })).getByText('视频片段').nextSibling).toHaveTextContent('0'),
      );
    }
    // Every probe holds until released, so the counts in flight can be seen.
    let inFlight = 0;
    let most = 0;
    const release: (() => void)[] = [];
    shell.answer('media_get_duration', async () => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise<void>((resolve) => release.push(resolve));
      inFlight -= 1;
      return { duration: 2 };
    });
    for (const id of ['a', 'b', 'c', 'd']) trees[id]['output/videos/1.mp4'] = 2;
    fireEvent.focus(window);
    for (let released = 0; released < 4; released += 1) {
      await waitFor(() => expect(release.length).toBeGreaterThan(0));
      expect(inFlight).toBeLessThanOrEqual(2);
      release.shift()!();
    }
    for (const id of ['a', 'b', 'c', 'd']) {
      await waitFor(() =>
        expect(within(screen.getByRole('group', { name: `项目${id}` })).getByText('视频片段').nextSibling).toHaveTextContent('1'),
      );
    }
    expect(most).toBe(2);
  });
});

describe('account summary', () => {
  it('reads the balance once with the session user name', async () => {
    const { controller } = renderPage();
    await waitFor(() => expect(controller().accountSummaryLoading).toBe(false));
    expect(controller().accountSummary).toEqual({ username: '林一', credits: 12000, parentUsername: null, parentCredits: null });
    expect(shell.callsOf('quorvel_member_get_balance')).toHaveLength(1);
  });

  it('signs out with a notice when the cloud says the session expired', async () => {
    shell.answer('quorvel_member_get_balance', () => {
      throw 'token 已失效 (401)';
    });
    const { session, controller } = renderPage();
    expect(await screen.findByText('登录状态已失效，请重新登录。')).toBeInTheDocument();
    expect(session.logout).toHaveBeenCalledTimes(1);
    expect(controller().accountSummary.username).toBeNull();
  });

  it('keeps the user name and reports other failures', async () => {
    shell.answer('quorvel_member_get_balance', () => {
      throw '网络超时';
    });
    const { session, controller } = renderPage();
    expect(await screen.findByText('加载账户信息失败：网络超时')).toBeInTheDocument();
    expect(session.logout).not.toHaveBeenCalled();
    expect(controller().accountSummary).toMatchObject({ username: '林一', credits: null });
  });
});
