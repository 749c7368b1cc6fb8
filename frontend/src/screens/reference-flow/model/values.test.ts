import { describe, expect, it } from 'vitest';
import { bilingualText, readNameList, readNumber, readText, readTextList, readYesNo, sanitiseAssetName, wholeSeconds } from './values';

describe('value readers', () => {
  it.each([
    ['plain', 'plain'],
    ['  kept as is ', '  kept as is '],
    [null, ''],
    [undefined, ''],
    [7, '7'],
    [false, 'false'],
  ])('text of %j', (value, text) => {
    expect(readText(value)).toBe(text);
  });

  it('lists keep non-empty texts and names from objects under any alias', () => {
    expect(readTextList(['a', '', '  ', null, 3, ' b '])).toEqual(['a', '3', 'b']);
    expect(readTextList('a')).toEqual([]);
    expect(readNameList([{ name: '甲' }, { 名称: '乙' }, { 名字: '丙' }, '丁', { name: '' }, { other: 'x' }, 5])).toEqual([
      '甲',
      '乙',
      '丙',
      '丁',
      '5',
    ]);
    expect(readNameList({ name: 'x' })).toEqual([]);
  });

  it.each([
    [true, true],
    [false, false],
    [1, true],
    [0, false],
    [' Yes ', true],
    ['Y', true],
    ['是', true],
    ['TRUE', true],
    ['fasle', false],
    [' No', false],
    ['n', false],
    ['否', false],
    ['0', false],
    [2, undefined],
    ['maybe', undefined],
    ['', undefined],
    [null, undefined],
  ])('yes/no of %j', (value, expected) => {
    expect(readYesNo(value)).toBe(expected);
  });

  it('numbers and whole seconds', () => {
    expect(readNumber(' 4.5 ')).toBe(4.5);
    expect(readNumber('4s')).toBeUndefined();
    expect(readNumber('')).toBeUndefined();
    expect(readNumber(Number.NaN)).toBeUndefined();
    expect([wholeSeconds('6.9'), wholeSeconds(5), wholeSeconds(-2), wholeSeconds('x'), wholeSeconds(null)]).toEqual([6, 5, 0, 0, 0]);
  });

  it.each([
    ['  老王  ', '老王'],
    ['a/b', 'a_b'],
    ['a//b', 'a__b'],
    ['..\\..\\x', '_.._x'],
    ['a:*?"<>|b', 'a_______b'],
    ['...', 'asset'],
    ['  ', 'asset'],
    [null, 'asset'],
  ])('asset name %j', (name, safe) => {
    expect(sanitiseAssetName(name)).toBe(safe);
  });

  it('bilingual labels follow the interface language', () => {
    expect(bilingualText('en-US', '中', 'en')).toBe('en');
    expect(bilingualText('EN', '中', 'en')).toBe('en');
    expect(bilingualText('zh-CN', '中', 'en')).toBe('中');
    expect(bilingualText(undefined, '中', 'en')).toBe('中');
  });
});
