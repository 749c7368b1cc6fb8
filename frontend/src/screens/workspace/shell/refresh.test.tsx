import { act, renderHook, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect } from 'react';
import { toast } from 'sonner';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { workspaceTaskRegistry, type WorkspaceTaskHandle } from '../../../services/workspace-tasks';
import { installFakeShell } from '../../../shell/testing';
import { answerWorkspace, renderWorkspace, workspaceProject } from './testkit';
import { useWorkspaceBusy } from './useWorkspaceActions';

// Whether any task of the window runs is the status bar's to say; here the test says it.
const status = vi.hoisted(() => ({ running: false }));
vi.mock('../status', () => ({
  useWorkspaceStatus: () => ({
    runningKeys: new Set(status.running ? ['premium-pipeline-storyboard|分镜生成|t1'] : []),
    hasRunningTasks: status.running,
  }),
  WorkspaceStatusBar: () => null,
}));

const handles: WorkspaceTaskHandle[] = [];
const startAssetsJob = (sectionId = 'premium-pipeline-assets') => {
  const handle = workspaceTaskRegistry.start({
    projectId: 'p-1',
    sectionId,
    actionId: 'identify-all',
    label: '资产生成',
    startMessage: '资产生成开始',
  });
  handles.push(handle);
  return handle;
};

afterEach(() => {
  status.running = false;
  for (const handle of handles.splice(0)) handle.success('done');
  vi.restoreAllMocks();
});

const BLOCKED = '当前有任务运行中，已刷新项目摘要，暂不重载模块内容';

async function openOn(sectionName: RegExp | null) {
  const shell = installFakeShell({ label: 'project-workspace-p-1' });
  const store = answerWorkspace(shell, workspaceProject());
  const mounts = { count: 0 };
  const Counting = () => {
    useEffect(() => void (mounts.count += 1), []);
    return <p>屏幕</p>;
  };
  renderWorkspace('p-1', { screens: { assets: Counting, 'script-import': Counting } });
  const user = userEvent.setup();
  const nav = await screen.findByRole('navigation', { name: '项目模块' });
  if (sectionName) await user.click(within(nav).getByRole('button', { name: sectionName }));
  await screen.findByText('屏幕');
  mounts.count = 1; // the screen now shown
  const refresh = async () => {
    const reads = shell.callsOf('get_project').length;
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await waitFor(() => expect(shell.callsOf('get_project').length).toBeGreaterThan(reads));
    await waitFor(() => expect(screen.getByRole('button', { name: '刷新' })).not.toHaveAttribute('aria-busy'));
  };
  return { shell, store, mounts, refresh };
}

describe('refresh', () => {
  it('while a task runs: only the header is read again, with a 7 s note', async () => {
    status.running = true;
    const info = vi.spyOn(toast, 'info');
    const { store, mounts, refresh } = await openOn(null);
    store.setProject(workspaceProject({ projectName: '猫咪冒险记（第二季）' }));
    await refresh();
    expect(await screen.findByRole('heading', { name: '猫咪冒险记（第二季）' })).toBeInTheDocument();
    expect(info).toHaveBeenCalledWith(BLOCKED, { duration: 7000 });
    expect(mounts.count).toBe(1);
  });

  it('while a job of the assets page runs and that page is shown: the same note', async () => {
    const { mounts, refresh } = await openOn(/资产生成/);
    startAssetsJob();
    await refresh();
    expect(await screen.findByText(BLOCKED)).toBeInTheDocument();
    expect(mounts.count).toBe(1);
  });

  it('otherwise builds the section screen again, even with an assets job running elsewhere', async () => {
    const info = vi.spyOn(toast, 'info');
    const { mounts, refresh } = await openOn(null);
    startAssetsJob();
    await refresh();
    await waitFor(() => expect(mounts.count).toBe(2));
    expect(info).not.toHaveBeenCalled();
  });

  it('says why a refresh failed, for 7 s, and keeps the screen', async () => {
    const error = vi.spyOn(toast, 'error');
    const { shell, mounts } = await openOn(null);
    shell.answer('get_project', () => {
      throw '读取项目失败';
    });
    await userEvent.setup().click(screen.getByRole('button', { name: '刷新' }));
    await waitFor(() => expect(error).toHaveBeenCalledWith('刷新工作台失败：读取项目失败', { duration: 7000 }));
    expect(mounts.count).toBe(1);
  });
});

describe('busy rules', () => {
  it.each([
    ['nothing runs', false, null, 'premium-pipeline-assets', { refreshBlocked: false, generationRunning: false }],
    ['a task reports running', true, null, 'premium-pipeline-script', { refreshBlocked: true, generationRunning: true }],
    [
      'an assets job, on its page',
      false,
      'premium-pipeline-assets',
      'premium-pipeline-assets',
      { refreshBlocked: true, generationRunning: true },
    ],
    [
      'an assets job, elsewhere',
      false,
      'reference-image-new-assets',
      'premium-pipeline-script',
      { refreshBlocked: false, generationRunning: true },
    ],
    [
      "another section's job",
      false,
      'premium-pipeline-storyboard',
      'premium-pipeline-storyboard',
      { refreshBlocked: false, generationRunning: false },
    ],
  ])('%s', (_name, hasRunningTasks, jobSection, currentSectionId, expected) => {
    if (jobSection) startAssetsJob(jobSection);
    const { result } = renderHook(() => useWorkspaceBusy({ projectId: 'p-1', currentSectionId, hasRunningTasks }));
    expect(result.current).toEqual(expected);
  });
});

describe('busy rules with section work that outlives its screen', () => {
  it('a busy assets section blocks the refresh on its page and counts as generation elsewhere, and changes are seen', () => {
    let busy = new Set<string>(['p-1:premium-pipeline-assets']);
    const listeners = new Set<() => void>();
    const source = {
      isBusy: (projectId: string, sectionId: string) => busy.has(`${projectId}:${sectionId}`),
      subscribe: (listener: () => void) => {
        listeners.add(listener);
        return () => void listeners.delete(listener);
      },
    };
    const onPage = renderHook(() =>
      useWorkspaceBusy({ projectId: 'p-1', currentSectionId: 'premium-pipeline-assets', hasRunningTasks: false, sectionBusy: source }),
    );
    const elsewhere = renderHook(() =>
      useWorkspaceBusy({ projectId: 'p-1', currentSectionId: 'premium-pipeline-script', hasRunningTasks: false, sectionBusy: source }),
    );
    expect(onPage.result.current).toEqual({ refreshBlocked: true, generationRunning: true });
    expect(elsewhere.result.current).toEqual({ refreshBlocked: false, generationRunning: true });
    act(() => {
      busy = new Set();
      for (const listener of listeners) listener();
    });
    expect(onPage.result.current).toEqual({ refreshBlocked: false, generationRunning: false });
  });
});
