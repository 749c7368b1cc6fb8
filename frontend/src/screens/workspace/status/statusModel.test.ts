import { describe, expect, it } from 'vitest';
import { createI18n } from '../../../i18n';
import {
  activeKeyOf,
  desktopPlatformOf,
  historyLine,
  initialStatusBarState,
  initialStatusEntry,
  namesTaskNumber,
  progressPercent,
  readStatusReport,
  runningKeyOf,
  shownEntry,
  statusBarReducer,
  titleStripHeight,
  type StatusBarAction,
  type StatusBarState,
  type StatusEntry,
  type StatusReport,
} from './statusModel';

const PROJECT = 'p-1';

function start(): StatusBarState {
  return initialStatusBarState(PROJECT, initialStatusEntry({ message: '工作台就绪', detail: '等待模块任务' }, 'e0', 1000));
}

// Folds reports (this project unless they say otherwise) and other actions into a state; entry
// ids count up and the clock moves a second per report.
function run(actions: (Partial<StatusReport> | StatusBarAction)[], state = start()): StatusBarState {
  let n = 0;
  for (const action of actions) {
    if ('type' in action) state = statusBarReducer(state, action);
    else {
      n += 1;
      state = statusBarReducer(state, { type: 'report', report: { projectId: PROJECT, ...action }, id: `e${n}`, now: 1000 + n * 1000 });
    }
  }
  return state;
}

const brief = (entry: StatusEntry) => [entry.state, entry.source, entry.message, entry.detail, entry.progress];
const shownPercent = (state: StatusBarState) => {
  const shown = shownEntry(state);
  return [shown.source, progressPercent(shown.progress)];
};

describe('status bar reducer', () => {
  it('starts idle with the ready entry in its history', () => {
    const state = start();
    expect(brief(state.current)).toEqual(['idle', 'Workspace', '工作台就绪', '等待模块任务', null]);
    expect(state.history).toEqual([state.current]);
    expect(shownEntry(state)).toBe(state.current);
  });

  it('two running tasks take turns, each with its own percentage; the one left is shown when the other ends', () => {
    const a = {
      sectionId: 'assets',
      taskKey: 'a',
      source: '资产生成',
      state: 'running',
      message: '生成中',
      detail: 'TaskNo: A1',
      progress: { completed: 1, total: 4 },
    } as const;
    const b = {
      sectionId: 'clips',
      taskKey: 'b',
      source: '视频生成',
      state: 'running',
      message: '生成中',
      detail: 'TaskNo: B1',
      progress: { completed: 3, total: 4 },
    } as const;
    let state = run([a, b]);
    const turns = [shownPercent(state)];
    for (let i = 0; i < 3; i += 1) {
      state = statusBarReducer(state, { type: 'rotate' });
      turns.push(shownPercent(state));
    }
    expect(turns).toEqual([
      ['资产生成', 25],
      ['视频生成', 75],
      ['资产生成', 25],
      ['视频生成', 75],
    ]);
    // An update of the task not shown changes its own entry only.
    state = run([{ ...a, progress: { completed: 2, total: 4 } }], state);
    expect(shownPercent(state)).toEqual(['视频生成', 75]);
    state = statusBarReducer(state, { type: 'rotate' });
    expect(shownPercent(state)).toEqual(['资产生成', 50]);
    state = run([{ ...b, state: 'success', message: '完成', progress: { completed: 4, total: 4 } }], state);
    expect(state.active.size).toBe(1);
    expect(shownPercent(state)).toEqual(['资产生成', 50]);
    // One task does not rotate.
    expect(statusBarReducer(state, { type: 'rotate' })).toBe(state);
    // Left-out fields come from the task's own entry.
    state = run([{ sectionId: 'assets', taskKey: 'a', state: 'error', message: '失败' }], state);
    expect(state.active.size).toBe(0);
    expect(brief(shownEntry(state))).toEqual(['error', '资产生成', '失败', 'TaskNo: A1', { completed: 2, total: 4 }]);
  });

  it('keeps a running report without a task number out of the history; its end enters it', () => {
    const task = { sectionId: 's', taskKey: 'k', source: '分镜生成' };
    const state = run([
      { ...task, state: 'running', message: '正在生成', detail: '第 1 批' },
      { ...task, state: 'running', message: '正在生成', detail: '第 2 批' },
      { ...task, state: 'success', message: '分镜生成完成' },
    ]);
    expect(state.history.map((entry) => [entry.state, entry.message, entry.detail])).toEqual([
      ['success', '分镜生成完成', '第 2 批'],
      ['idle', '工作台就绪', '等待模块任务'],
    ]);
  });

  it('lets a running report naming a task number in once per source and detail', () => {
    const task = { sectionId: 's', taskKey: 'k', source: '视频生成', state: 'running' } as const;
    const state = run([
      { ...task, message: '提交', detail: 'TaskNo: T1' },
      { ...task, message: '等待', detail: 'TaskNo: T1', progress: { completed: 10, total: 100 } },
      { ...task, message: '等待', detail: '任务编号：T2' },
      { ...task, source: '封面图生成', message: '等待', detail: '任务编号：T2' },
    ]);
    expect(state.history.map((entry) => [entry.source, entry.message, entry.detail])).toEqual([
      ['封面图生成', '等待', '任务编号：T2'],
      ['视频生成', '等待', '任务编号：T2'],
      ['视频生成', '提交', 'TaskNo: T1'],
      ['Workspace', '工作台就绪', '等待模块任务'],
    ]);
  });

  it.each([
    ['TaskNo: 123', true],
    ['提交成功 · TaskNo：abc', true],
    ['任务编号: 9', true],
    ['任务编码：9', true],
    ['TaskNo 123', false],
    ['任务 123', false],
    ['', false],
    [undefined, false],
  ])('task number in %j: %s', (detail, named) => {
    expect(namesTaskNumber(detail)).toBe(named);
  });

  it('keeps 80 history entries, newest first', () => {
    const reports = Array.from({ length: 81 }, (_, i) => ({
      sectionId: 's',
      taskKey: `t${i}`,
      state: 'success' as const,
      message: `完成 ${i}`,
    }));
    const state = run(reports);
    expect(state.history).toHaveLength(80);
    expect(state.history[0].message).toBe('完成 80');
    expect(state.history[79].message).toBe('完成 1');
  });

  it('lists an entry told late of an earlier time where its time puts it; the latest result stays on the bar', () => {
    // Reports fold in at 2 s, 3 s, 4 s; the third is of 0.5 s (a run stopped when the page was left).
    const state = run([
      { sectionId: 's', taskKey: 'a', state: 'success', message: '甲完成' },
      { sectionId: 's', taskKey: 'b', state: 'success', message: '乙完成', timestamp: 3000 },
      { sectionId: 's', taskKey: 'c', state: 'warning', message: '上次离开页面时停止了任务：丙', timestamp: 500 },
    ]);
    expect(state.history.map((entry) => [entry.message, entry.timestamp])).toEqual([
      ['乙完成', 3000],
      ['甲完成', 2000],
      ['工作台就绪', 1000],
      ['上次离开页面时停止了任务：丙', 500],
    ]);
    expect(state.current.message).toBe('乙完成');
  });

  it('a field left out keeps the last value; progress null clears it', () => {
    const task = { sectionId: 's', taskKey: 'k', source: '资产生成' };
    let state = run([{ ...task, state: 'running', message: '生成中', detail: '角色 1', progress: { completed: 1, total: 2 } }]);
    state = run([{ ...task, message: '仍在生成' }], state);
    expect(brief(state.current)).toEqual(['running', '资产生成', '仍在生成', '角色 1', { completed: 1, total: 2 }]);
    state = run([{ ...task, progress: null, detail: '' }], state);
    expect(brief(state.current)).toEqual(['running', '资产生成', '仍在生成', '', null]);
    expect(progressPercent(shownEntry(state).progress)).toBeNull();
  });

  it.each([
    [
      'a new running task starts from the current entry without its detail and progress',
      { sectionId: 'other', taskKey: 'new', state: 'running', message: '开始' },
      ['running', '资产生成', '开始', undefined, null],
    ],
    [
      'a finished report of an unknown task keeps what the current entry has',
      { sectionId: 'other', taskKey: 'new', state: 'success', message: '完成' },
      ['success', '资产生成', '完成', '角色 1', { completed: 1, total: 2 }],
    ],
    [
      'a report with neither task key nor source updates the task of the current source',
      { sectionId: 's', message: '更新' },
      ['running', '资产生成', '更新', '角色 1', { completed: 1, total: 2 }],
    ],
  ] as const)('%s', (_name, report, expected) => {
    // The current entry: the task keyed by its source.
    const state = run([
      { sectionId: 's', source: '资产生成', state: 'running', message: '生成中', detail: '角色 1', progress: { completed: 1, total: 2 } },
      report,
    ]);
    expect(brief(state.current)).toEqual(expected);
  });

  it.each([
    [{ sectionId: 'assets', taskKey: 'k', source: 'x' }, '当前', 'assets|k'],
    [{ sectionId: '', taskKey: '', source: 'x' }, '当前', 'workspace|x'],
    [{}, '当前', 'workspace|当前'],
  ])('active key of %o', (report, currentSource, key) => {
    expect(activeKeyOf({ projectId: PROJECT, ...report }, currentSource)).toBe(key);
  });

  it('keeps the set of running keys, with stand-ins for missing parts', () => {
    let state = run([
      { sectionId: 'assets', source: '资产生成', taskKey: 'k1', state: 'running', message: 'a' },
      { state: 'running', message: 'b' },
      { sectionId: 'clips', source: '视频', taskKey: 'k2', state: 'running', message: 'c' },
    ]);
    expect([...state.running]).toEqual(['assets|资产生成|k1', 'workspace|Workspace|', 'clips|视频|k2']);
    state = run(
      [
        { sectionId: 'assets', source: '资产生成', taskKey: 'k1', message: 'no state: unchanged' },
        { sectionId: 'clips', source: '视频', taskKey: 'k2', state: 'error', message: 'd' },
        { state: 'idle', message: 'e' },
      ],
      state,
    );
    expect([...state.running]).toEqual(['assets|资产生成|k1']);
    expect(runningKeyOf({ projectId: PROJECT })).toBe('workspace|Workspace|');
  });

  it('ignores reports of another project', () => {
    const state = run([{ sectionId: 's', taskKey: 'k', state: 'running', message: 'a' }]);
    const after = run([{ projectId: 'p-2', sectionId: 's', taskKey: 'k', state: 'success', message: 'b' }], state);
    expect(after).toBe(state);
  });

  it('names the new section on the entry on screen, leaving the history as it was', () => {
    const section = (title: string) => ({ type: 'section', title, detail: `当前模块：${title}`, message: '工作台就绪' }) as const;
    // A finished result belongs to the section left: the new one starts ready.
    let state = run([
      { sectionId: 'free', source: '自由生成视频', state: 'success', message: '任务已加载', progress: { completed: 1, total: 1 } },
      section('分镜'),
    ]);
    expect(brief(shownEntry(state))).toEqual(['idle', '分镜', '工作台就绪', '当前模块：分镜', null]);
    expect(state.history.map((entry) => entry.message)).toEqual(['任务已加载', '工作台就绪']);

    // With tasks running, the one shown carries the name, keeping its message and progress.
    state = run(
      [
        {
          sectionId: 'a',
          taskKey: '1',
          source: '角色识别',
          state: 'running',
          message: '生成中',
          detail: 'TaskNo: 1',
          progress: { completed: 2, total: 5 },
        },
        { sectionId: 'a', taskKey: '2', source: '场景识别', state: 'running', message: '识别中', detail: 'TaskNo: 2' },
        { type: 'rotate' },
        section('封面'),
      ],
      state,
    );
    expect(brief(shownEntry(state))).toEqual(['running', '封面', '识别中', '当前模块：封面', null]);
    expect(brief(state.active.get('a|1') as StatusEntry)).toEqual([
      'running',
      '角色识别',
      '生成中',
      'TaskNo: 1',
      { completed: 2, total: 5 },
    ]);
    // Its next report puts its own source and detail back.
    state = run([{ sectionId: 'a', taskKey: '2', source: '场景识别', message: '识别中', detail: 'TaskNo: 2' }], state);
    expect(brief(state.active.get('a|2') as StatusEntry)).toEqual(['running', '场景识别', '识别中', 'TaskNo: 2', null]);
  });

  it('a new project clears the tasks shown in turn and the running keys', () => {
    const state = run([
      { sectionId: 'a', taskKey: '1', state: 'running', message: 'x' },
      { sectionId: 'a', taskKey: '2', state: 'running', message: 'y' },
      { type: 'rotate' },
      { type: 'project', projectId: 'p-2' },
    ]);
    expect([state.projectId, state.active.size, state.rotation, state.running.size]).toEqual(['p-2', 0, 0, 0]);
    expect(state.current.message).toBe('y');
    expect(statusBarReducer(state, { type: 'project', projectId: 'p-2' })).toBe(state);
  });

  it('clearing keeps only the entry shown', () => {
    const state = run([
      { sectionId: 'a', taskKey: '1', state: 'running', message: 'x', detail: 'TaskNo: 1' },
      { sectionId: 'a', taskKey: '2', state: 'success', message: 'y' },
      { type: 'clear' },
    ]);
    expect(state.history.map((entry) => entry.message)).toEqual(['x']);
  });
});

describe('reading a report', () => {
  it.each([
    ['not an object', 'text', null],
    ['no project', { state: 'running' }, null],
    [
      'fields of the wrong kind are left out',
      {
        projectId: 'p',
        sectionId: 3,
        state: 'running',
        message: 'm',
        detail: null,
        progress: { completed: '1', total: 2 },
        timestamp: 'now',
      },
      { projectId: 'p', state: 'running', message: 'm' },
    ],
    [
      'an unknown state is idle, null progress is kept',
      { projectId: 'p', state: 'cancelling', progress: null },
      { projectId: 'p', state: 'idle', progress: null },
    ],
    ['an empty state is no state', { projectId: 'p', state: '', timestamp: 5 }, { projectId: 'p', timestamp: 5 }],
  ])('%s', (_name, raw, expected) => {
    expect(readStatusReport(raw)).toEqual(expected);
  });
});

describe('display', () => {
  it.each([
    [{ completed: 1, total: 3 }, 33],
    [{ completed: 2, total: 3 }, 67],
    [{ completed: 5, total: 4 }, 100],
    [{ completed: -1, total: 4 }, 0],
    [{ completed: 1, total: 0 }, null],
    [null, null],
  ])('percentage of %o is %s', (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });

  const entry = (overrides: Partial<StatusEntry>): StatusEntry => ({
    id: 'x',
    state: 'running',
    source: '资产生成',
    message: '正在生成图片',
    detail: 'TaskNo: T1',
    progress: { completed: 2, total: 5 },
    timestamp: new Date(2024, 0, 2, 13, 4, 5).getTime(),
    ...overrides,
  });

  it.each([
    ['zh-CN', entry({}), '[13:04:05] · 运行中 · 资产生成 · 2/5 · 正在生成图片 · TaskNo: T1'],
    ['en-US', entry({}), '[13:04:05] · Running · 资产生成 · 2/5 · 正在生成图片 · TaskNo: T1'],
    [
      'en-US',
      entry({ state: 'warning', progress: null, detail: undefined, timestamp: new Date(2024, 0, 2, 0, 0, 7).getTime() }),
      '[00:00:07] · Needs attention · 资产生成 · - · 正在生成图片',
    ],
    [
      'zh-CN',
      entry({ state: 'error', detail: '', timestamp: new Date(2024, 0, 2, 23, 59, 59).getTime() }),
      '[23:59:59] · 失败 · 资产生成 · 2/5 · 正在生成图片',
    ],
  ] as const)('history line in %s', (locale, value, line) => {
    const i18n = createI18n(locale);
    expect(historyLine(value, { locale, stateLabel: (state) => i18n.t(`workspaceStatus.states.${state}`) })).toBe(line);
  });
});

describe('layout', () => {
  it.each([
    [{ platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh)' }, 'macos', 12],
    [{ platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0)' }, 'windows', 0],
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' }, 'linux', 0],
  ])('title strip on %o', (agent, platform, height) => {
    expect(desktopPlatformOf(agent)).toBe(platform);
    expect(titleStripHeight(platform as ReturnType<typeof desktopPlatformOf>)).toBe(height);
  });
});
