import { describe, expect, it } from 'vitest';
import { AI_EMPTY_REPLY, AI_INVALID_JSON, extractAiList, parseAiJson } from './aiJson';

describe('parseAiJson', () => {
  it.each([
    ['a fenced json block in prose', '好的，结果如下：\n```json\n{"a": 1}\n```\n希望有帮助', { a: 1 }],
    ['a fence with an upper-case tag', '```JSON\n[1, 2]\n```', [1, 2]],
    ['a fence without a tag', '```\n{"a": "b"}\n```', { a: 'b' }],
    ['plain JSON', '  {"a": [1]}  ', { a: [1] }],
    ['a bare object inside prose', '以下是结果 {"name": "林月", "x": {"y": 2}} 完毕', { name: '林月', x: { y: 2 } }],
    ['an array span inside prose', '编号：["EP01_SC01", "EP01_SC02"] 完毕', ['EP01_SC01', 'EP01_SC02']],
    // The brace span is tried before the bracket span.
    ['objects in an array in prose give the brace span', '结果：[{"name": "a"}] 完毕', { name: 'a' }],
  ])('%s', (_name, reply, expected) => {
    expect(parseAiJson(reply)).toEqual(expected);
  });

  it.each([
    ['prose only', '我无法完成这个请求。', AI_INVALID_JSON],
    ['an empty reply', '   ', AI_EMPTY_REPLY],
    ['no text at all', undefined, AI_EMPTY_REPLY],
  ])('%s fails with its text', (_name, reply, message) => {
    expect(() => parseAiJson(reply)).toThrow(message);
  });

  it('a brace span that does not parse fails with the parser error, not the generic text', () => {
    let message = '';
    try {
      parseAiJson('前言 {"a": } 后记');
    } catch (error) {
      message = (error as Error).message;
    }
    expect(message).not.toBe(AI_INVALID_JSON);
    expect(message).not.toBe('');
  });
});

describe('extractAiList', () => {
  it.each([
    ['the list under its key', { characters: [{ name: 'a' }, null, 3, [1]] }, [{ name: 'a' }]],
    ['a bare array', [{ name: 'a' }, 'x'], [{ name: 'a' }]],
    ['nested data/result', { data: { result: { characters: [{ name: 'b' }] } } }, [{ name: 'b' }]],
    ['a nested text is parsed in turn', { output: '```json\n{"characters":[{"name":"c"}]}\n```' }, [{ name: 'c' }]],
    ['an empty list stops the search', { characters: [], data: { characters: [{ name: 'x' }] } }, []],
    ['nothing recognisable', { other: 1 }, []],
    ['a nested plain text holds no list', { data: 'success', result: { characters: [{ name: 'e' }] } }, [{ name: 'e' }]],
  ])('%s', (_name, reply, expected) => {
    expect(extractAiList(reply, 'characters')).toEqual(expected);
  });

  it('parses a text reply first', () => {
    expect(extractAiList('```json\n{"data": [{"name": "d"}]}\n```', 'characters')).toEqual([{ name: 'd' }]);
    expect(() => extractAiList('没有结果', 'characters')).toThrow(AI_INVALID_JSON);
    // A cut-off answer nested in the reply is not "none".
    expect(() => extractAiList({ output: '{"characters": [{"name": "c"}' }, 'characters')).toThrow();
  });
});
