import { describe, expect, it } from 'vitest';
import './language';
import { parseStoryboardReply } from './replies';

// Model replies of the storyboard flows: the JSON they hold, and the flows' own words (in the
// interface language) for one that holds none — never the JSON parser's message.

describe('reading a storyboard reply', () => {
  it.each([
    ['bare JSON', '{"chapters": []}', { chapters: [] }],
    ['a fenced block', '说明\n```JSON\n{"a": 1}\n```\n结束', { a: 1 }],
    ['prose around an object', '好的：{"a": {"b": 2}} 完成', { a: { b: 2 } }],
  ])('takes %s', (_label, reply, value) => {
    expect(parseStoryboardReply(reply)).toEqual(value);
  });

  it.each([
    ['an empty reply', '  ', 'zh', 'AI 未返回有效内容'],
    ['no JSON at all', '抱歉，我无法完成', 'zh', 'AI 返回内容不是有效 JSON'],
    ['a span that does not parse', '前言 {"chapters": [ } 后记', 'zh', 'AI 返回内容不是有效 JSON'],
    ['a fenced block that does not parse', '```json\n{"a": }\n```', 'zh', 'AI 返回内容不是有效 JSON'],
    ['not a text', undefined, 'zh', 'AI 未返回有效内容'],
    ['an empty reply, in English', '', 'en', 'AI returned no valid content'],
    ['a span that does not parse, in English', 'x {"a": } y', 'en', 'AI returned invalid JSON'],
  ] as const)('fails on %s', (_label, reply, language, message) => {
    expect(() => parseStoryboardReply(reply, language)).toThrow(new Error(message));
  });
});
