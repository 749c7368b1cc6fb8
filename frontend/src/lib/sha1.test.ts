import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { sha1Hex, sha1HexSync } from './sha1';

describe('SHA-1 of a text', () => {
  // Empty, one block, the padding edge (55/56 bytes), several blocks, multi-byte characters.
  const texts = ['', 'abc', 'a'.repeat(55), 'a'.repeat(56), 'x'.repeat(200), '钥匙\n' + 'b'.repeat(170), '😀 EP01_SC01'];
  it.each(texts.map((text) => [text.length, text]))('of %i characters matches an independent digest, both ways', async (_n, text) => {
    const expected = createHash('sha1').update(text, 'utf8').digest('hex');
    expect(sha1HexSync(text)).toBe(expected);
    expect(await sha1Hex(text)).toBe(expected);
  });
});
