import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { canonicalJson } from './canonicalJson';
import { sha1Hex } from './sha1';

describe('canonical JSON', () => {
  it.each([
    ['keys sorted at every depth', { b: 1, a: { d: [2, { z: 0, y: 1 }], c: 'x' } }, '{"a":{"c":"x","d":[2,{"y":1,"z":0}]},"b":1}'],
    // Code-unit order: upper case before lower case, "10" before "2", and a surrogate pair (U+D83D…)
    // before U+FF5E, where code-point order would put it after.
    ['keys in code-unit order', { b: 0, B: 0, '2': 0, '10': 0, '～': 0, '😀': 0 }, '{"10":0,"2":0,"B":0,"b":0,"😀":0,"～":0}'],
    ['undefined members left out, null in lists', { a: undefined, b: [undefined, NaN] }, '{"b":[null,null]}'],
    ['texts escaped as JSON, non-ASCII kept', { 理由: 'a"b\n同' }, '{"理由":"a\\"b\\n同"}'],
    ['scalars', 2.5, '2.5'],
  ])('%s', (_, value, expected) => {
    expect(canonicalJson(value)).toBe(expected);
  });

  it('does not depend on the order keys were written in', () => {
    expect(canonicalJson({ '2': { reason: 'r', group: ['A'] }, '1': { group: ['B'] } })).toBe(
      canonicalJson({ '1': { group: ['B'] }, '2': { group: ['A'], reason: 'r' } }),
    );
  });
});

describe('SHA-1', () => {
  it.each(['', 'abc', '{"1":{"group":["EP01_SC01"],"reason":"同一场景"}}', '😀'.repeat(40)])(
    'agrees with node:crypto for %j',
    async (text) => {
      expect(await sha1Hex(text)).toBe(createHash('sha1').update(text, 'utf8').digest('hex'));
    },
  );

  it('gives the known digest of "abc"', async () => {
    expect(await sha1Hex('abc')).toBe('a9993e364706816aba3e25717850c26c9cd0d89d');
  });
});
