import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../shell/testing';
import { TaskService } from '../cloud-tasks';
import { createFakeTaskApi, type FakeAnswer } from '../cloud-tasks/testing/fakeTaskApi';
import {
  announceStoppedRuns,
  createWorkspaceTaskRegistry,
  guardLeaving,
  noteShownSection,
  pageRunsInProgress,
  projectCodeOf,
  recordStoppedRuns,
  requestProjectCancellation,
  stoppedRunsKey,
  takeStoppedRuns,
  onWorkspaceStatus,
  type StoppedRunStorage,
  type StoppedRunTexts,
  type WorkspaceStatusDetail,
  type WorkspaceTaskRegistry,
} from '.';

afterEach(() => {
  document.documentElement.lang = '';
});

const LEFT_AT = new Date(2024, 4, 6, 9, 30, 0).getTime();

// Job kinds of the clips section, each under a key of its own.
const ACTIONS = ['video-clip-generation', 'video-clip-ai-grouping'];

function registryWith(...labels: string[]) {
  const registry = createWorkspaceTaskRegistry({ now: () => LEFT_AT - 1000, dispatch: () => undefined });
  const handles = labels.map((label, i) =>
    registry.start({
      projectId: 'p-1',
      sectionId: 'premium-pipeline-video-clips',
      actionId: ACTIONS[i],
      label,
      startMessage: `${label}开始`,
    }),
  );
  return { registry, handles };
}

// The page's leaving, as the browser tells it: the prompt's question, then the page going.
async function leave(registry: WorkspaceTaskRegistry, meanwhile?: () => void) {
  const target = new EventTarget();
  const remove = guardLeaving({ registry, target, storage: () => window.localStorage, now: () => LEFT_AT });
  if (meanwhile) {
    meanwhile();
    await Promise.resolve();
  }
  const asked = new Event('beforeunload', { cancelable: true });
  target.dispatchEvent(asked);
  target.dispatchEvent(new Event('pagehide'));
  remove();
  return { prompted: asked.defaultPrevented };
}

// How the workspace words a stopped run: the sentence, and a cloud wait's name from its section.
const texts = (wording = ''): StoppedRunTexts => ({
  cloudWaitsName: (sectionId) => `「${sectionId || '本项目'}」中的云端任务`,
  message: (name) => `${wording}${name}`,
});

const kept = (projectId = 'p-1') => JSON.parse(window.localStorage.getItem(stoppedRunsKey(projectId)) ?? 'null') as unknown;

describe('leaving the page while jobs run', () => {
  it.each([
    ['nothing ever ran', [], false],
    ['the job finished', ['success'], false],
    ['the job was stopped', ['cancelled'], false],
    ['the job ended in an error', ['error'], false],
    ['the job runs', ['running'], true],
    ['the job is stopping', ['cancelling'], true],
    ['one of two still runs', ['success', 'running'], true],
  ] as const)('%s: asks first %s', async (_what, states, asks) => {
    const { registry, handles } = registryWith(...states.map((_state, i) => `任务${i + 1}`));
    states.forEach((state, i) => {
      if (state === 'success') handles[i].success('完成');
      if (state === 'cancelled') handles[i].cancelled('已停止');
      if (state === 'error') handles[i].error('失败', new Error('boom'));
      if (state === 'cancelling') registry.cancel(handles[i].key);
    });
    expect((await leave(registry)).prompted).toBe(asks);
    const running = states.flatMap((state, i) => (state === 'running' || state === 'cancelling' ? [`任务${i + 1}`] : []));
    expect(kept()).toEqual(
      running.length === 0
        ? null
        : running.map((label) => ({ projectId: 'p-1', sectionId: 'premium-pipeline-video-clips', label, stoppedAt: LEFT_AT })),
    );
  });

  it('asks nothing when the user stays: the prompt answered "stay" ends no job and keeps nothing', () => {
    const { registry } = registryWith('视频片段生成');
    const target = new EventTarget();
    const remove = guardLeaving({ registry, target, storage: () => window.localStorage, now: () => LEFT_AT });
    const asked = new Event('beforeunload', { cancelable: true });
    target.dispatchEvent(asked);
    expect(asked.defaultPrevented).toBe(true);
    expect(kept()).toBeNull();
    remove();
    // Removed, the guard no longer hears the page.
    const later = new Event('beforeunload', { cancelable: true });
    target.dispatchEvent(later);
    target.dispatchEvent(new Event('pagehide'));
    expect(later.defaultPrevented).toBe(false);
    expect(kept()).toBeNull();
  });

  it('does not ask in a page another tab took over, yet keeps its jobs as stopped', async () => {
    const shell = installFakeShell({ frontDoor: 'browser' });
    const { registry } = registryWith('视频片段生成');
    expect((await leave(registry, () => shell.endConnection('replaced'))).prompted).toBe(false);
    expect(kept()).toEqual([expect.objectContaining({ label: '视频片段生成', stoppedAt: LEFT_AT })]);
  });
});

describe('the record of stopped runs', () => {
  it('keeps each project apart and adds to what an earlier leaving kept', () => {
    const registry = createWorkspaceTaskRegistry({ dispatch: () => undefined });
    registry.start({ projectId: 'p-1', sectionId: 's1', actionId: ACTIONS[0], label: '视频片段生成', startMessage: '开始' });
    registry.start({ projectId: ' p-2 ', sectionId: 's2', actionId: ACTIONS[1], label: 'AI 帮我分组', startMessage: '开始' });
    window.localStorage.setItem(
      stoppedRunsKey('p-1'),
      JSON.stringify([{ projectId: 'p-1', sectionId: 's0', label: '视频合成', stoppedAt: 5 }]),
    );
    recordStoppedRuns(registry.getAll(), LEFT_AT);
    expect(kept('p-1')).toEqual([
      { projectId: 'p-1', sectionId: 's0', label: '视频合成', stoppedAt: 5 },
      { projectId: 'p-1', sectionId: 's1', label: '视频片段生成', stoppedAt: LEFT_AT },
    ]);
    expect(kept('p-2')).toEqual([{ projectId: 'p-2', sectionId: 's2', label: 'AI 帮我分组', stoppedAt: LEFT_AT }]);
  });

  it('is taken once, leaving out entries of another shape; a note that is not JSON names nothing', () => {
    const key = stoppedRunsKey('p-1');
    window.localStorage.setItem(
      key,
      JSON.stringify([
        { projectId: 'p-1', sectionId: 's1', label: '视频片段生成', stoppedAt: LEFT_AT },
        { projectId: 'p-1', sectionId: 's1', label: '', stoppedAt: LEFT_AT },
        { projectId: 'p-1', sectionId: 's1', label: '视频合成', stoppedAt: 'yesterday' },
        { projectId: 'p-9', sectionId: 's1', label: '别的项目', stoppedAt: LEFT_AT },
        null,
      ]),
    );
    expect(takeStoppedRuns('p-1').map((run) => run.label)).toEqual(['视频片段生成']);
    expect(window.localStorage.getItem(key)).toBeNull();
    expect(takeStoppedRuns('p-1')).toEqual([]);

    window.localStorage.setItem(key, '[{"projectId": "p-1",');
    expect(takeStoppedRuns('p-1')).toEqual([]);
    expect(window.localStorage.getItem(key)).toBeNull();
  });

  it('survives storage that refuses: nothing is kept, nothing is named, nothing throws', () => {
    const refusing: StoppedRunStorage = {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
      setItem: () => {
        throw new DOMException('full', 'QuotaExceededError');
      },
      removeItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    };
    const { registry } = registryWith('视频片段生成');
    expect(() => recordStoppedRuns(registry.getAll(), LEFT_AT, refusing)).not.toThrow();
    expect(takeStoppedRuns('p-1', refusing)).toEqual([]);
    expect(announceStoppedRuns('p-1', texts(), { storage: null })).toEqual([]);
  });
});

describe('naming the stopped runs when the workspace opens again', () => {
  it.each([
    ['zh-CN', '视频片段生成', '上次离开页面时停止了任务：视频片段生成'],
    ['en', 'Video Clip Generation', 'Stopped when the page was left: Video Clip Generation'],
  ])('enters each as a warning under its name, at the time it stopped (%s)', async (lang, source, message) => {
    document.documentElement.lang = lang;
    const { registry } = registryWith('视频片段生成', 'AI 帮我分组');
    await leave(registry);
    window.localStorage.setItem(
      stoppedRunsKey('p-2'),
      JSON.stringify([{ projectId: 'p-2', sectionId: 's', label: '视频合成', stoppedAt: 1 }]),
    );

    const events: WorkspaceStatusDetail[] = [];
    const stop = onWorkspaceStatus((detail) => events.push(detail));
    const wording = lang === 'en' ? 'Stopped when the page was left: ' : '上次离开页面时停止了任务：';
    expect(announceStoppedRuns('p-1', texts(wording))).toEqual([message, `${wording}${events[1]?.source}`]);
    expect(events[0]).toEqual({
      projectId: 'p-1',
      sectionId: 'premium-pipeline-video-clips',
      state: 'warning',
      source,
      message,
      detail: '',
      progress: null,
      timestamp: LEFT_AT,
    });
    expect(events[1]).toMatchObject({ state: 'warning', source: lang === 'en' ? 'Let AI group shots' : 'AI 帮我分组' });

    // Named once: the workspace opened a second time says nothing more; the other project keeps its own.
    expect(announceStoppedRuns('p-1', texts())).toEqual([]);
    stop();
    expect(events).toHaveLength(2);
    expect(kept('p-2')).toEqual([expect.objectContaining({ label: '视频合成' })]);
  });
});

// Runs outside the registry: what the page waits for in the cloud, through the task client every
// run takes, makes a run in progress. The fake task API keeps task "HELD" running until the test
// ends it and finishes "DONE" at once.
describe('runs outside the registry, known by their cloud waits', () => {
  type Step = { show: string } | { wait: 'held' | 'done'; project?: string } | { job: string } | { upload: true };
  const cases: [string, Step[], boolean, unknown][] = [
    ['nothing waits', [{ show: 'assets' }], false, null],
    ['the wait ended', [{ show: 'assets' }, { wait: 'done' }], false, null],
    ['a wait of the shown section', [{ show: 'assets' }, { wait: 'held' }], true, [waitsIn('assets')]],
    ['a picture still uploading before its task is sent', [{ show: 'assets' }, { upload: true }], true, [waitsIn('assets')]],
    ['two waits of one section are one run', [{ show: 'assets' }, { wait: 'held' }, { wait: 'held' }], true, [waitsIn('assets')]],
    [
      'waits begun in two sections are two runs',
      [{ show: 'assets' }, { wait: 'held' }, { show: 'storyboard' }, { wait: 'held' }],
      true,
      [waitsIn('assets'), waitsIn('storyboard')],
    ],
    [
      'a wait in the section of a running job is that job',
      [{ show: 'premium-pipeline-video-clips' }, { job: '视频片段生成' }, { wait: 'held' }],
      true,
      [expect.objectContaining({ label: '视频片段生成', sectionId: 'premium-pipeline-video-clips' })],
    ],
    ['a wait before any section was shown', [{ wait: 'held' }], true, null],
    ['a wait of a project not shown here', [{ show: 'assets' }, { wait: 'held', project: 'other-9' }], true, null],
  ];

  function waitsIn(sectionId: string) {
    return { projectId: 'p-1', sectionId, label: '', cloudWaits: true, stoppedAt: LEFT_AT };
  }

  it.each(cases)('%s', async (_what, steps, asks, stored) => {
    installFakeShell().answer('app_log', true);
    const api = createFakeTaskApi();
    api.route('POST', '/member/task/submit', (request) => ({
      body: { code: 200, data: { taskNo: (request.body as { inputParams: { n: string } }).inputParams.n, status: 'RUNNING' } },
    }));
    api.route('GET', /\/member\/task\/status\//, (request) => ({
      body: { code: 200, data: { taskNo: request.path.split('/').pop(), status: request.path.endsWith('DONE') ? 'SUCCESS' : 'RUNNING' } },
    }));
    // An upload answers when the test says, after the page was left.
    let answerUpload: ((answer: FakeAnswer) => void) | undefined;
    api.file('/p/ref.png', 'png', 'image/png');
    api.route('POST', /^\/member\/task\/upload/, () => new Promise<FakeAnswer>((resolve) => (answerUpload = resolve)));
    const service = new TaskService({ baseUrl: api.baseUrl, authToken: 't', fetchImpl: api.fetch, pollInterval: 0.1 });
    const registry = createWorkspaceTaskRegistry({ dispatch: () => undefined });
    const forget: (() => void)[] = [];
    const waits: Promise<unknown>[] = [];
    for (const step of steps) {
      if ('show' in step) forget.push(noteShownSection('p-1', step.show));
      if ('job' in step)
        registry.start({
          projectId: 'p-1',
          sectionId: 'premium-pipeline-video-clips',
          actionId: ACTIONS[0],
          label: step.job,
          startMessage: '开始',
        });
      if ('upload' in step)
        waits.push(service.submit_chat_text_result({ project_code: 'P1', content: '看图', image_paths: ['/p/ref.png'] }));
      if ('wait' in step) {
        const wait = service.submit_task_auto({
          project_code: projectCodeOf(step.project ?? 'p-1'),
          input_params: { n: step.wait === 'held' ? 'HELD' : 'DONE' },
          sleep_after_submit: 0,
        });
        waits.push(wait);
        if (step.wait === 'done') await wait;
      }
    }
    try {
      expect((await leave(registry)).prompted).toBe(asks);
      expect(kept()).toEqual(stored);
    } finally {
      requestProjectCancellation('p-1', '测试结束', registry);
      requestProjectCancellation('other-9', '测试结束', registry);
      if (steps.some((step) => 'upload' in step)) {
        await vi.waitFor(() => expect(answerUpload).toBeDefined());
        answerUpload?.({ status: 500, body: { msg: '测试结束' } });
      }
      await Promise.allSettled(waits);
      forget.forEach((note) => note());
    }
    // Every wait gave its hold back when it ended: leaving now asks nothing.
    expect(pageRunsInProgress()).toEqual([]);
  });
});
