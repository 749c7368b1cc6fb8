import { describe, expect, it } from 'vitest';
import { blockedGroupingMessage, cleanGroupingReply, gateAiGrouping, groupingReport, type GroupingGateInput } from './aiGrouping';

const SHOTS = ['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP01_SC04'];
const fenced = (value: unknown) => '说明\n```json\n' + JSON.stringify(value) + '\n```';

describe('cleaning an AI grouping reply', () => {
  it.each([
    [
      'keeps a clean reply',
      { 1: ['EP01_SC01', 'EP01_SC02'], 2: ['EP01_SC03', 'EP01_SC04'] },
      { 1: ['EP01_SC01', 'EP01_SC02'], 2: ['EP01_SC03', 'EP01_SC04'] },
    ],
    ['drops ids that are no shot of the episode', { 1: ['EP01_SC01', 'EP02_SC01', 'SC9'] }, { 1: ['EP01_SC01'] }],
    [
      'a shot of an earlier group leaves later ones',
      { 2: ['EP01_SC02', 'EP01_SC03'], 1: ['EP01_SC01', 'EP01_SC02'] },
      { 1: ['EP01_SC01', 'EP01_SC02'], 2: ['EP01_SC03'] },
    ],
    ['a shot repeated within a group stays once', { 1: ['EP01_SC01', 'EP01_SC01'] }, { 1: ['EP01_SC01'] }],
    [
      'emptied groups go, the others keep their keys',
      { 1: ['EP01_SC01'], 2: ['EP01_SC01', 'EP09_SC01'], 3: ['EP01_SC02'] },
      { 1: ['EP01_SC01'], 3: ['EP01_SC02'] },
    ],
    ['coverage and continuity stay unchecked', { 1: ['EP01_SC04', 'EP01_SC01'] }, { 1: ['EP01_SC04', 'EP01_SC01'] }],
  ])('%s', (_name, groups, expected) => {
    const reply = fenced(Object.fromEntries(Object.entries(groups).map(([key, ids]) => [key, { group: ids, reason: '同一场景' }])));
    const cleaned = cleanGroupingReply(reply, SHOTS);
    expect(Object.fromEntries(Object.entries(cleaned).map(([key, entry]) => [key, entry.group]))).toEqual(expected);
    expect(Object.values(cleaned).every((entry) => entry.reason === '同一场景')).toBe(true);
  });

  it.each([
    ['nothing of the episode', fenced({ 1: { group: ['EP02_SC01'] } }), 'AI 分组结果为空'],
    ['an empty object', '{}', 'AI 分组结果为空'],
    ['no JSON', '好的', 'AI 返回内容不是有效 JSON'],
    ['a brace span that does not parse', '结果 {"1": [} 完', 'AI 返回内容不是有效 JSON'],
  ])('refuses a reply with %s', (_name, reply, message) => {
    expect(() => cleanGroupingReply(reply, SHOTS)).toThrow(message);
  });

  it.each([
    ['an empty result', '{}', 'The AI grouping result is empty'],
    ['an empty reply', '  ', 'AI returned no valid content'],
    ['no JSON', 'OK', 'AI returned invalid JSON'],
    ['a brace span that does not parse', 'Result {"1": [} end', 'AI returned invalid JSON'],
  ])('says %s in English', (_name, reply, message) => {
    expect(() => cleanGroupingReply(reply, SHOTS, 'en')).toThrow(message);
  });
});

describe('gating an AI grouping', () => {
  const base: GroupingGateInput = {
    optionsLoaded: true,
    chosen: [],
    withShots: [1, 2, 3, 4],
    generating: [],
  };

  it('needs the model options', () => {
    expect(gateAiGrouping({ ...base, optionsLoaded: false }, 'zh')).toEqual({
      kind: 'refused',
      message: '视频生成模型配置未加载，请稍后重试',
    });
  });

  it.each([
    ['all episodes with shots', {}, 'run', [1, 2, 3, 4], []],
    ['the chosen ones', { chosen: [2, 3] }, 'run', [2, 3], []],
    ['busy targets go to the dialog', { generating: [3, 4] }, 'blocked', [1, 2], [3, 4]],
    ['a busy chosen episode blocks', { chosen: [2], generating: [2] }, 'blocked', [], [2]],
  ])('%s', (_name, change, kind, runnable, blocked) => {
    const gate = gateAiGrouping({ ...base, ...change }, 'zh');
    expect(gate.kind).toBe(kind);
    if (gate.kind === 'refused') return;
    expect(gate.plan.runnablePartNumbers).toEqual(runnable);
    expect(gate.plan.blockedPartNumbers).toEqual(blocked);
  });

  it.each([
    [[], [1], 'zh', '视频生成任务已结束，所选分片均可继续分组。'],
    [[3, 4], [1], 'zh', 'EP03 EP04 有视频在生成中，其余分片可以继续分组。'],
    [[2], [], 'zh', 'EP02 有视频在生成中，当前没有可继续分组的分片。'],
    [[2], [], 'en', 'EP02 still generating video; no episode can be grouped now.'],
  ] as const)('blocked %j, runnable %j: the %s message', (blocked, runnable, language, message) => {
    expect(blockedGroupingMessage(blocked, runnable, language)).toBe(message);
  });
});

describe('the report of a run', () => {
  it('names the first three failures of a partial run, the episodes of a full one', () => {
    const failures = ['EP02：a', 'EP04：b', 'EP05：c', 'EP06：d'];
    expect(groupingReport([1, 3], failures, 'zh')).toEqual({
      toast: { kind: 'warning', text: '已保存 EP01 EP03 的 AI 分组结果，部分分片失败' },
      status: { state: 'warning', message: 'AI 分组部分完成', detail: 'EP02：a；EP04：b；EP05：c' },
    });
    expect(groupingReport([1, 3], [], 'en')).toEqual({
      toast: { kind: 'success', text: 'AI groups saved and applied automatically' },
      status: { state: 'success', message: 'AI groups saved and applied', detail: 'EP01 EP03' },
    });
  });
});
