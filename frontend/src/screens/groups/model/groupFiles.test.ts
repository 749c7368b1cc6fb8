import { describe, expect, it } from 'vitest';
import { episodeGroups, parseGroupFile, readGroupFile } from './groupFiles';

// Group files come from the studio, from models and from hand edits: lists, bare shot lists,
// aliases for the shot list, reason and prompt.

const ids = (value: unknown) => readGroupFile(value).map((g) => [g.groupKey, g.order, g.sceneIds]);

describe('reading a group file', () => {
  it.each([
    [
      'a list by position',
      [['EP01_SC01'], { group: ['EP01_SC02', 'EP01_SC03'] }],
      [
        ['1', 1, ['EP01_SC01']],
        ['2', 2, ['EP01_SC02', 'EP01_SC03']],
      ],
    ],
    ['a bare text as a list of one', { '3': ' EP01_SC04 ' }, [['3', 3, ['EP01_SC04']]]],
    [
      'aliases in order: group, scenes, scene_ids, items',
      { '1': { scenes: ['A'], scene_ids: ['B'] }, '2': { items: 'C' } },
      [
        ['1', 1, ['A']],
        ['2', 2, ['C']],
      ],
    ],
    [
      'an empty alias falls through to the next',
      { '1': { group: [], scenes: ' ', scene_ids: ['B'] }, '2': { group: '', items: ['C'] } },
      [
        ['1', 1, ['B']],
        ['2', 2, ['C']],
      ],
    ],
    ['numbers read as ids', { '1': [101, ' EP01_SC02'] }, [['1', 1, ['101', 'EP01_SC02']]]],
    ['empty ids dropped, then empty groups', { '1': ['', '  '], '2': { group: [' X ', ''] }, '3': {} }, [['2', 2, ['X']]]],
    [
      'a key that is no number takes its position',
      { '7': ['A'], later: ['B'] },
      [
        ['7', 7, ['A']],
        ['later', 2, ['B']],
      ],
    ],
    ['neither list nor object', 'EP01_SC01', []],
  ])('%s', (_, value, expected) => {
    expect(ids(value)).toEqual(expected);
  });

  it('takes the reason and prompt under their aliases, trimmed', () => {
    const [a, b] = readGroupFile({
      '1': { group: ['A'], 分组原因: ' 同一场景 ', video_prompt: ' 推镜 ' },
      '2': { group: ['B'], reason: '对话', 视频提示词: '全景' },
    });
    expect([a.reason, a.prompt, b.reason, b.prompt]).toEqual(['同一场景', '推镜', '对话', '全景']);
  });

  it('reads a broken text as no groups and names groups by episode', () => {
    expect(parseGroupFile('{not json')).toEqual([]);
    expect(episodeGroups(3, '{"2": ["EP03_SC01"]}').map((g) => [g.id, g.partNum])).toEqual([['EP03-2', 3]]);
  });
});
