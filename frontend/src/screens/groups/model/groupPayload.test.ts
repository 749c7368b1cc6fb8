import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { groupDuration, groupPayloadOfReply, groupSignature, normaliseGroupPayload, planGroupingTargets } from './groupPayload';

// Payloads come from group files and from models' grouping replies; their signatures decide
// whether a confirmation still holds, so equal groups must sign alike however they were written.

describe('normalising a group payload', () => {
  it.each([
    ['no object is empty', ['EP01_SC01'], {}],
    ['a bare list or text is a shot list', { '1': ['A', ' B '], '2': 'C' }, { '1': { group: ['A', 'B'] }, '2': { group: ['C'] } }],
    [
      'aliases in order group, groups, scene_ids, scenes; the others removed',
      { '1': { groups: ['A'], scenes: ['X'] }, '2': { group: [], scene_ids: 'B', scenes: ['Y'] }, '3': { scenes: ['C'], prompt: 'p' } },
      { '1': { group: ['A'] }, '2': { group: ['B'] }, '3': { group: ['C'], prompt: 'p' } },
    ],
    [
      'reason, else group_reason, trimmed, kept when not empty',
      {
        '1': { group: ['A'], reason: ' 同一场景 ' },
        '2': { group: ['B'], group_reason: '对话' },
        '3': { group: ['C'], reason: ' ', group_reason: '' },
      },
      { '1': { group: ['A'], reason: '同一场景' }, '2': { group: ['B'], reason: '对话' }, '3': { group: ['C'] } },
    ],
    [
      'keys: whole numbers as text, else position + 1; groups without ids dropped',
      { '01': ['A'], x: [], later: ['B'] },
      { '1': { group: ['A'] }, '3': { group: ['B'] } },
    ],
  ])('%s', (_, value, expected) => {
    expect(normaliseGroupPayload(value)).toEqual(expected);
  });
});

describe('a grouping reply', () => {
  const one = { '1': { group: ['EP01_SC01'], reason: '开场' } };
  it.each([
    ['the bare object', '{"1": {"scenes": ["EP01_SC01"], "group_reason": "开场"}}', one],
    [
      'the first fenced block',
      '分组如下：\n```json\n{"1": ["EP01_SC01"], "x": []}\n```\n```\n{"2": ["B"]}\n```',
      { '1': { group: ['EP01_SC01'] } },
    ],
    ['the braces amid prose', '好的，结果是 {"1": {"group": "EP01_SC01", "reason": "开场"}} 请查收', one],
    ['JSON that is no object is empty', '["EP01_SC01"]', {}],
  ])('%s', (_, reply, expected) => {
    expect(groupPayloadOfReply(reply)).toEqual(expected);
  });

  it.each([
    ['  ', 'AI 未返回有效内容'],
    [undefined, 'AI 未返回有效内容'],
    ['没有结果', 'AI 返回内容不是有效 JSON'],
    ['结果 {"1": [} 完', 'AI 返回内容不是有效 JSON'],
    ['列表 ["EP01_SC01"] 完', 'AI 返回内容不是有效 JSON'],
  ])('fails for %j', (reply, message) => {
    expect(() => groupPayloadOfReply(reply)).toThrow(message);
  });
});

describe('group signature', () => {
  it('does not depend on key order or aliases, and is SHA-1 of the canonical text', async () => {
    const written = { '2': { reason: '对话', group: ['EP01_SC03'] }, '1': { scene_ids: ['EP01_SC01', 'EP01_SC02'] } };
    const reordered = { '1': { group: ['EP01_SC01', 'EP01_SC02'] }, '2': { group: ['EP01_SC03'], group_reason: ' 对话 ' } };
    const canonical = '{"1":{"group":["EP01_SC01","EP01_SC02"]},"2":{"group":["EP01_SC03"],"reason":"对话"}}';
    const expected = createHash('sha1').update(canonical, 'utf8').digest('hex');
    expect(await groupSignature(written)).toBe(expected);
    expect(await groupSignature(reordered)).toBe(expected);
  });

  it('changes with the shots and their order', async () => {
    const a = await groupSignature({ '1': ['EP01_SC01', 'EP01_SC02'] });
    expect(await groupSignature({ '1': ['EP01_SC02', 'EP01_SC01'] })).not.toBe(a);
    expect(await groupSignature({ '1': ['EP01_SC01'], '2': ['EP01_SC02'] })).not.toBe(a);
  });

  it.each([[{}], [null], [{ '1': [] }], ['text']])('is empty for a payload without groups: %j', async (payload) => {
    expect(await groupSignature(payload)).toBe('');
  });
});

describe('group duration', () => {
  it.each([
    ['0, "" and 2.5', [0, '', 2.5], 4.5],
    ['missing, negative and broken count 1 each', [undefined, -3, 'abc', null], 4],
    ['numeric text counts', ['2.5', 3], 5.5],
    ['sums rounded to 12 decimals', [0.1, 0.2, 0.3], 0.6],
    ['no shots', [], 0],
  ])('%s', (_, durations, expected) => {
    expect(groupDuration(durations.map((duration) => ({ duration })))).toBe(expected);
  });
});

describe('grouping targets', () => {
  it.each([
    [
      'distinct positive targets sorted; busy ones blocked',
      { targets: [3, 1, 3, 0, -2, 2.5, 2], grouped: [2], busy: [3], skip: false },
      { targetPartNumbers: [1, 2, 3], candidatePartNumbers: [1, 2, 3], blockedPartNumbers: [3], runnablePartNumbers: [1, 2] },
    ],
    [
      'skipping grouped ones',
      { targets: [1, 2, 3], grouped: [2, 3], busy: [3], skip: true },
      { targetPartNumbers: [1, 2, 3], candidatePartNumbers: [1], blockedPartNumbers: [3], runnablePartNumbers: [1] },
    ],
  ])('%s', (_, { targets, grouped, busy, skip }, expected) => {
    expect(planGroupingTargets(targets, grouped, busy, skip)).toEqual(expected);
  });
});
