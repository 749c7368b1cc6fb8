import { describe, expect, it } from 'vitest';
import { prefixedFailure } from './prefixedFailure';

const zh = (detail: string) => `打开项目目录失败：${detail}`;
const en = (detail: string) => `Failed to open project directory: ${detail}`;

describe('prefixedFailure', () => {
  it.each([
    ['the native text repeats the words', zh, '打开项目目录失败: 项目不存在', '打开项目目录失败：项目不存在'],
    [
      'with the page’s own colon',
      zh,
      '打开项目目录失败：/p/a: No such file or directory',
      '打开项目目录失败：/p/a: No such file or directory',
    ],
    ['in English', en, 'Failed to open project directory: denied', 'Failed to open project directory: denied'],
    ['other words are kept', zh, '项目不存在', '打开项目目录失败：项目不存在'],
    ['a longer word is not the prefix', zh, '打开项目目录失败次数过多', '打开项目目录失败：打开项目目录失败次数过多'],
    ['only the words, nothing after them', zh, '打开项目目录失败', '打开项目目录失败'],
    ['a text without words before the detail', (d: string) => `${d}（请重试）`, '请重试', '请重试（请重试）'],
  ])('%s', (_case, format, detail, shown) => {
    expect(prefixedFailure(format, detail)).toBe(shown);
  });
});
