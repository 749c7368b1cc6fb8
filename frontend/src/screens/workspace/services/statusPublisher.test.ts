import { afterEach, describe, expect, it } from 'vitest';
import { onWorkspaceStatus, type WorkspaceStatusDetail, type WorkspaceStatusInput } from '../../../services/workspace-tasks';
import {
  createCountProgress,
  createPercentProgress,
  createSectionStatusPublisher,
  type SectionStatusPublisherOptions,
} from './statusPublisher';

// A publisher on a clock the test moves, its records collected.
function recording(options: Partial<SectionStatusPublisherOptions> = {}) {
  const clock = { time: 10_000 };
  const records: WorkspaceStatusInput[] = [];
  const publisher = createSectionStatusPublisher({
    projectId: 'p-1',
    sectionId: 'premium-pipeline-assets',
    now: () => clock.time,
    dispatch: (record) => records.push(record),
    ...options,
  });
  return { publisher, records, clock };
}

afterEach(() => {
  document.documentElement.lang = '';
});

describe('section status publisher', () => {
  it('drops a repeat within the window, publishes it after, and a forced one always', () => {
    const { publisher, records, clock } = recording();
    const progress = { completed: 1, total: 4 };
    for (const at of [0, 300, 799]) {
      clock.time = 10_000 + at;
      publisher.running('生成中', '第 1 张', progress);
    }
    expect(records).toHaveLength(1);
    publisher.running('生成中', '第 1 张', progress, true);
    publisher.running('生成中', '第 1 张', progress, true);
    expect(records).toHaveLength(3);
    // The window counts from the last record published (the forced one at 10 799).
    clock.time = 11_598;
    publisher.running('生成中', '第 1 张', progress);
    expect(records).toHaveLength(3);
    clock.time = 11_599;
    publisher.running('生成中', '第 1 张', progress);
    expect(records).toHaveLength(4);
    expect(records[0]).toEqual({
      projectId: 'p-1',
      sectionId: 'premium-pipeline-assets',
      source: 'Workspace',
      state: 'running',
      message: '生成中',
      detail: '第 1 张',
      progress,
      timestamp: 10_000,
    });
  });

  it.each([
    ['state', (p: ReturnType<typeof recording>['publisher']) => p.success('生成中', 'a', { completed: 1, total: 2 }, 'k')],
    ['detail', (p: ReturnType<typeof recording>['publisher']) => p.running('生成中', 'b', { completed: 1, total: 2 }, 'k')],
    ['progress', (p: ReturnType<typeof recording>['publisher']) => p.running('生成中', 'a', { completed: 2, total: 2 }, 'k')],
    ['no progress', (p: ReturnType<typeof recording>['publisher']) => p.running('生成中', 'a', undefined, 'k')],
    ['task key', (p: ReturnType<typeof recording>['publisher']) => p.running('生成中', 'a', { completed: 1, total: 2 }, 'other')],
    [
      'source',
      (p: ReturnType<typeof recording>['publisher']) =>
        p.publish({ state: 'running', message: '生成中', detail: 'a', progress: { completed: 1, total: 2 }, taskKey: 'k', source: '分镜' }),
    ],
  ])('a record differing in its %s is not a repeat', (_name, second) => {
    const { publisher, records } = recording();
    publisher.running('生成中', 'a', { completed: 1, total: 2 }, 'k');
    second(publisher);
    expect(records).toHaveLength(2);
  });

  it.each([
    ['message only', ['完成'], { state: 'success', message: '完成' }],
    ['a text fourth argument is the task key', ['完成', 'd', null, 'task-1'], { detail: 'd', progress: null, taskKey: 'task-1' }],
    [
      'a boolean fourth argument is force, the fifth the key',
      ['完成', 'd', { completed: 2, total: 3 }, false, 'task-2'],
      { taskKey: 'task-2', progress: { completed: 2, total: 3 } },
    ],
    ['force true without a key', ['完成', undefined, undefined, true], { message: '完成' }],
  ] as const)('shortcut arguments: %s', (_name, args, expected) => {
    const { publisher, records } = recording();
    (publisher.success as (...a: unknown[]) => void)(...args);
    expect(records).toHaveLength(1);
    expect(records[0]).toMatchObject(expected);
    const keys = Object.keys(records[0]);
    // What the caller left out stays out, so the bar keeps what it showed.
    if (args.length < 2 || args[1] === undefined) expect(keys).not.toContain('detail');
    if (args.length < 3 || args[2] === undefined) expect(keys).not.toContain('progress');
    if (typeof args[3] !== 'string' && args[4] === undefined) expect(keys).not.toContain('taskKey');
  });

  it("every shortcut publishes its own state; the source is the record's, else the publisher's", () => {
    const { publisher, records } = recording({ source: '资产生成' });
    publisher.idle('a');
    publisher.running('b');
    publisher.success('c');
    publisher.warning('d');
    publisher.error('e');
    publisher.publish({ state: 'warning', message: 'f', source: '分镜' });
    expect(records.map((r) => [r.state, r.source])).toEqual([
      ['idle', '资产生成'],
      ['running', '资产生成'],
      ['success', '资产生成'],
      ['warning', '资产生成'],
      ['error', '资产生成'],
      ['warning', '分镜'],
    ]);
  });

  it("publishes through the window's status event by default", () => {
    const seen: WorkspaceStatusDetail[] = [];
    const stop = onWorkspaceStatus((detail) => seen.push(detail));
    createSectionStatusPublisher({ projectId: 'p-2', sectionId: 's', source: '封面图生成' }).warning('需要检查', undefined, null, 'cover');
    stop();
    expect(seen).toHaveLength(1);
    expect(seen[0]).toMatchObject({
      projectId: 'p-2',
      sectionId: 's',
      source: '封面图生成',
      state: 'warning',
      message: '需要检查',
      progress: null,
      taskKey: 'cover',
    });
    expect(seen[0].timestamp).toBeGreaterThan(0);
  });
});

describe('progress helpers', () => {
  it.each([
    [
      { completed: 3, total: 5 },
      { completed: 3, total: 5 },
    ],
    [
      { completed: -2, total: -1 },
      { completed: 0, total: 0 },
    ],
    [
      { completed: Number.NaN, total: 4 },
      { completed: 0, total: 4 },
    ],
  ])('count %o → %o', (input, expected) => {
    expect(createCountProgress(input)).toEqual(expected);
  });

  it.each([
    [
      { percent: 150, total: 0 },
      { completed: 1, total: 1 },
    ],
    [{ percent: 42.4 }, { completed: 42, total: 100 }],
    [
      { percent: 50, total: 7 },
      { completed: 4, total: 7 },
    ],
    [
      { percent: -10, total: 8 },
      { completed: 0, total: 8 },
    ],
    [{ percent: Number.NaN }, { completed: 0, total: 100 }],
  ])('percent %o → %o', (input, expected) => {
    expect(createPercentProgress(input)).toEqual(expected);
  });
});
