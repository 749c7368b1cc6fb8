import { describe, expect, it } from 'vitest';
import { splitNameText } from './scriptRecords';
import {
  ALL_PARTS,
  breakdownTaskCode,
  BreakdownReplyError,
  chosenScriptParts,
  isStoryboardFile,
  parseBreakdownReply,
  partChoices,
  runPercent,
  scriptPartFiles,
  scriptPartNumber,
  storyboardPath,
  taskPercent,
} from './scripts';

describe('breakdown task code', () => {
  it.each([
    ['英文剧本', '剧情模式', 'scene_breakdown_plot_en_ref_mode'],
    ['英文剧本', '解说模式', 'scene_breakdown_commentary_en_ref_mode'],
    [' 英文剧本 ', '', 'scene_breakdown_commentary_en_ref_mode'],
    ['中文剧本', '剧情模式', 'scene_breakdown_plot_ref_mode'],
    ['中文剧本', '解说模式', 'scene_breakdown_commentary_ref_mode'],
    [null, null, 'scene_breakdown_commentary_ref_mode'],
    [undefined, '剧情模式', 'scene_breakdown_plot_ref_mode'],
    ['日文剧本', '其他模式', 'scene_breakdown_commentary_ref_mode'],
  ])('%s / %s → %s', (language, mode, code) => {
    expect(breakdownTaskCode(language, mode)).toBe(code);
  });
});

describe('script parts', () => {
  it('reads the part number of "_part<digits>.txt" names only, never 0', () => {
    expect(scriptPartNumber('剧本_part3.txt')).toBe(3);
    expect(scriptPartNumber('C:\\p\\assets\\pre_clipped\\x_PART012.TXT')).toBe(12);
    expect(scriptPartNumber('x_part0.txt')).toBeNull();
    expect(scriptPartNumber('x_part3.md')).toBeNull();
    expect(scriptPartNumber('part3.txt')).toBeNull();
  });

  it('keeps only part files, numbers compared by value', () => {
    expect(scriptPartFiles(['s_part10.txt', 'notes.txt', 's_part2.txt', 's_part1.txt'])).toEqual([
      's_part1.txt',
      's_part2.txt',
      's_part10.txt',
    ]);
  });

  it('chooses every part or the one labelled, and offers one label per numbered part', () => {
    const files = ['a_part1.txt', 'a_part2.txt', 'b_part2.txt'];
    expect(chosenScriptParts(files, ALL_PARTS)).toEqual(files);
    expect(chosenScriptParts(files, 'part02')).toEqual(['a_part2.txt', 'b_part2.txt']);
    expect(chosenScriptParts(files, 'part09')).toEqual([]);
    expect(partChoices(files)).toEqual(['part01', 'part02']);
  });

  it('names the storyboard of a part and tells storyboards from split files', () => {
    expect(storyboardPath(3)).toBe('assets/script/voice_scenes_out_part03.json');
    expect(isStoryboardFile('voice_scenes_out_part03.json')).toBe(true);
    expect(isStoryboardFile('voice_scenes_out_part03_split.json')).toBe(false);
    expect(isStoryboardFile('scene_props_step1_part03.json')).toBe(false);
  });
});

describe('a breakdown reply', () => {
  it.each([
    ['a bare object', '{"scenes":[]}', { scenes: [] }],
    ['a fenced object with prose around', '好的：\n```json\n{"a":1}\n```\n以上', { a: 1 }],
    ['prose around braces', '结果如下 {"a":{"b":2}} 完毕', { a: { b: 2 } }],
    ['prose inside a fence', '```\n说明 {"a":1} 结束\n```', { a: 1 }],
  ])('reads %s', (_label, reply, value) => {
    expect(parseBreakdownReply(reply)).toEqual(value);
  });

  it.each([
    ['  \n', 'empty'],
    ['no json here', 'invalid'],
    ['{"a": }', 'invalid'],
    ['```\n```', 'invalid'],
  ])('refuses %j as %s', (reply, fault) => {
    expect(() => parseBreakdownReply(reply)).toThrow(BreakdownReplyError);
    try {
      parseBreakdownReply(reply);
    } catch (error) {
      expect((error as BreakdownReplyError).fault).toBe(fault);
    }
  });
});

describe('progress shares', () => {
  it.each([
    [undefined, 1],
    [0, 1],
    ['37.6', 38],
    [100, 99],
    [250, 99],
    ['abc', 1],
  ])('a remote task at %j shows %d %%', (progress, percent) => {
    expect(taskPercent(progress)).toBe(percent);
  });

  it('shares the run by the part in hand, at least 1 %', () => {
    expect([runPercent(1, 3), runPercent(2, 3), runPercent(3, 3), runPercent(1, 500)]).toEqual([33, 67, 100, 1]);
  });
});

it('splits name lists at 、 , ， and line breaks, dropping blanks', () => {
  expect(splitNameText(' 林夏、 顾言,老宅，\n\n 阿福 、')).toEqual(['林夏', '顾言', '老宅', '阿福']);
});
