import { describe, expect, it } from 'vitest';
import { utf8ToBase64 } from './base64';
import { formatLocalTimestamp, parseLocalTimestamp } from './localTimestamp';
import { md5Hex } from './md5';
import { thrownText } from './thrownText';
import { withoutUndefined } from './withoutUndefined';

describe('utf8ToBase64', () => {
  it.each([
    ['empty', ''],
    ['ASCII', 'hello'],
    ['Chinese', '镜头缓缓推进，人物回头'],
    ['astral characters and line breaks', '🎬 scene\r\n第二行'],
    ['longer than one chunk', '剧'.repeat(40_000)],
  ])('%s decodes back to the same UTF-8', (_name, text) => {
    expect(utf8ToBase64(text)).toBe(Buffer.from(text, 'utf8').toString('base64'));
  });
});

describe('withoutUndefined', () => {
  it('drops undefined keys and keeps null, zero, false and empty text', () => {
    expect(withoutUndefined({ a: undefined, b: null, c: 0, d: false, e: '', f: { g: undefined } })).toEqual({
      b: null,
      c: 0,
      d: false,
      e: '',
      f: { g: undefined },
    });
    expect(Object.keys(withoutUndefined({ a: undefined, b: 1 }))).toEqual(['b']);
  });
});

describe('local timestamps', () => {
  it('formats local time with two-digit fields and reads it back', () => {
    const date = new Date(2024, 0, 5, 7, 3, 9);
    expect(formatLocalTimestamp(date)).toBe('2024-01-05 07:03:09');
    expect(parseLocalTimestamp('2024-01-05 07:03:09')?.getTime()).toBe(date.getTime());
  });

  it.each([
    ['ISO form', '2024-01-05T07:03:09'],
    ['surrounding blanks', ' 2024-01-05 07:03:09'],
    ['one-digit fields', '2024-1-5 7:03:09'],
    ['no such day', '2024-02-30 10:00:00'],
    ['hour 24', '2024-01-05 24:00:00'],
    ['empty', ''],
    ['not a text', 1704438189000],
  ])('refuses %s', (_name, text) => {
    expect(parseLocalTimestamp(text)).toBeNull();
  });
});

describe('md5Hex', () => {
  it.each([
    ['', 'd41d8cd98f00b204e9800998ecf8427e'],
    ['abc', '900150983cd24fb0d6963f7d28e17f72'],
    ['The quick brown fox jumps over the lazy dog', '9e107d9d372bb6826bd81d3542a419d6'],
  ])('digest of %j', (text, digest) => {
    expect(md5Hex(new TextEncoder().encode(text))).toBe(digest);
  });

  it('digests only the view of a larger buffer', () => {
    const whole = new TextEncoder().encode('xxabcxx');
    expect(md5Hex(whole.subarray(2, 5))).toBe('900150983cd24fb0d6963f7d28e17f72');
    expect(md5Hex(new TextEncoder().encode('abc').buffer)).toBe('900150983cd24fb0d6963f7d28e17f72');
  });
});

describe('thrownText', () => {
  it.each([
    ['an error', new Error('上传失败'), '上传失败'],
    ['an error with a blank message', new Error('  '), '未知错误'],
    ['a text', '网络错误', '网络错误'],
    ['a blank text', ' ', '未知错误'],
    ['a record with a message', { message: 'm' }, '未知错误'],
    ['null', null, '未知错误'],
    ['undefined', undefined, '未知错误'],
  ])('%s', (_name, value, expected) => {
    expect(thrownText(value)).toBe(expected);
  });
});
