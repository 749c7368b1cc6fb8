import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster, toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { dispatchWorkspaceStatus, type WorkspaceStatusInput } from '../../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { useWorkspaceStatus, WorkspaceStatusBar, type StatusClock, type WorkspaceStatusController } from '.';

// A clock the test moves: intervals run when the test says so.
function testClock() {
  const timers = new Map<number, { callback: () => void; ms: number }>();
  let next = 0;
  let draws = 0;
  const clock: StatusClock & { time: number; intervals(): number[]; elapse(ms: number): void } = {
    time: new Date(2024, 4, 6, 9, 30, 0).getTime(),
    now: () => clock.time,
    random: () => ((draws += 1) * 0.137) % 1,
    setInterval(callback, ms) {
      next += 1;
      timers.set(next, { callback, ms });
      return next;
    },
    clearInterval(handle) {
      timers.delete(handle as number);
    },
    intervals: () => [...timers.values()].map((timer) => timer.ms),
    elapse(ms) {
      act(() => {
        clock.time += ms;
        for (const timer of [...timers.values()]) for (let i = 0; i < Math.floor(ms / timer.ms); i += 1) timer.callback();
      });
    },
  };
  return clock;
}

let latest: WorkspaceStatusController;
function Harness({
  clock,
  sectionId = 'assets',
  sectionTitle = '资产',
  projectId = 'p-1',
}: {
  clock: StatusClock;
  sectionId?: string;
  sectionTitle?: string;
  projectId?: string;
}) {
  latest = useWorkspaceStatus({ projectId, sectionId, sectionTitle, clock });
  return <WorkspaceStatusBar status={latest} />;
}

// The time of the bar's clock: reports are told at it, as the window's tasks tell theirs at the
// window's time.
let clockTime = () => Date.now();

function renderBar(language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const clock = testClock();
  clockTime = clock.now;
  const view = render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <Harness clock={clock} />
      <Toaster />
    </UiLanguageProvider>,
  );
  const rerender = (props: Partial<Parameters<typeof Harness>[0]>) =>
    view.rerender(
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <Harness clock={clock} {...props} />
        <Toaster />
      </UiLanguageProvider>,
    );
  return { clock, rerender };
}

const report = (input: Partial<WorkspaceStatusInput>) =>
  act(() => {
    dispatchWorkspaceStatus({
      projectId: 'p-1',
      sectionId: 'assets',
      source: '资产生成',
      state: 'running',
      message: '生成中',
      timestamp: clockTime(),
      ...input,
    });
  });

const bar = () => screen.getByRole('contentinfo');
const progressText = () => screen.getByTestId('workspace-status-progress').textContent;
const liveRegion = () => within(bar()).getByRole('status');

let shell: FakeShell;
let success: MockInstance<typeof toast.success>;
let failure: MockInstance<typeof toast.error>;

beforeEach(() => {
  shell = installFakeShell();
  success = vi.spyOn(toast, 'success');
  failure = vi.spyOn(toast, 'error');
});
afterEach(() => {
  vi.restoreAllMocks();
  document.documentElement.lang = '';
});

describe('WorkspaceStatusBar', () => {
  it('starts ready and idle, 36 px high', () => {
    renderBar();
    expect(bar()).toHaveStyle({ height: '36px' });
    expect(within(bar()).getByText('空闲')).toBeInTheDocument();
    expect(within(bar()).getByText('工作台就绪')).toBeInTheDocument();
    expect(within(bar()).getByText('等待模块任务')).toBeInTheDocument();
    expect(progressText()).toBe('无进行中任务');
    expect(latest.hasRunningTasks).toBe(false);
  });

  it('shows two running tasks in turn every 3.2 s, each with its own percentage', () => {
    const { clock } = renderBar();
    report({ taskKey: 'a', source: '资产生成', detail: 'TaskNo: A-1', progress: { completed: 40, total: 100 } });
    expect(clock.intervals()).toEqual([]);
    report({ sectionId: 'clips', taskKey: 'b', source: '视频生成', message: '等待结果', progress: { completed: 1, total: 10 } });
    expect(clock.intervals()).toEqual([3200]);
    const shownSource = () => ['资产生成', '视频生成'].filter((name) => within(bar()).queryByText(name));
    const seen = () => [shownSource().join(), progressText(), screen.getByRole('progressbar').getAttribute('aria-valuenow')];
    const turns = [seen()];
    for (let i = 0; i < 3; i += 1) {
      clock.elapse(3200);
      turns.push(seen());
    }
    expect(turns).toEqual([
      ['资产生成', '40%', '40'],
      ['视频生成', '10%', '10'],
      ['资产生成', '40%', '40'],
      ['视频生成', '10%', '10'],
    ]);
    expect(latest.runningKeys).toEqual(new Set(['assets|资产生成|a', 'clips|视频生成|b']));
    expect(within(bar()).getByText('运行中')).toBeInTheDocument();

    report({
      sectionId: 'clips',
      taskKey: 'b',
      source: '视频生成',
      state: 'success',
      message: '视频已生成',
      progress: { completed: 10, total: 10 },
    });
    expect(clock.intervals()).toEqual([]);
    expect(seen()).toEqual(['资产生成', '40%', '40']);
    expect(liveRegion()).toHaveTextContent('视频生成 · 已完成 · 视频已生成');
    report({ taskKey: 'a', state: 'error', message: '生成失败', progress: null });
    expect(within(bar()).getByText('失败')).toBeInTheDocument();
    expect(progressText()).toBe('无进行中任务');
    expect(latest.hasRunningTasks).toBe(false);
  });

  it('ignores reports of another project', () => {
    renderBar();
    report({ projectId: 'p-2', taskKey: 'a', message: '别的项目' });
    expect(screen.queryByText('别的项目')).not.toBeInTheDocument();
    expect(latest.hasRunningTasks).toBe(false);
  });

  it('names the new section on the entry on screen: a running task, else a ready bar', () => {
    const { rerender } = renderBar();
    report({ taskKey: 'a', detail: 'TaskNo: A-1', progress: { completed: 40, total: 100 } });
    rerender({ sectionId: 'storyboard', sectionTitle: '分镜' });
    expect(within(bar()).getByText('当前模块：分镜')).toBeInTheDocument();
    expect(within(bar()).getByText('分镜')).toBeInTheDocument();
    expect(within(bar()).getByText('生成中')).toBeInTheDocument();
    expect(progressText()).toBe('40%');

    // The task's result belongs to the section where it ran, not to the one chosen next.
    report({ taskKey: 'a', state: 'success', message: '资产已生成', progress: { completed: 100, total: 100 } });
    rerender({ sectionId: 'cover', sectionTitle: '封面' });
    expect(within(bar()).getByText('空闲')).toBeInTheDocument();
    expect(within(bar()).getByText('封面')).toBeInTheDocument();
    expect(within(bar()).getByText('工作台就绪')).toBeInTheDocument();
    expect(within(bar()).getByText('当前模块：封面')).toBeInTheDocument();
    expect(within(bar()).queryByText('资产已生成')).toBeNull();
    expect(progressText()).toBe('无进行中任务');
  });

  it('opens the history panel from the keyboard; copies and clears it', async () => {
    const user = userEvent.setup();
    const { clock } = renderBar();
    report({ taskKey: 'a', detail: '第 1 批' });
    clock.time += 5000;
    report({ taskKey: 'a', detail: 'TaskNo: T-9', progress: { completed: 1, total: 4 } });
    clock.time += 1000;
    report({
      taskKey: 'b',
      state: 'success',
      source: '封面图生成',
      message: '封面已生成',
      detail: '',
      progress: { completed: 1, total: 1 },
      timestamp: clock.time,
    });

    const toggle = screen.getByRole('button', { name: '工作台状态详情' });
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
    toggle.focus();
    await user.keyboard('{Enter}');
    expect(toggle).toHaveAttribute('aria-expanded', 'true');
    expect(bar()).toHaveStyle({ height: '356px' });
    const panel = screen.getByRole('region', { name: '工作台状态详情' });
    expect(within(panel).getByText('最近 3 条状态记录 · 用于追踪进度、日志和异常摘要')).toBeInTheDocument();
    const lines = within(panel)
      .getAllByRole('listitem')
      .map((item) => item.textContent);
    expect(lines).toEqual([
      expect.stringMatching(/^\[\d\d:\d\d:\d\d\] · 已完成 · 封面图生成 · 1\/1 · 封面已生成$/),
      expect.stringMatching(/^\[\d\d:\d\d:\d\d\] · 运行中 · 资产生成 · 1\/4 · 生成中 · TaskNo: T-9$/),
      '[09:30:00] · 空闲 · 工作台 · - · 工作台就绪 · 等待模块任务',
    ]);

    shell.answer('copy_text_to_clipboard', null);
    await user.click(within(panel).getByRole('button', { name: '复制' }));
    await waitFor(() => expect(success).toHaveBeenCalledWith('状态记录已复制'));
    expect(shell.callsOf('copy_text_to_clipboard')).toEqual([{ text: lines.join('\n') }]);

    shell.answer('copy_text_to_clipboard', () => Promise.reject('clipboard busy'));
    await user.click(within(panel).getByRole('button', { name: '复制' }));
    await waitFor(() => expect(failure).toHaveBeenCalledWith('复制状态记录失败'));

    // The task still running is the one shown: clearing keeps it alone.
    await user.click(within(panel).getByRole('button', { name: '清空' }));
    expect(
      within(panel)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual([expect.stringMatching(/ · 运行中 · 资产生成 · 1\/4 · 生成中 · TaskNo: T-9$/)]);
    expect(within(panel).getByText(/^最近 1 条状态记录/)).toBeInTheDocument();

    await user.click(toggle);
    expect(screen.queryByRole('region', { name: '工作台状态详情' })).not.toBeInTheDocument();
    expect(bar()).toHaveStyle({ height: '36px' });
  });

  it('speaks English in an English interface', async () => {
    const user = userEvent.setup();
    renderBar('en-US');
    expect(within(bar()).getByText('Workspace ready')).toBeInTheDocument();
    expect(progressText()).toBe('No task in progress');
    // A finished report without a detail keeps the one shown before it.
    report({ taskKey: 'a', state: 'warning', source: 'Assets', message: 'Check the prompts', progress: undefined });
    expect(within(bar()).getByText('Needs attention')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Workspace status details' }));
    expect(screen.getByText(/^Latest 2 status records/)).toBeInTheDocument();
    expect(screen.getAllByRole('listitem')[0]).toHaveTextContent(
      /^\[\d\d:\d\d:\d\d\] · Needs attention · Assets · - · Check the prompts · Waiting for module tasks$/,
    );
  });

  // The window's own entries (its first one, a report that names no source) carry the internal
  // source "Workspace": it is shown by its name in the interface language.
  it.each([
    ['zh-CN', '[09:30:00] · 空闲 · 工作台 · - · 工作台就绪 · 等待模块任务', '工作台 · 需关注 · 检查提示词', '工作台状态详情'],
    [
      'en-US',
      '[09:30:00] · Idle · Workspace · - · Workspace ready · Waiting for module tasks',
      'Workspace · Needs attention · 检查提示词',
      'Workspace status details',
    ],
  ] as const)('names the window itself in the interface language (%s)', async (language, firstLine, announced, details) => {
    const user = userEvent.setup();
    renderBar(language);
    const name = language === 'en-US' ? 'Workspace' : '工作台';
    expect(within(bar()).getByText(name, { exact: true })).toBeInTheDocument();
    report({ source: 'Workspace', state: 'warning', message: '检查提示词', progress: null });
    expect(liveRegion()).toHaveTextContent(announced);
    await user.click(screen.getByRole('button', { name: details }));
    const lines = screen.getAllByRole('listitem').map((item) => item.textContent);
    expect(lines[1]).toBe(firstLine);
    expect(lines[0]).toContain(` · ${name} · - · 检查提示词`);
  });

  it.each([
    ['zh-CN', '视频片段生成', '补镜头', '6 个任务', '已完成'],
    ['en-US', 'Video Clips', 'Supplementary Shots', '6 tasks', 'Completed'],
  ] as const)(
    'shows the sections that report under an internal name by their titles (%s)',
    async (language, clips, supplement, detail, done) => {
      const user = userEvent.setup();
      document.documentElement.lang = language === 'en-US' ? 'en' : 'zh-CN';
      renderBar(language);
      report({ sectionId: 'premium-pipeline-supplement', source: 'Supplement', state: 'success', message: '去字幕完成', progress: null });
      expect(within(bar()).getByText(supplement)).toBeInTheDocument();
      report({
        sectionId: 'premium-pipeline-video-clips',
        source: 'VideoClips',
        state: 'success',
        message: '资产图生成完成',
        detail: '6 个任务',
      });
      expect(within(bar()).getByText(clips)).toBeInTheDocument();
      expect(within(bar()).getByText(detail)).toBeInTheDocument();
      expect(within(bar()).queryByText('VideoClips')).not.toBeInTheDocument();
      expect(liveRegion()).toHaveTextContent(new RegExp(`^${clips} · ${done} · `));
      await user.click(screen.getByRole('button', { name: language === 'en-US' ? 'Workspace status details' : '工作台状态详情' }));
      const lines = screen.getAllByRole('listitem').map((item) => item.textContent);
      expect(lines[0]).toContain(` · ${clips} · `);
      expect(lines[0]).toMatch(new RegExp(` · ${detail}$`));
      expect(lines[1]).toContain(` · ${supplement} · `);
      expect(lines.join('\n')).not.toMatch(/VideoClips|Supplement ·/);
    },
  );
});
