import { describe, expect, it } from 'vitest';
import { autoSplitByEpisodeTitles } from './episodeSplit';
import { clampSplitLength, insertLengthMarkers } from './lengthSplit';
import { markerPieces, numberLengthMarkers, removeAllMarkers } from './markers';

const splitNumbers = (text: string) => [...text.matchAll(/---分割标记(\d+)---/g)].map((m) => Number(m[1]));

describe('autoSplitByEpisodeTitles', () => {
  it('turns a preface into the background and marks each title', () => {
    const out = autoSplitByEpisodeTitles('  序章：世界观\r\n第一集 出发\r\n内容一\r第二集 归来\n内容二');
    expect(out.text).toBe('---背景信息---\n序章：世界观\n---分割标记2---\n第一集 出发\n内容一\n---分割标记1---\n第二集 归来\n内容二');
    expect(out).toMatchObject({ inserted: 2, titles: 2, success: true });
    expect(out.message).toBe('自动分集分拆完成：插入了 2 个分割标记，分出 2 集。');
  });

  it('numbers three titles 3, 2, 1 from the top', () => {
    const out = autoSplitByEpisodeTitles('第一集\nA\n第2章\nB\n第 三 集\nC');
    expect(splitNumbers(out.text)).toEqual([3, 2, 1]);
    expect(out.text.startsWith('---分割标记3---\n第一集')).toBe(true);
    expect(out.text).not.toContain('---背景信息---');
  });

  it('skips a title within 100 characters after a marker and numbers above the highest one', () => {
    const filler = '正文'.repeat(60);
    const text = `---分割标记5---\n第一集\n${filler}\n第二集\n${filler}\n---分割标记2---\n第三集\nC`;
    const out = autoSplitByEpisodeTitles(text);
    expect(splitNumbers(out.text)).toEqual([5, 6, 2]);
    expect(out.text).toContain(`${filler}\n---分割标记6---\n第二集`);
    expect(out).toMatchObject({ inserted: 1, titles: 3 });
    expect(out.message).toBe('自动分集分拆完成：插入了 1 个分割标记，分出 3 集。');
  });

  it('finds "step 2" inside a sentence as it finds EP01 at a line start', () => {
    const out = autoSplitByEpisodeTitles('EP01 The start\nShe took one step 2 times.\nEpisode 3 End', 'en');
    expect(out.titles).toBe(3);
    expect(out.text).toBe('---分割标记3---\nEP01 The start\nShe took one st---分割标记2---\nep 2 times.\n---分割标记1---\nEpisode 3 End');
    expect(out.message).toBe('Auto split episodes completed: inserted 3 split markers and detected 3 episodes.');
  });

  it('uses singular English forms for one', () => {
    expect(autoSplitByEpisodeTitles('Ep 1\nA', 'en').message).toBe(
      'Auto split episodes completed: inserted 1 split marker and detected 1 episode.',
    );
  });

  it('keeps an existing background marker and drops length markers', () => {
    const out = autoSplitByEpisodeTitles('前言\n---背景信息---\n---900字分割---\n第一集\nA');
    expect(out.text).toBe('前言\n---背景信息---\n---分割标记1---\n第一集\nA');
  });

  it.each([
    ['empty', ' \n ', 'zh', '文本内容为空，无法进行分集分拆。'],
    ['empty (en)', '', 'en', 'Script text is empty, so episodes cannot be auto split.'],
    ['no titles', '没有标题的正文', 'zh', '未找到集数标记，请检查标题是否包含“第一集”“第一章”“Ep 1”或“Episode 1”等格式。'],
    ['no titles (en)', 'Plain prose', 'en', 'No episode titles found. Use formats like "Episode 1", "Ep 1", "第一集", or "第一章".'],
  ] as const)('%s: message and no markers', (_name, text, lang, message) => {
    const out = autoSplitByEpisodeTitles(text, lang);
    expect(out).toMatchObject({ message, success: false, inserted: 0, titles: 0 });
    expect(out.text).not.toContain('---');
  });
});

describe('insertLengthMarkers', () => {
  const line = (n: number, ch = '字') => ch.repeat(n);

  it('marks after the first line break that reaches N, then continues from the marker', () => {
    const text = Array.from({ length: 10 }, () => line(100)).join('\n');
    const out = insertLengthMarkers(text, 300);
    const parts = out.text.split('---300字分割---\n');
    expect(parts.map((p) => p.replace(/\n/g, '').length)).toEqual([300, 300, 300, 100]);
    expect(out).toMatchObject({ inserted: 3, success: true, message: '已插入 3 个自动分割标记。' });
  });

  it('cuts at the line that crosses N, not before it', () => {
    const out = insertLengthMarkers(`${line(250)}\n${line(250)}\n${line(250)}`, 300);
    expect(out.text).toBe(`${line(250)}\n${line(250)}\n---300字分割---\n${line(250)}`);
  });

  it('counts English text in words with the word marker', () => {
    const row = Array.from({ length: 10 }, (_, i) => `w${i}`).join(' ');
    const out = insertLengthMarkers(Array.from({ length: 7 }, () => row).join('\r\n'), 30, 'en');
    expect(out.text.match(/---30 words split---\n/g)).toHaveLength(2);
    expect(out.message).toBe('Inserted 2 automatic split markers.');
  });

  it.each([
    ['a short text needs none', `${line(100)}\n${line(100)}`, 900, 'zh', '剩余内容不足900字，无需插入分割标记。', true],
    ['a short English text needs none', 'a b c', 900, 'en', 'The remaining text is under 900 words, so no split marker is needed.', true],
    ['one long line has no break', line(1200), 900, 'zh', '第900字后未找到换行符，无法插入分割标记。', false],
    ['empty', '  ', 900, 'zh', '文本内容为空，无法插入分割标记。', false],
    ['empty (en)', '', 900, 'en', 'Script text is empty, so no split markers can be inserted.', false],
  ] as const)('%s', (_name, text, n, lang, message, success) => {
    const out = insertLengthMarkers(text, n, lang);
    expect(out).toMatchObject({ inserted: 0, message, success });
  });

  it('replaces length markers already in the text and trims it', () => {
    const text = `\n${line(200)}\n---150字分割---\n${line(200)}\n`;
    expect(insertLengthMarkers(text, 150).text).toBe(`${line(200)}\n---150字分割---\n${line(200)}`);
  });

  it('starts after the last split marker', () => {
    const text = `${line(500)}\n---分割标记1---\n${line(100)}\n${line(100)}`;
    expect(insertLengthMarkers(text, 150).text).toBe(`${line(500)}\n---分割标记1---\n${line(100)}\n${line(100)}`);
    expect(insertLengthMarkers(text, 100).text).toBe(`${line(500)}\n---分割标记1---\n${line(100)}\n---100字分割---\n${line(100)}`);
  });
});

describe('split length', () => {
  it.each([
    [50, 100],
    [9000, 5000],
    ['1500', 1500],
    [250, 250],
    ['', 900],
    ['abc', 900],
    [Number.NaN, 900],
    [undefined, 900],
    [333.6, 334],
  ])('%s → %s', (input, expected) => {
    expect(clampSplitLength(input)).toBe(expected);
  });
});

describe('markers', () => {
  it('numbers length markers in text order and leaves split markers as they are', () => {
    const text = 'a\n---900字分割---\nb\n---分割标记7---\nc\n---900 words split---\nd\n---10 WORD  split---\ne';
    expect(numberLengthMarkers(text)).toBe('a\n---分割标记1---\nb\n---分割标记7---\nc\n---分割标记2---\nd\n---分割标记3---\ne');
  });

  it('removes split and length markers with their line ends, not the background marker', () => {
    expect(removeAllMarkers('---背景信息---\nA\n---分割标记2---\nB\n---900字分割---\nC')).toBe('---背景信息---\nA\nB\nC');
  });

  it('cuts a text into runs and markers for highlighting', () => {
    expect(markerPieces('A---分割标记1---\nB---100字分割---').map((p) => [p.text, p.marker])).toEqual([
      ['A', undefined],
      ['---分割标记1---', 'split'],
      ['\nB', undefined],
      ['---100字分割---', 'length'],
    ]);
  });
});
