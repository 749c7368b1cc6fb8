import { describe, expect, it } from 'vitest';
import type { GroupPayload } from './groupFiles';
import { groupDuration } from './groupPayload';
import {
  awaitingConfirmationLabel,
  episodePickerLabel,
  formatGroupText,
  formatSavedGroupText,
  groupLabel,
  groupStatusLabel,
  groupTitle,
  parseChineseNumeral,
  parseGroupText,
  toChineseNumeral,
  type GroupTextShot,
} from './groupText';

// Group numbers in Chinese, group labels, and the text users edit groups in: what it shows, and
// every way a hand-edited text can go wrong when it is read back.

describe('Chinese numerals', () => {
  it.each([
    [1, '一'],
    [10, '十'],
    [13, '十三'],
    [20, '二十'],
    [47, '四十七'],
    [99, '九十九'],
    [100, '一零零'],
    [105, '一零五'],
  ])('%d ↔ %s', (n, text) => {
    expect(toChineseNumeral(n)).toBe(text);
    if (n < 100) expect(parseChineseNumeral(text)).toBe(n);
  });

  it('gives anything below 1 or no whole number back as its text', () => {
    expect([0, -3, Number.NaN].map(toChineseNumeral)).toEqual(['0', '-3', 'NaN']);
  });

  it.each([
    ['二十三', 23],
    ['十五', 15],
    ['七', 7],
    ['12', 12],
    ['0', 0],
    ['一零五', 0],
    ['十十', 0],
    ['二十三四', 0],
    ['abc', 0],
    ['', 0],
  ])('reads %s as %d', (text, n) => {
    expect(parseChineseNumeral(text)).toBe(n);
  });
});

const shots = (episode: number, count: number, duration: unknown = 2): GroupTextShot[] =>
  Array.from({ length: count }, (_, i) => ({ partNum: episode, sceneId: `EP0${episode}_SC0${i + 1}`, duration }));

describe('labels and durations', () => {
  it('counts a shot without a positive duration as 1 second, rounding each sum', () => {
    expect(groupDuration([{ duration: 0 }, { duration: '' }, { duration: 2.5 }])).toBe(4.5);
    expect(groupDuration([{ duration: 0.1 }, { duration: 0.2 }])).toBe(0.3);
    expect(groupDuration([])).toBe(0);
  });

  it('labels and titles groups in both languages', () => {
    expect(groupLabel(3)).toBe('第三组');
    expect(groupLabel(12, 'en')).toBe('Group 12');
    const group = { partNum: 1, order: 3, sceneIds: ['EP01_SC05', 'EP01_SC06'], scenes: [{ duration: 4 }, { duration: 3.456 }] };
    expect(groupTitle(group)).toBe('EP01 · 第三组 · SC05 SC06 · 7.46秒');
    expect(groupTitle(group, 'en')).toBe('EP01 · Group 3 · SC05 SC06 · 7.46s');
    expect(groupTitle({ partNum: 2, order: 1, sceneIds: [], scenes: [] })).toBe('EP02 · 第一组');
  });

  it('labels a group by its state, episodes awaiting confirmation and the episode picker', () => {
    expect(groupStatusLabel(2, { generating: true, hasClip: true })).toBe('第二组 · 生成中');
    expect(groupStatusLabel(2, { generating: false, hasClip: true }, 'en')).toBe('Group 2 ✓');
    expect(groupStatusLabel(11, { generating: false, hasClip: false })).toBe('第十一组');
    expect(awaitingConfirmationLabel([])).toBe('');
    expect(awaitingConfirmationLabel([1, 2, 3])).toBe('EP01、EP02、EP03 分组待确认');
    expect(awaitingConfirmationLabel([1, 2], 'en')).toBe('EP01, EP02 groups need confirmation');
    expect(awaitingConfirmationLabel([1, 2, 3, 4, 5])).toBe('EP01、EP02、EP03 等 5 个分组待确认');
    expect(awaitingConfirmationLabel([1, 2, 3, 4], 'en')).toBe('EP01, EP02, EP03 and 4 groups need confirmation');
    expect([[], [7], [1, 2]].map((picked) => episodePickerLabel(picked))).toEqual(['全部分片', 'EP07', '已选 2 个分片']);
    expect(episodePickerLabel([1, 2, 3], 'en')).toBe('3 episodes selected');
  });
});

describe('the text forms', () => {
  const groups = [
    { partNum: 1, order: 2, sceneIds: ['EP01_SC03'], reason: '', scenes: [{ duration: 1.005 }] },
    { partNum: 1, order: 1, sceneIds: ['EP01_SC01', 'EP01_SC02'], reason: '同一场景', scenes: [{ duration: 2 }, { duration: 1.333 }] },
    { partNum: 2, order: 1, sceneIds: ['EP02_SC01'], reason: '', scenes: [{ duration: 0 }] },
    { partNum: 3, order: 1, sceneIds: [], reason: '', scenes: [] },
  ];
  const editShots = [
    { partNum: 1, sceneId: 'EP01_SC01', duration: 2 },
    { partNum: 1, sceneId: 'EP01_SC02', duration: 1.333 },
    { partNum: 1, sceneId: 'EP01_SC03', duration: 1.005 },
    { partNum: 2, sceneId: 'EP02_SC01', duration: 0 },
  ];

  it('writes the editable form numbered by position, durations cut to two decimals', () => {
    expect(formatGroupText([1, 2, 3], groups, editShots)).toBe(
      [
        'EP01（video_group_part01.json）',
        '第1组（1.01秒）：EP01_SC03',
        '第2组（3.33秒）：EP01_SC01、EP01_SC02 ｜ 理由：同一场景',
        '',
        'EP02（video_group_part02.json）',
        '第1组（1秒）：EP02_SC01',
      ].join('\n'),
    );
  });

  it('writes saved groups in their order with uncut durations, in either language', () => {
    expect(formatSavedGroupText([1], groups, 'zh')).toBe(
      ['EP01（video_group_part01.json）', '第1组（3.333秒）：EP01_SC01、EP01_SC02 ｜ 理由：同一场景', '第2组（1.005秒）：EP01_SC03'].join(
        '\n',
      ),
    );
    expect(formatSavedGroupText([1, 2], groups, 'en')).toBe(
      [
        'EP01 (video_group_part01.json)',
        'Group 1 (3.333s): EP01_SC01, EP01_SC02 | Reason: 同一场景',
        'Group 2 (1.005s): EP01_SC03',
        '',
        'EP02 (video_group_part02.json)',
        'Group 1 (1s): EP02_SC01',
      ].join('\n'),
    );
  });

  it('reads its own editable form back to the same groups', () => {
    const text = formatGroupText([1, 2], groups, editShots);
    expect(parseGroupText(text, [1, 2], editShots)).toEqual({
      payloadsByPart: {
        1: { '1': { group: ['EP01_SC03'] }, '2': { group: ['EP01_SC01', 'EP01_SC02'], reason: '同一场景' } },
        2: { '1': { group: ['EP02_SC01'] } },
      },
      errors: [],
    });
  });
});

describe('reading the editable form', () => {
  const ep1 = shots(1, 7);
  const twoEpisodes = [...shots(1, 2), ...shots(2, 1)];
  const H1 = 'EP01（video_group_part01.json）';
  const all = '第1组：EP01_SC01、EP01_SC02、EP01_SC03\n第2组：EP01_SC04、EP01_SC05、EP01_SC06、EP01_SC07';

  it.each<[string, string, number[], GroupTextShot[], Record<number, GroupPayload>, string[]]>([
    [
      'durations, units, reasons and Chinese or English numbers',
      `${H1}\n第一组（3 秒）：EP01_SC01、EP01_SC02\n 第 2 组（8.5 s）：EP01_SC03、EP01_SC04 ｜ 理由：同一场景\nGroup 3 (4secs): EP01_SC05, EP01_SC06，EP01_SC07 | reason: 对白 ｜ Reason：连贯`,
      [1],
      ep1,
      {
        1: {
          '1': { group: ['EP01_SC01', 'EP01_SC02'] },
          '2': { group: ['EP01_SC03', 'EP01_SC04'], reason: '同一场景' },
          '3': { group: ['EP01_SC05', 'EP01_SC06', 'EP01_SC07'], reason: '对白 | Reason: 连贯' },
        },
      },
      [],
    ],
    [
      'a lower-case id is no shot of the episode',
      'ep1 (any note)\n第1组：ep01_sc01、EP01_SC02',
      [1],
      shots(1, 2),
      { 1: {} },
      ['EP01 第1组中的分镜不属于当前分片：ep01_sc01', 'EP01 还有未分组分镜：EP01_SC01、EP01_SC02'],
    ],
    [
      'a line before any header, a line of no form, group 0',
      '第1组：EP01_SC01\nEP01\n\n第1组 EP01_SC01\n第0组：EP01_SC01\nGroup 1: EP01_SC01、EP01_SC02',
      [1],
      shots(1, 2),
      { 1: { '1': { group: ['EP01_SC01', 'EP01_SC02'] } } },
      [
        '第 1 行缺少分片标题，请先写 EPxx 标题。',
        'EP01 第 4 行格式无法解析，请使用“第1组（8秒）：EP01_SC01、EP01_SC02”。',
        'EP01 第 5 行分组编号无法解析。',
      ],
    ],
    [
      'an episode not editable here leaves no episode current',
      'EP02（video_group_part02.json）\n第1组：EP02_SC01\nEP01\n第1组：EP01_SC01、EP01_SC02',
      [1],
      twoEpisodes,
      { 1: { '1': { group: ['EP01_SC01', 'EP01_SC02'] } } },
      ['第 1 行的 EP02 不在当前可编辑范围内。', '第 2 行缺少分片标题，请先写 EPxx 标题。'],
    ],
    [
      'a repeated number, an id twice, an id of an earlier group; failing groups are left out and hold no shots',
      `${H1}\n第1组：EP01_SC01、EP01_SC02\n第1组：EP01_SC03\n第2组：EP01_SC03、EP01_SC03\n第3组：EP01_SC02、EP01_SC03`,
      [1],
      shots(1, 3),
      { 1: { '1': { group: ['EP01_SC01', 'EP01_SC02'] } } },
      [
        'EP01 的分组编号重复：第1组',
        'EP01 第2组重复填写分镜：EP01_SC03',
        'EP01 第2组的分镜不是连续分镜。',
        'EP01 第3组中的分镜已在第1组出现：EP01_SC02',
        'EP01 还有未分组分镜：EP01_SC03',
      ],
    ],
    [
      'a gap or a reversed order breaks continuity, one shot alone does not',
      `${H1}\n第1组：EP01_SC01、EP01_SC02、EP01_SC03\n第2组：EP01_SC04、EP01_SC05、EP01_SC07\n第3组：EP01_SC07\n第4组：EP01_SC06、EP01_SC05`,
      [1],
      ep1,
      { 1: { '1': { group: ['EP01_SC01', 'EP01_SC02', 'EP01_SC03'] }, '3': { group: ['EP01_SC07'] } } },
      ['EP01 第2组的分镜不是连续分镜。', 'EP01 第4组的分镜不是连续分镜。', 'EP01 还有未分组分镜：EP01_SC04、EP01_SC05、EP01_SC06'],
    ],
    [
      'uncovered shots, an episode without group lines, a group without ids',
      `${H1}\n第1组：EP01_SC01\n第2组： ｜ 理由：空\n\nEP03`,
      [1, 2, 3],
      [...shots(1, 3), ...shots(2, 1)],
      { 1: { '1': { group: ['EP01_SC01'] } }, 2: {}, 3: {} },
      [
        'EP01 第2组没有填写分镜编号。',
        'EP01 还有未分组分镜：EP01_SC02、EP01_SC03',
        'EP02 没有可保存的分组内容。',
        'EP03 没有可保存的分组内容。',
      ],
    ],
    [
      'a repeated error is reported once',
      `${H1}\n第1组：EP01_SC01、EP01_SC09\n第1组：EP01_SC09\n${all}`,
      [1],
      ep1,
      { 1: { '2': { group: ['EP01_SC04', 'EP01_SC05', 'EP01_SC06', 'EP01_SC07'] } } },
      ['EP01 第1组中的分镜不属于当前分片：EP01_SC09', 'EP01 的分组编号重复：第1组', 'EP01 还有未分组分镜：EP01_SC01、EP01_SC02、EP01_SC03'],
    ],
  ])('%s', (_, text, editable, shotList, payloads, errors) => {
    const result = parseGroupText(text, editable, shotList);
    expect(result).toEqual({ payloadsByPart: payloads, errors });
  });

  it('gives the English forms of the messages', () => {
    expect(parseGroupText('第1组：EP01_SC01\nEP01\n第1组：EP01_SC03、EP01_SC01', [1], shots(1, 3), 'en').errors).toEqual([
      'Line 1 has no episode header; write an EPxx header first.',
      'EP01 group 1: the shots are not consecutive.',
      'EP01 has shots in no group: EP01_SC01, EP01_SC02, EP01_SC03',
    ]);
  });
});
