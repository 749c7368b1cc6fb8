import { describe, expect, it } from 'vitest';
import { loadSupplementModelOptions } from './modelOptions';

describe('loading the clip revision models', () => {
  const said = () => {
    const lines: string[] = [];
    return { lines, notices: { warning: (t: string) => lines.push(`warning:${t}`), error: (t: string) => lines.push(`error:${t}`) } };
  };

  it.each([
    ['a list with a model answers it quietly', async () => [{ title: 'K', value: { service: 's', taskCode: 'c' } }], ['K'], []],
    [
      'an empty list warns',
      async () => [{ title: 'no code', value: { service: 's' } }],
      [],
      ['warning:补镜头视频模型配置为空，请检查线上下拉配置。'],
    ],
    [
      'a failed read offers nothing and says why',
      async () => Promise.reject(new Error('HTTP 502')),
      [],
      ['error:加载补镜头视频模型失败：HTTP 502'],
    ],
  ])('%s', async (_name, fetchItems, names, lines) => {
    const { lines: got, notices } = said();
    const options = await loadSupplementModelOptions(fetchItems, notices);
    expect(options.map((o) => o.name)).toEqual(names);
    expect(got).toEqual(lines);
  });

  it('speaks English when asked', async () => {
    const { lines, notices } = said();
    await loadSupplementModelOptions(async () => [], notices, 'en');
    expect(lines).toEqual(['warning:Clip revision video model configuration is empty. Check the online dropdown configuration.']);
  });
});
