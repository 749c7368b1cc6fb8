import { describe, expect, it } from 'vitest';
import type { ClipRuntimeSnapshot } from '../runtime/snapshots';
import { earlyChecks, endingOf, episodeBuckets, runtimeChecks, type CheckGroup, type EarlyCheckInput } from './generationChecks';

const group = (id: string, partNum: number, order: number, extra: Partial<CheckGroup> = {}): CheckGroup => ({
  id,
  partNum,
  order,
  title: `${id} 标题`,
  rewrittenPrompt: '镜头推进',
  scenes: [{ videoPath: '' }],
  missingReferenceLines: [],
  ...extra,
});

const early = (input: Partial<EarlyCheckInput<CheckGroup>>) =>
  earlyChecks({
    language: 'zh',
    modelLoaded: true,
    groups: [group('EP01-1', 1, 1)],
    mismatchedEpisodes: [],
    unsavedEpisodes: [],
    skipExisting: true,
    ...input,
  });

const snapshot = (patch: Partial<ClipRuntimeSnapshot>): ClipRuntimeSnapshot => ({
  isGenerating: false,
  stopRequested: false,
  stopPendingRequested: false,
  pendingGroupCount: 0,
  activeGroupTask: null,
  activeGroupTasks: [],
  updatedAt: 1,
  ...patch,
});

const running = (n: number) => Array.from({ length: n }, (_, i) => ({ groupId: `EP09-${i + 1}`, type: 'video', startedAt: i }));

describe('checks before a run', () => {
  // Each row breaks one check while all earlier ones pass, so a row also proves the order: a
  // group set that would fail a later check too must stop at the earlier one.
  it.each([
    ['1 model not loaded', { modelLoaded: false, mismatchedEpisodes: [2] }, '视频生成模型配置未加载，请稍后重试'],
    [
      '3 profile mismatch',
      { mismatchedEpisodes: [3, 1], groups: [] },
      'EP01、EP03 的已确认分组不匹配当前视频模型，请重新分组并确认后再生成视频。',
    ],
    [
      '4 all existing',
      { groups: [group('EP01-1', 1, 1, { scenes: [{ videoPath: 'a.mp4' }] })], unsavedEpisodes: [1] },
      '当前没有可生成的分组任务',
    ],
    ['4 no prompt', { groups: [group('EP01-1', 1, 1, { rewrittenPrompt: '  ' })] }, '当前没有可生成的分组任务'],
    ['4 no shots', { groups: [group('EP01-1', 1, 1, { scenes: [] })] }, '当前没有可生成的分组任务'],
    [
      '5 unsaved',
      { unsavedEpisodes: [2], groups: [group('EP01-1', 1, 1, { missingReferenceLines: ['x'] })] },
      '请先保存当前分组方案：EP02',
    ],
    ['6 all missing', { groups: [group('EP01-1', 1, 1, { missingReferenceLines: ['角色A 缺少图片'] })] }, '已跳过 1 个缺少参考图的分组'],
  ])('%s', (_name, input, expected) => {
    const result = early(input);
    expect('stop' in result && result.stop.notice.text).toBe(expected);
  });

  it('states the English forms', () => {
    const result = early({ language: 'en', mismatchedEpisodes: [1, 2] });
    expect('stop' in result && result.stop.notice.text).toBe(
      'EP01, EP02 confirmed groups do not match the selected video model. Regroup and confirm before generating videos.',
    );
    const unsaved = early({ language: 'en', unsavedEpisodes: [4] });
    expect('stop' in unsaved && unsaved.stop.status).toEqual({
      level: 'error',
      message: 'Please save the current grouping first',
      detail: 'EP04 needs to be saved before video generation',
    });
  });

  it('keeps existing groups when not skipping them', () => {
    const result = early({ skipExisting: false, groups: [group('EP01-1', 1, 1, { scenes: [{ videoPath: 'a.mp4' }] })] });
    expect('groups' in result && result.groups.map((g) => g.id)).toEqual(['EP01-1']);
  });

  it('skips groups with missing references, listing four with two lines each and the rest as a count', () => {
    const missing = (i: number) => group(`EP01-${i}`, 1, i, { missingReferenceLines: ['甲', '乙', '丙'] });
    const result = early({ groups: [group('EP01-9', 1, 9), ...[1, 2, 3, 4, 5, 6].map(missing)] });
    expect('groups' in result && result.groups.map((g) => g.id)).toEqual(['EP01-9']);
    expect(result.notices).toEqual([{ level: 'warning', text: '已跳过 6 个缺少参考图的分组' }]);
    expect('status' in result && result.status).toEqual({
      level: 'warning',
      message: '参考图缺失，已跳过对应分组',
      detail: ['EP01-1 标题：甲；乙', 'EP01-2 标题：甲；乙', 'EP01-3 标题：甲；乙', 'EP01-4 标题：甲；乙', '等 2 个分组缺少参考图'].join(
        '\n',
      ),
    });
  });
});

describe('checks against what runs', () => {
  const groups = [group('EP01-1', 1, 1), group('EP01-2', 1, 2)];
  const check = (snap: ClipRuntimeSnapshot | null, tailFrame = false, language: 'zh' | 'en' = 'zh') =>
    runtimeChecks({ language, groups, snapshot: snap, tailFrame });

  it.each([
    [
      '8 stop pending',
      snapshot({ stopPendingRequested: true, pendingGroupCount: 3 }),
      false,
      '视频片段生成队列正在停止，请等待已发起任务完成后再追加',
    ],
    ['8 pending groups', snapshot({ pendingGroupCount: 1 }), false, '批量视频片段生成仍有待发起分组，请稍后再追加'],
    [
      '8 all generating',
      snapshot({
        activeGroupTasks: [
          { groupId: 'EP01-1', type: 'video', startedAt: 1 },
          { groupId: 'EP01-2', type: 'video', startedAt: 2 },
        ],
      }),
      false,
      '选择的分组正在生成中',
    ],
    [
      '9 tail-frame while running',
      snapshot({ activeGroupTasks: running(1) }),
      true,
      '尾帧增加连贯开启时，请等待当前视频片段生成完成后再开始',
    ],
    ['10 capacity', snapshot({ activeGroupTasks: running(10) }), false, '当前已有 10 个视频片段任务正在运行，请等待部分任务完成后再继续。'],
  ])('%s', (_name, snap, tailFrame, expected) => {
    const result = check(snap, tailFrame);
    expect('stop' in result && result.stop.notice.text).toBe(expected);
  });

  it('drops groups already generating and counts the capacity left; subtitle removals do not count', () => {
    const result = check(
      snapshot({
        activeGroupTasks: [
          ...running(7),
          { groupId: 'EP01-1', type: 'video', startedAt: 9 },
          { groupId: 'EP01-2', type: 'smart-erase', startedAt: 9 },
        ],
      }),
    );
    expect(result.notices.map((n) => n.text)).toEqual(['已跳过 1 个正在生成的分组']);
    expect('groups' in result && [result.groups.map((g) => g.id), result.capacity]).toEqual([['EP01-2'], 2]);
    expect('capacity' in check(null, true) && check(null, true)).toMatchObject({ capacity: 10 });
  });
});

describe('buckets and endings', () => {
  it('buckets episodes ascending with their groups by order', () => {
    const buckets = episodeBuckets([group('EP03-2', 3, 2), group('EP02-2', 2, 2), group('EP03-1', 3, 1), group('EP02-1', 2, 1)]);
    expect(buckets.map((bucket) => bucket.map((g) => g.id))).toEqual([
      ['EP02-1', 'EP02-2'],
      ['EP03-1', 'EP03-2'],
    ]);
  });

  it('closes with stopped, incomplete with at most three failures and three chain notes, or done', () => {
    const notes = (n: number, text: string) => Array.from({ length: n }, (_, i) => ({ title: `G${i + 1}`, text }));
    expect(endingOf('zh', { stopped: true, completed: 2, total: 5, failures: notes(1, 'x'), chainNotes: [] })).toEqual({
      notice: { level: 'info', text: '视频片段生成已停止，已完成 2/5 个分组' },
      status: { level: 'idle', message: '已停止当前视频片段生成任务' },
    });
    const failed = endingOf('zh', { stopped: false, completed: 2, total: 8, failures: notes(4, '失败'), chainNotes: notes(1, '断链') });
    expect(failed.notice.text).toBe('视频片段生成完成，6 个分组未完成：G1：失败；G2：失败；G3：失败；G1：断链');
    expect(failed.status).toEqual({ level: 'error', message: '部分视频片段生成失败' });
    expect(endingOf('en', { stopped: false, completed: 3, total: 3, failures: [], chainNotes: [] }).notice.text).toBe(
      'Video clip generation completed',
    );
  });
});

describe('counted texts agree with their count', () => {
  const missing = (n: number) =>
    Array.from({ length: n }, (_, i) => group(`EP01-${i + 1}`, 1, i + 1, { missingReferenceLines: ['缺少角色图：林'] }));
  const noticeOf = (result: ReturnType<typeof early>) => ('stop' in result ? result.stop.notice.text : result.notices[0]?.text);

  it.each([
    [1, 'Skipped 1 group with missing references', '已跳过 1 个缺少参考图的分组'],
    [2, 'Skipped 2 groups with missing references', '已跳过 2 个缺少参考图的分组'],
  ])('missing references: %i', (n, en, zh) => {
    expect(noticeOf(early({ language: 'en', groups: missing(n) }))).toBe(en);
    expect(noticeOf(early({ language: 'zh', groups: missing(n) }))).toBe(zh);
  });

  it('the groups beyond the four listed, the groups already generating and the ending', () => {
    const five = early({ language: 'en', groups: missing(5) });
    expect('stop' in five && five.stop.status?.detail?.split('\n').at(-1)).toBe('and 1 more group with missing references');
    const six = early({ language: 'en', groups: missing(6) });
    expect('stop' in six && six.stop.status?.detail?.split('\n').at(-1)).toBe('and 2 more groups with missing references');

    const busy = (n: number) =>
      runtimeChecks({
        language: 'en',
        groups: [group('EP01-1', 1, 1), group('EP01-2', 1, 2), group('EP01-3', 1, 3)],
        snapshot: snapshot({
          activeGroupTasks: Array.from({ length: n }, (_, i) => ({ groupId: `EP01-${i + 1}`, type: 'video', startedAt: i })),
        }),
        tailFrame: false,
      }).notices[0]?.text;
    expect(busy(1)).toBe('Skipped 1 group that is already generating.');
    expect(busy(2)).toBe('Skipped 2 groups that are already generating.');

    const failure = { title: 'EP01 · Group 1', text: 'timed out' };
    expect(endingOf('en', { stopped: false, completed: 0, total: 1, failures: [failure], chainNotes: [] }).notice.text).toBe(
      'Video clip generation finished with 1 incomplete group: EP01 · Group 1: timed out',
    );
    expect(endingOf('en', { stopped: false, completed: 1, total: 3, failures: [failure], chainNotes: [] }).notice.text).toMatch(
      /^Video clip generation finished with 2 incomplete groups: /,
    );
    expect(endingOf('en', { stopped: true, completed: 0, total: 1, failures: [], chainNotes: [] }).notice.text).toBe(
      'Video clip generation stopped after 0/1 group',
    );
    expect(endingOf('zh', { stopped: true, completed: 1, total: 2, failures: [], chainNotes: [] }).notice.text).toBe(
      '视频片段生成已停止，已完成 1/2 个分组',
    );
  });
});
