import { describe, expect, it } from 'vitest';
import {
  editorGroupsOf,
  editorText,
  GROUPING_DRAG_TYPE,
  moveShots,
  offersMoveHere,
  passedDragThreshold,
  pressedShots,
  readDraggedShots,
  toggleShot,
  withEmptyGroup,
  type EditorGroup,
} from './editorMoves';

const card = (key: string, ...shots: number[]): EditorGroup => ({
  key,
  sceneIds: shots.map((n) => `EP01_SC${String(n).padStart(2, '0')}`),
  reason: '',
});
const ids = (groups: readonly EditorGroup[]) => groups.map((group) => [group.key, group.sceneIds.map((id) => id.slice(5)).join(' ')]);

describe('moving shots between groups', () => {
  const groups = [card('a', 1, 2, 3), card('b', 4, 5), card('c', 6)];

  it.each([
    [
      'the tail of one group to the next',
      ['EP01_SC03'],
      'b',
      [
        ['a', 'SC01 SC02'],
        ['b', 'SC03 SC04 SC05'],
        ['c', 'SC06'],
      ],
    ],
    [
      'the head of a group back, re-sorted',
      ['EP01_SC04'],
      'a',
      [
        ['a', 'SC01 SC02 SC03 SC04'],
        ['b', 'SC05'],
        ['c', 'SC06'],
      ],
    ],
    [
      'the last shot out, removing its group',
      ['EP01_SC06'],
      'a',
      [
        ['a', 'SC01 SC02 SC03 SC06'],
        ['b', 'SC04 SC05'],
      ],
    ],
    [
      'two shots at once',
      ['EP01_SC04', 'EP01_SC05'],
      'c',
      [
        ['a', 'SC01 SC02 SC03'],
        ['c', 'SC04 SC05 SC06'],
      ],
    ],
  ])('%s', (_, moved, target, expected) => {
    const result = moveShots(groups, moved, target);
    expect(result.ok && ids(result.groups)).toEqual(expected);
  });

  it.each([
    ['shots of two groups', ['EP01_SC03', 'EP01_SC04'], 'c'],
    ['onto their own group', ['EP01_SC01'], 'a'],
    ['nothing', [], 'b'],
    ['a shot no group holds', ['EP01_SC09'], 'b'],
    ['onto an unknown card', ['EP01_SC01'], 'z'],
  ])('refuses %s', (_, moved, target) => {
    expect(moveShots(groups, moved, target)).toEqual({ ok: false });
  });

  it('fills an added empty group, and an unused empty group goes at the next move', () => {
    const added = withEmptyGroup(groups);
    const empty = added[3].key;
    const filled = moveShots(added, ['EP01_SC06'], empty);
    expect(filled.ok && ids(filled.groups)).toEqual([
      ['a', 'SC01 SC02 SC03'],
      ['b', 'SC04 SC05'],
      [empty, 'SC06'],
    ]);

    const unused = moveShots(withEmptyGroup(groups), ['EP01_SC03'], 'b');
    expect(unused.ok && unused.groups.map((group) => group.key)).toEqual(['a', 'b', 'c']);
  });
});

describe('selection', () => {
  it('keeps toggled shots in shot order', () => {
    let selection: string[] = [];
    for (const id of ['EP01_SC10', 'EP01_SC02', 'EP01_SC07', 'EP01_SC02']) selection = toggleShot(selection, id);
    expect(selection).toEqual(['EP01_SC07', 'EP01_SC10']);
  });

  it('a press takes the selection when the shot is in it, else the shot alone', () => {
    expect(pressedShots(['EP01_SC01', 'EP01_SC02'], 'EP01_SC02')).toEqual(['EP01_SC01', 'EP01_SC02']);
    expect(pressedShots(['EP01_SC01', 'EP01_SC02'], 'EP01_SC05')).toEqual(['EP01_SC05']);
  });

  it('offers "move here" to groups that do not hold the whole selection', () => {
    expect(offersMoveHere(card('a', 1, 2), ['EP01_SC01', 'EP01_SC02'])).toBe(false);
    expect(offersMoveHere(card('a', 1, 2), ['EP01_SC02', 'EP01_SC03'])).toBe(true);
    expect(offersMoveHere(card('a', 1, 2), [])).toBe(false);
  });

  it.each([
    [3, 0, false],
    [3, 4, true],
    [0, -5, true],
    [4, 2, false],
  ])('a move of (%i, %i) drags: %s', (dx, dy, drags) => {
    expect(passedDragThreshold({ x: 10, y: 10 }, { x: 10 + dx, y: 10 + dy })).toBe(drags);
  });
});

describe('drag data', () => {
  const data = (table: Record<string, string>) => (type: string) => table[type] ?? '';

  it.each([
    [
      'the editor type first',
      { [GROUPING_DRAG_TYPE]: '{"partNum":2,"sceneIds":["EP02_SC01"]}', 'text/plain': '{"partNum":1,"sceneIds":["x"]}' },
      { partNum: 2, sceneIds: ['EP02_SC01'] },
    ],
    [
      'plain text otherwise',
      { 'text/plain': '{"partNum":"1","sceneIds":[" EP01_SC03 ", "", 4]}' },
      { partNum: 1, sceneIds: ['EP01_SC03'] },
    ],
    ['no JSON', { 'text/plain': 'EP01_SC01' }, null],
    ['no episode', { 'text/plain': '{"sceneIds":["EP01_SC01"]}' }, null],
    ['no shots', { 'text/plain': '{"partNum":1,"sceneIds":[]}' }, null],
    ['nothing', {}, null],
  ])('%s', (_, table, expected) => {
    expect(readDraggedShots(data(table))).toEqual(expected);
  });
});

describe('groups as text', () => {
  it('reads groups by order per episode, and writes the text without empty groups', () => {
    const groups = editorGroupsOf(
      [1, 2],
      [
        { partNum: 1, order: 2, sceneIds: ['EP01_SC03'], reason: '' },
        { partNum: 1, order: 1, sceneIds: ['EP01_SC01', 'EP01_SC02'], reason: '同一场景' },
        { partNum: 3, order: 1, sceneIds: ['EP03_SC01'], reason: '' },
      ],
    );
    expect([...groups.keys()]).toEqual([1, 2]);
    expect(groups.get(1)?.map((group) => group.sceneIds)).toEqual([['EP01_SC01', 'EP01_SC02'], ['EP01_SC03']]);
    const shots = [
      { partNum: 1, sceneId: 'EP01_SC01', duration: 2.5 },
      { partNum: 1, sceneId: 'EP01_SC02', duration: 3 },
      { partNum: 1, sceneId: 'EP01_SC03', duration: 4 },
    ];
    const withEmpty = new Map(groups).set(1, withEmptyGroup(groups.get(1) ?? []));
    expect(editorText([1, 2], withEmpty, shots)).toBe(
      'EP01（video_group_part01.json）\n第1组（5.5秒）：EP01_SC01、EP01_SC02 ｜ 理由：同一场景\n第2组（4秒）：EP01_SC03',
    );
  });
});
