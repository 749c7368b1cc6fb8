import { describe, expect, it } from 'vitest';
import { cycleIndex, insertMention, mentionItemsOf, mentionOpensAt } from './mentions';
import { addReferenceItems, emptyReferenceLists } from './referenceLists';

describe('mention insertion', () => {
  it.each([
    ['caret right after a typed "@"', '参考 @', 4, 4, '图片1', '参考 @图片1 ', 8],
    ['caret with no "@" before it', '模仿', 2, 2, '视频1', '模仿@视频1 ', 7],
    ['in the middle of the text', '@ 的动作', 1, 1, '视频2', '@视频2  的动作', 5],
    ['a selection is replaced', 'abc xyz', 4, 7, '音频1', 'abc @音频1 ', 9],
    ['an "@" further back is not reused', '@图片1 和', 6, 6, '图片2', '@图片1 和@图片2 ', 11],
  ])('%s', (_name, text, start, end, label, expected, caret) => {
    expect(insertMention(text, start, end, label)).toEqual({ text: expected, caret });
  });

  it.each([
    ['', 0, false],
    ['@', 1, true],
    ['a@b', 2, true],
    ['a@b', 3, false],
    ['a@b', 1, false],
    ['@', 5, false],
  ])('list opens for %j at %i: %s', (text, caret, opens) => {
    expect(mentionOpensAt(text, caret)).toBe(opens);
  });

  it('cycles both ways and survives an empty list', () => {
    expect([cycleIndex(0, 1, 3), cycleIndex(2, 1, 3), cycleIndex(0, -1, 3), cycleIndex(0, 1, 0)]).toEqual([1, 0, 2, 0]);
  });

  it('offers every item in creation order, the whitelist only while its area is shown', () => {
    let state = addReferenceItems(emptyReferenceLists(), 'assetWhitelist', [{ path: '/a.jpg' }], 'zh').state;
    state = addReferenceItems(state, 'audios', [{ path: '/b.mp3' }], 'zh').state;
    state = addReferenceItems(state, 'images', [{ path: '/c.png', previewUrl: 'asset://c' }], 'zh').state;
    expect(mentionItemsOf(state.lists, true).map((item) => item.label)).toEqual(['图片1', '音频1', '图片2']);
    expect(mentionItemsOf(state.lists, false)).toEqual([
      expect.objectContaining({ label: '音频1', kind: 'audio' }),
      expect.objectContaining({ label: '图片2', kind: 'image', previewUrl: 'asset://c' }),
    ]);
  });
});
