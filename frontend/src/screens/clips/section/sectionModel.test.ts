import { describe, expect, it } from 'vitest';
import { readEpisodeGroupState, type GroupStatePair } from '../../groups';
import {
  episodePlaylist,
  groupClip,
  groupingStatusLine,
  listAfterGrouping,
  listContent,
  shownEpisode,
  skeletonCounts,
} from './sectionModel';

const confirmed = (profile = '') =>
  readEpisodeGroupState({
    current_signature: 's',
    current_mode: 'ai',
    current_profile_id: profile,
    current_generated_at: 1,
    confirmed_signature: 's',
    confirmed_mode: 'ai',
    confirmed_profile_id: profile,
    confirmed_generated_at: 1,
    confirmed_at: 2,
  });
const unconfirmed = () => readEpisodeGroupState({ current_signature: 's', current_mode: 'ai', current_generated_at: 1 });
const pair = (parts: GroupStatePair['parts'], needsRegroupParts: number[] = []): GroupStatePair => ({ parts, needsRegroupParts });

const group = (partNum: number, order: number, videoPath = '') => ({
  id: `EP0${partNum}-${order}`,
  groupKey: String(order),
  partNum,
  order,
  sceneIds: [`EP0${partNum}_SC0${order}`],
  scenes: [{ sceneId: `EP0${partNum}_SC0${order}`, videoPath, duration: 5 }],
});

describe('the grouping status line', () => {
  it.each([
    ['awaiting confirmation', pair({ 1: confirmed(), 2: unconfirmed() }), 'EP02 分组待确认'],
    [
      'more than three awaiting',
      pair({ 1: unconfirmed(), 2: unconfirmed(), 3: unconfirmed(), 4: unconfirmed() }),
      'EP01、EP02、EP03 等 4 个分组待确认',
    ],
    [
      'confirmed for another model',
      pair({ 1: confirmed('seedance-2.5-30s'), 2: confirmed('standard-15s') }),
      'EP01 的已确认分组不匹配当前视频模型，请重新分组并确认后再生成视频。',
    ],
    ['storyboards changed', pair({ 1: confirmed() }, [3, 2]), 'EP02、EP03 的分镜信息有变动需要重新分组。'],
    ['nothing pending', pair({ 1: confirmed() }), 'AI 分组完成后自动生效'],
  ])('%s', (_, states, line) => {
    expect(groupingStatusLine(states, 'standard-15s', 'zh')).toBe(line);
  });
});

describe('the shown episode and list', () => {
  const groups = [group(1, 1), group(1, 2), group(2, 1), group(3, 1)];
  const visible = groups.filter((entry) => entry.partNum !== 3);

  it.each([
    ['the remembered episode while it has groups', 3, 3],
    ['else the last confirmed one', 7, 2],
    ['nothing remembered', null, 2],
  ])('%s', (_, remembered, shown) => {
    expect(shownEpisode(remembered, groups, visible)).toBe(shown);
  });

  it('falls back to the last episode with groups when none is confirmed, and to nothing without groups', () => {
    expect(shownEpisode(null, groups, [])).toBe(3);
    expect(listContent({ expandedShortcutPart: null, selectedShortcutGroupId: null }, [], [])).toEqual({ kind: 'empty' });
  });

  it('opens on the first episode an AI grouping saved, all its groups, over a chosen group', () => {
    const after = listAfterGrouping([2, 1]);
    expect(after).toEqual({ expandedShortcutPart: 1, selectedShortcutGroupId: null });
    const content = listContent(after, groups, visible);
    expect(content.kind === 'groups' && content.groups.map((entry) => entry.id)).toEqual(['EP01-1', 'EP01-2']);
  });

  it('holds the chosen group alone only while it belongs to the shown episode', () => {
    const ids = (memory: Parameters<typeof listContent>[0]) => {
      const content = listContent(memory, groups, visible);
      return content.kind === 'groups' ? content.groups.map((entry) => entry.id) : content.kind;
    };
    expect(ids({ expandedShortcutPart: 1, selectedShortcutGroupId: 'EP01-2' })).toEqual(['EP01-2']);
    expect(ids({ expandedShortcutPart: 2, selectedShortcutGroupId: 'EP01-2' })).toEqual(['EP02-1']);
    expect(ids({ expandedShortcutPart: 3, selectedShortcutGroupId: null })).toBe('unconfirmed');
  });
});

it.each([
  [0, 0, { cards: 4, shortcuts: 5 }],
  [5, 3, { cards: 5, shortcuts: 6 }],
  [12, 40, { cards: 6, shortcuts: 9 }],
])('skeleton counts for %i shown cards and %i episodes', (shown, episodes, counts) => {
  expect(skeletonCounts(shown, episodes)).toEqual(counts);
});

it('plays the groups of an episode that have a clip, in order, with their titles', () => {
  const playlist = episodePlaylist(
    '/p',
    [group(1, 2, 'output/videos/EP01/GROUP02_5s.mp4'), group(1, 1), group(1, 3, 'https://cdn/x.mp4'), group(2, 1, 'output/a.mp4')],
    1,
    'zh',
  );
  expect(playlist.ids).toEqual(['EP01-2', 'EP01-3']);
  expect(playlist.items).toEqual([
    {
      source: '/p/output/videos/EP01/GROUP02_5s.mp4',
      title: 'EP01 · 第二组 · SC02 · 5秒',
      localPath: '/p/output/videos/EP01/GROUP02_5s.mp4',
      isLocalFile: true,
    },
    { source: 'https://cdn/x.mp4', title: 'EP01 · 第三组 · SC03 · 5秒', localPath: null, isLocalFile: false },
  ]);
});

it.each([
  ['a clip under output/videos', 'output/videos/EP01/GROUP01_5s.mp4', '/p/output/videos/EP01/GROUP01_5s.mp4'],
  ['an older clip under videos/', 'videos/EP01/GROUP01_5s.mp4', '/p/output/videos/EP01/GROUP01_5s.mp4'],
  ['a clip under a deeper videos folder', 'assets/videos/GROUP01.mp4', '/p/output/videos/GROUP01.mp4'],
  ['a bare file name', 'GROUP01_5s.mp4', '/p/output/videos/GROUP01_5s.mp4'],
  ['another project folder kept', 'output/a.mp4', '/p/output/a.mp4'],
  ['an absolute path inside the project', '/p/output/videos/x.mp4', '/p/output/videos/x.mp4'],
  ['a web address', 'https://cdn/x.mp4', 'https://cdn/x.mp4'],
  ['no clip', '', ''],
])('the clip a card shows and plays — %s', (_, stored, expected) => {
  expect(groupClip('/p', group(1, 1, stored))).toBe(expected);
});
