import { describe, expect, it } from 'vitest';
import { applyRequest, processLanguageOf } from './apply';
import { scriptPartFile } from './files';
import { affectedPartNumbers, downstreamFiles, matchesPartNumber, planRenumbering, renumberSteps } from './renumber';
import { SCRIPT_TRANSLATION_LANGUAGES, translationLanguage, translationPrompt } from './translation';

const parts = (...numbers: number[]) => numbers.map((n) => scriptPartFile(`猫_part${String(n).padStart(2, '0')}.txt`, `第${n}集正文`));

describe('renumbering', () => {
  const files = [scriptPartFile('猫_背景信息.txt', '世界观'), ...parts(1, 2, 3, 4), scriptPartFile('猫_origin.txt', '全文')];

  it('deleting part 2 of 1–4 renames 3 → 2 and 4 → 3 and affects 2, 3 and 4', () => {
    const plan = planRenumbering(files, new Set(['猫_part02.txt']));
    expect(plan.map((e) => [e.file.name, e.deleted, e.originalPartNumber, e.nextPartNumber, e.nextName])).toEqual([
      ['猫_part01.txt', false, 1, 1, '猫_part01.txt'],
      ['猫_part02.txt', true, 2, 0, '猫_part02.txt'],
      ['猫_part03.txt', false, 3, 2, '猫_part02.txt'],
      ['猫_part04.txt', false, 4, 3, '猫_part03.txt'],
    ]);
    expect([...affectedPartNumbers(plan)].sort()).toEqual([2, 3, 4]);
  });

  it.each([
    ['voice_scenes_out_part02.json', true],
    ['wardrobe_part3.json', true],
    ['PART002', true],
    ['storyboard_Part04_v2.json', true],
    ['x_part21.json', false],
    ['spart02', false],
    ['storyboard_part01.json', false],
    ['part0.json', false],
  ])('downstream file %s matches parts 2–4: %s', (name, matches) => {
    expect(matchesPartNumber(name, new Set([2, 3, 4]))).toBe(matches);
  });

  it('never matches numbers of 0 or less', () => {
    expect(matchesPartNumber('x_part00.json', new Set([0]))).toBe(false);
  });

  it('writes kept files under their new names in ascending order, then deletes downstream files and unused old names', () => {
    const plan = planRenumbering(files, new Set(['猫_part02.txt']));
    const downstream = downstreamFiles(['a_part02.json', 'a_part01.json', 'b_part4.json'], affectedPartNumbers(plan));
    expect(renumberSteps(plan, downstream)).toEqual({
      writes: [
        { relativePath: 'assets/pre_clipped/猫_part02.txt', content: '第3集正文' },
        { relativePath: 'assets/pre_clipped/猫_part03.txt', content: '第4集正文' },
      ],
      deletions: ['assets/script/a_part02.json', 'assets/script/b_part4.json', 'assets/pre_clipped/猫_part04.txt'],
    });
  });

  it("keeps the name's spelling and deletes every old name when the last parts go", () => {
    const plan = planRenumbering(
      [...parts(1), scriptPartFile('Cat_Part07.TXT', 'x'), ...parts(9)],
      new Set(['猫_part01.txt', '猫_part09.txt']),
    );
    expect(plan.map((e) => e.nextName)).toEqual(['猫_part01.txt', 'Cat_Part01.TXT', '猫_part09.txt']);
    expect(renumberSteps(plan, [])).toEqual({
      writes: [{ relativePath: 'assets/pre_clipped/Cat_Part01.TXT', content: 'x' }],
      deletions: ['assets/pre_clipped/猫_part01.txt', 'assets/pre_clipped/Cat_Part07.TXT', 'assets/pre_clipped/猫_part09.txt'],
    });
  });
});

describe('applyRequest', () => {
  const titled = '第一集\n甲\n第二集\n乙';
  const long = Array.from({ length: 6 }, () => '字'.repeat(100)).join('\n');

  it.each([
    [
      'length mode without pressing the button splits at the length now',
      { text: long, mode: 'length', splitLength: 200, autoMarkersInserted: false },
      `${'字'.repeat(100)}\n${'字'.repeat(100)}\n---分割标记1---\n${'字'.repeat(100)}\n${'字'.repeat(100)}\n---分割标记2---\n${'字'.repeat(100)}\n${'字'.repeat(100)}`,
      { splitMode: 'length', splitLength: 200 },
    ],
    [
      'length mode strips split markers before inserting',
      { text: `---分割标记1---\n${long}`, mode: 'length', splitLength: 300, autoMarkersInserted: false },
      `${'字'.repeat(100)}\n${'字'.repeat(100)}\n${'字'.repeat(100)}\n---分割标记1---\n${'字'.repeat(100)}\n${'字'.repeat(100)}\n${'字'.repeat(100)}`,
      { splitMode: 'length', splitLength: 300 },
    ],
    [
      'inserted markers are numbered',
      { text: 'a\n---100字分割---\nb', mode: 'length', splitLength: 100, autoMarkersInserted: true },
      'a\n---分割标记1---\nb',
      { splitMode: 'length', splitLength: 100 },
    ],
    [
      'the automatic flag numbers even without length markers',
      { text: 'a\n---分割标记4---\nb', mode: 'length', splitLength: 100, autoMarkersInserted: true },
      'a\n---分割标记4---\nb',
      { splitMode: 'length', splitLength: 100 },
    ],
    [
      'length markers in episode mode are numbered, split markers stay',
      { text: '---分割标记9---\na\n---900字分割---\nb', mode: 'episode', splitLength: 900, autoMarkersInserted: false },
      '---分割标记9---\na\n---分割标记1---\nb',
      { splitMode: 'episode' },
    ],
    [
      'episode mode sends the text as it is, trimmed, with LF line ends',
      { text: `\r\n---分割标记2---\r\n${titled}\r\n`, mode: 'episode', splitLength: 900, autoMarkersInserted: false },
      `---分割标记2---\n${titled}`,
      { splitMode: 'episode' },
    ],
    ['no mode sends neither key', { text: titled, mode: '', splitLength: 900, autoMarkersInserted: false }, titled, {}],
  ] as const)('%s', (_name, input, content, options) => {
    expect(applyRequest(input)).toEqual({ content, options });
  });

  it('is null for a blank text', () => {
    expect(applyRequest({ text: ' \r\n ', mode: 'episode', splitLength: 900, autoMarkersInserted: false })).toBeNull();
  });

  it.each([
    ['en-US', 'en-US'],
    ['EN', 'en-US'],
    ['zh-CN', 'zh-CN'],
    ['', 'zh-CN'],
  ])('task language %s → %s', (tag, expected) => {
    expect(processLanguageOf(tag)).toBe(expected);
  });
});

describe('translation languages', () => {
  it('has six languages with Chinese first, and falls back to it', () => {
    expect(SCRIPT_TRANSLATION_LANGUAGES.map((l) => l.labelEn)).toEqual(['Chinese', 'English', 'Spanish', 'French', 'Arabic', 'Portuguese']);
    expect(translationLanguage('克林贡语').value).toBe('中文');
    expect(translationLanguage('法语').labelEn).toBe('French');
  });

  it('asks for the language by its value before the text', () => {
    expect(translationPrompt('英文', '第一集')).toBe('请帮我将剧本翻译成英文\n\n第一集');
    expect(translationPrompt('x', 'y')).toBe('请帮我将剧本翻译成中文\n\ny');
  });
});
