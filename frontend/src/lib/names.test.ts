import { describe, expect, it } from 'vitest';
import { candidateStems, cleanName, fileSafeName, isSameName, nameIdentityKey, nameToken, trimName, underscoreName } from './names';

describe('name forms', () => {
  it.each([
    // [input, clean, identity, file-safe, underscore, token]
    ['  林月  ', '林月', '林月', '林月', '林月', '林月'],
    ['林\u200B月\u200D', '林月', '林月', '林\u200B月\u200D', '林\u200B月\u200D', '林_月'],
    ['Lin\u3000 Yue', 'Lin Yue', 'lin yue', 'Lin\u3000 Yue', 'Lin_Yue', 'Lin_Yue'],
    ['a::b', 'a::b', 'a::b', 'a_b', 'a_b', 'a_b'],
    ['..hidden.', '..hidden.', '..hidden.', 'hidden', '..hidden.', 'hidden'],
    ['../x', '../x', '../x', '_x', '.._x', 'x'],
    ['a/b\\c', 'a/b\\c', 'a/b\\c', 'a_b_c', 'a_b_c', 'a_b_c'],
    ['', '', '', 'asset', 'unnamed', 'NA'],
    ['...', '...', '...', 'asset', '...', 'NA'],
  ])('%j', (input, clean, identity, safe, underscore, token) => {
    expect(cleanName(input)).toBe(clean);
    expect(nameIdentityKey(input)).toBe(identity);
    expect(fileSafeName(input)).toBe(safe);
    expect(underscoreName(input)).toBe(underscore);
    expect(nameToken(input)).toBe(token);
  });

  it('absent and non-text values read as text or nothing', () => {
    expect(trimName(undefined)).toBe('');
    expect(trimName(null)).toBe('');
    expect(trimName(12)).toBe('12');
    expect(trimName({ name: 'x' })).toBe('');
  });

  it('identity ignores case, zero-width marks and spacing; empty names are never the same', () => {
    expect(isSameName(' Lin\u200B  Yue ', 'lin yue')).toBe(true);
    expect(isSameName('', '')).toBe(false);
    expect(isSameName('\u200B', ' ')).toBe(false);
    expect(isSameName('林月', '林日')).toBe(false);
  });

  it('candidate stems are the name, then its file-safe form, without duplicates', () => {
    expect(candidateStems('a:b')).toEqual(['a:b', 'a_b']);
    expect(candidateStems('林月')).toEqual(['林月']);
    expect(candidateStems('')).toEqual(['asset']);
  });
});
