import { describe, expect, it } from 'vitest';
import {
  applyRedrawRule,
  groupPromptOverrideJson,
  parseGroupPromptOverrides,
  readGroupPromptOverrides,
  withoutStyleLines,
} from './groupOverrides';

// Override files hold what the user typed and picked for a group: an entry that says nothing must
// not mask the group's own prompt, and the camelCase flags of older writers must still count.

describe('reading prompt overrides', () => {
  it.each([
    ['a bare text is a prompt', { '1': '推镜' }, { '1': { prompt: '推镜', referenceAssetInfos: null, referenceSelectionManual: false } }],
    ['a blank prompt without references does not count', { '1': { prompt: '  ', reference_selection_manual: true }, '2': ' ', '3': 5 }, {}],
    [
      'a reference list alone counts, even empty',
      { '1': { reference_asset_infos: [], reference_selection_manual: true } },
      { '1': { prompt: '', referenceAssetInfos: [], referenceSelectionManual: true } },
    ],
    [
      'camelCase flags',
      { '1': { prompt: 'p', referenceSelectionManual: true, referenceSelectionTouched: true } },
      { '1': { referenceSelectionManual: true, referenceSelectionTouched: true } },
    ],
    [
      'snake_case flags win over camelCase ones; only true is true',
      { '1': { prompt: 'p', reference_selection_manual: false, referenceSelectionManual: true, reference_selection_touched: 'yes' } },
      { '1': { referenceSelectionManual: false, referenceSelectionTouched: false } },
    ],
    [
      'time and rewritten prompts',
      { '1': { prompt: 'p', updated_at: 1700000000, rewritten_prompt: 'r', system_rewritten_prompt: 's' } },
      { '1': { updatedAt: 1700000000, rewrittenPrompt: 'r', systemRewrittenPrompt: 's' } },
    ],
    ['no object holds none', ['p'], {}],
  ])('%s', (_, value, expected) => {
    const read = readGroupPromptOverrides(value);
    expect(read).toMatchObject(expected);
    expect(Object.keys(read)).toEqual(Object.keys(expected));
  });

  it('reads a broken file as no overrides', () => {
    expect(parseGroupPromptOverrides('{"1": ')).toEqual({});
  });

  it('writes the touched flag only when true and reads its own output back', () => {
    const [untouched, touched] = ['1', '2'].map(
      (key) => readGroupPromptOverrides({ '1': { prompt: 'a' }, '2': { prompt: 'b', referenceSelectionTouched: true } })[key],
    );
    expect(groupPromptOverrideJson(untouched)).toEqual({
      prompt: 'a',
      reference_asset_infos: [],
      reference_selection_manual: false,
      updated_at: 0,
    });
    const json = groupPromptOverrideJson({ ...touched, referenceAssetInfos: [{ name: '林晚' }], updatedAt: 5 });
    expect(json).toMatchObject({ reference_selection_touched: true, reference_asset_infos: [{ name: '林晚' }], updated_at: 5 });
    expect(readGroupPromptOverrides({ '2': json })['2']).toEqual({ ...touched, referenceAssetInfos: [{ name: '林晚' }], updatedAt: 5 });
  });
});

describe('redraw projects', () => {
  it.each([
    ['style lines removed, the gap closed', '画面风格：写实\n\n\n镜头推近\n\n\nVisual style: anime\n结束', '\n\n镜头推近\n\n结束'],
    ['a line only mentioning the style stays', '保持画面风格：写实\n镜头', '保持画面风格：写实\n镜头'],
    ['untouched text keeps its blank lines', '甲\n\n\n\n乙', '甲\n\n\n\n乙'],
  ])('%s', (_, text, expected) => {
    expect(withoutStyleLines(text)).toBe(expected);
  });

  it('cleans every prompt of a redraw project and says whether the file changed', () => {
    const file = { '1': '画面风格：写实\n推镜', '2': { prompt: '全景', rewritten_prompt: 'Visual style: x\n全景', updated_at: 1 }, '3': 7 };
    expect(applyRedrawRule(file, '转绘模式')).toEqual({
      value: { '1': '推镜', '2': { prompt: '全景', rewritten_prompt: '全景', updated_at: 1 }, '3': 7 },
      changed: true,
    });
    expect(applyRedrawRule({ '1': '推镜' }, '转绘模式')).toEqual({ value: { '1': '推镜' }, changed: false });
    expect(applyRedrawRule(file, '普通模式')).toEqual({ value: file, changed: false });
  });
});
