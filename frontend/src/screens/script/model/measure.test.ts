import { describe, expect, it } from 'vitest';
import { countText, lengthLine, measureScriptText, overLimitTooltip, overLimitWarning } from './measure';
import { isFlaggedOverLimit, scriptPartFile, sortScriptFiles } from './files';

const chinese = (n: number) => '剧'.repeat(n);
const words = (n: number) => Array.from({ length: n }, (_, i) => `word${i}`).join(' ');

describe('measureScriptText', () => {
  it.each([
    ['empty', '   \n ', { wordCount: 0, countUnit: 'char', limit: 1500, isOverLimit: false }],
    ['1,500 Chinese characters', chinese(1500), { wordCount: 1500, countUnit: 'char', isOverLimit: false }],
    ['1,501 Chinese characters', chinese(1501), { wordCount: 1501, countUnit: 'char', limit: 1500, isOverLimit: true }],
    // 3,000 words of about 5 characters: the Chinese stay under a tenth and are not counted.
    [
      'English with a few Chinese characters',
      `${words(3000)} ${chinese(100)}`,
      { wordCount: 3000, countUnit: 'word', limit: 3000, isOverLimit: false },
    ],
    ['3,001 English words', words(3001), { wordCount: 3001, countUnit: 'word', isOverLimit: true }],
    ['contractions and hyphens are one word', "don't well-known rock’n’roll it's", { wordCount: 4, countUnit: 'word' }],
    ['a decimal is two words', 'Version 3.5 ships', { wordCount: 4, countUnit: 'word' }],
    ['a lone apostrophe or hyphen ends a word', "rock' n -roll", { wordCount: 3, countUnit: 'word' }],
    // Exactly a tenth Chinese counts characters: 1 of 10 non-blank characters.
    ['a tenth Chinese counts characters', '剧abcdefghi', { wordCount: 1, countUnit: 'char' }],
    ['under a tenth counts words', '剧abcdefghij', { wordCount: 1, countUnit: 'word' }],
  ])('%s', (_name, text, expected) => {
    expect(measureScriptText(text)).toMatchObject(expected);
  });

  it('counts only U+4E00 to U+9FFF as Chinese characters', () => {
    // Kana, CJK punctuation and an extension-A ideograph are non-blank but not counted.
    expect(measureScriptText('剧本。かな㐀')).toMatchObject({ wordCount: 2, countUnit: 'char' });
  });
});

describe('count texts', () => {
  const over = measureScriptText(chinese(1600));
  const overWords = measureScriptText(words(3200));
  it.each([
    ['zh chars', countText({ wordCount: 12, countUnit: 'char' }, 'zh'), '共12字'],
    ['zh words', countText({ wordCount: 12, countUnit: 'word' }, 'zh'), '共12词'],
    ['en chars', countText({ wordCount: 12, countUnit: 'char' }, 'en'), '12 chars'],
    ['en one word', countText({ wordCount: 1, countUnit: 'word' }, 'en'), '1 word'],
    ['zh list line over', lengthLine(over, 'zh'), '共 1,600 字 · 超出 100 字'],
    ['en list line over', lengthLine(over, 'en'), '1600 chars · 100 over the recommendation'],
    ['zh list line, not flagged', lengthLine(over, 'zh', false), '共 1,600 字'],
    ['zh tooltip', overLimitTooltip(over, 'zh'), '当前分集长度为 1600 字，超过建议长度 1500 字'],
    ['en tooltip', overLimitTooltip(overWords, 'en'), 'Current part length is 3200 words, above the recommended 3000 words'],
    ['zh warning, characters', overLimitWarning(over, 'zh'), '超过1500字分镜生成效果会变差（强烈建议不要超过2000汉字）'],
    ['zh warning, words', overLimitWarning(overWords, 'zh'), '超过3000词分镜生成效果会变差'],
    ['en warning', overLimitWarning(overWords, 'en'), 'Storyboard quality may drop when parts exceed 3000 words.'],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });

  it('flags only part files as over the limit', () => {
    expect(isFlaggedOverLimit(scriptPartFile('猫_part01.txt', chinese(1600)))).toBe(true);
    expect(isFlaggedOverLimit(scriptPartFile('猫_origin.txt', chinese(1600)))).toBe(false);
    expect(isFlaggedOverLimit(scriptPartFile('猫_背景信息.txt', chinese(1600)))).toBe(false);
  });
});

describe('sortScriptFiles', () => {
  it('puts background files first, then parts by number, then the rest by name', () => {
    const names = [
      'notes10.txt',
      '猫_part10.txt',
      '猫_origin.txt',
      '猫_PART2.TXT',
      'notes9.txt',
      '猫_背景信息.txt',
      '猫_part01.txt',
      'cat_Background_Info.TXT',
    ];
    // The Chinese collation puts Chinese names before Latin ones, and numbers in their order.
    expect(sortScriptFiles(names)).toEqual([
      '猫_背景信息.txt',
      'cat_Background_Info.TXT',
      '猫_part01.txt',
      '猫_PART2.TXT',
      '猫_part10.txt',
      '猫_origin.txt',
      'notes9.txt',
      'notes10.txt',
    ]);
  });

  it('sorts entries by their name and leaves the input as it was', () => {
    const files = [{ name: 'b_part02.txt' }, { name: 'a_part01.txt' }];
    expect(sortScriptFiles(files).map((f) => f.name)).toEqual(['a_part01.txt', 'b_part02.txt']);
    expect(files[0].name).toBe('b_part02.txt');
  });
});
