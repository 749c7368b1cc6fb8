import { describe, expect, it } from 'vitest';
import {
  IDLE_ROW,
  importableRows,
  importedScriptPartPath,
  importRows,
  nextImportEpisode,
  rowStatusText,
  srtRows,
  type ImportKind,
  type ImportRowState,
} from './importRows';

// The import dialogs' rows, the text a row shows, and where an imported text lands as a script part.

describe('import rows', () => {
  it.each([
    ['nothing yet: episode 1 alone', [], [], [], [1]],
    [
      'parts, storyboards and added episodes, once each, in order',
      ['x_part03.txt', 'x_part01.txt'],
      ['voice_scenes_out_part02.json', 'voice_scenes_out_part03.json'],
      [7],
      [1, 2, 3, 7],
    ],
    [
      'files naming no episode are left out',
      ['notes.txt', 'x_part00.txt'],
      ['voice_scenes_out_part02_split.json', 'opt_part01.json'],
      [],
      [1],
    ],
  ])('%s', (_case, parts: string[], storyboards: string[], added: number[], episodes: number[]) => {
    const rows = importRows({ scriptPartFiles: parts, storyboardFiles: storyboards, added, states: new Map() });
    expect(rows.map((row) => row.partNum)).toEqual(episodes);
    expect(nextImportEpisode(rows)).toBe(Math.max(...episodes) + 1);
  });

  it('names each row its script part and keeps its state; SRT rows follow the storyboards', () => {
    const chosen: ImportRowState = { selectedFilePath: '/u/ep2.docx', status: 'idle', statusText: '' };
    const rows = importRows({
      scriptPartFiles: ['雨夜_part01.txt'],
      storyboardFiles: ['voice_scenes_out_part02.json'],
      added: [],
      states: new Map([[2, chosen]]),
    });
    expect(rows).toEqual([
      { partNum: 1, partFileName: '雨夜_part01.txt', ...IDLE_ROW },
      { partNum: 2, partFileName: '', ...chosen },
    ]);
    expect(importableRows([...rows, { ...rows[1], partNum: 3, status: 'running' }]).map((row) => row.partNum)).toEqual([2]);
    expect(srtRows(['voice_scenes_out_part10.json', 'voice_scenes_out_part2.json'], new Map()).map((row) => row.partFileName)).toEqual([
      'voice_scenes_out_part02.json',
      'voice_scenes_out_part10.json',
    ]);
  });
});

describe('row status text', () => {
  const row = (status: ImportRowState['status'], statusText = '', selectedFilePath = ''): ImportRowState => ({
    status,
    statusText,
    selectedFilePath,
  });
  it.each<[string, ImportKind, ImportRowState, 'zh' | 'en', string]>([
    ['running wins over its text', 'import', row('running', '旧的'), 'zh', '处理中'],
    ['import success', 'import', row('success', 'x'), 'en', 'Imported'],
    ['SRT success', 'srt', row('success'), 'zh', '已矫正'],
    ['a Chinese error in Chinese', 'import', row('error', '暂不支持旧版 .doc 文件'), 'zh', '暂不支持旧版 .doc 文件'],
    ['a Chinese error in English', 'import', row('error', '导入分镜任务执行失败'), 'en', 'Failed'],
    ['an Extension-A character counts as Chinese', 'srt', row('error', 'bad \u3400'), 'en', 'Failed'],
    ['an English error in English', 'srt', row('error', 'quota exceeded'), 'en', 'quota exceeded'],
    ['an empty error', 'srt', row('error', '  '), 'zh', '矫正失败'],
    ['idle with a file', 'import', row('idle', '', '/u/a.txt'), 'en', 'Ready'],
    ['idle without a file', 'import', row('idle'), 'zh', '未选择文件'],
    ['idle keeps a stored text', 'import', row('idle', '上次的结果', '/u/a.txt'), 'zh', '上次的结果'],
  ])('%s', (_case, kind, state, language, expected) => {
    expect(rowStatusText(kind, state, language)).toBe(expected);
  });
});

describe('imported script part path', () => {
  it.each([
    ['雨夜:怀表', 3, 'assets/pre_clipped/雨夜_怀表_part03.txt'],
    ['a<>|b', 12, 'assets/pre_clipped/a_b_part12.txt'],
    ['..secret..', 1, 'assets/pre_clipped/secret_part01.txt'],
    ['', 1, 'assets/pre_clipped/project_part01.txt'],
    ['...', 2, 'assets/pre_clipped/asset_part02.txt'],
  ])('%s → %s', (name, episode, path) => {
    expect(importedScriptPartPath(name, episode)).toBe(path);
  });
});
