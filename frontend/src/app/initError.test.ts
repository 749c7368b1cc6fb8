import { describe, expect, it } from 'vitest';
import { readInitError } from './initError';

describe('start-up error record', () => {
  it.each([
    ['none', null, null],
    ['a record', { path: '/h/.quorvel/config.json', error: 'bad json' }, { path: '/h/.quorvel/config.json', error: 'bad json' }],
    ['a record with more keys', { path: 'p', error: 'e', code: 3 }, { path: 'p', error: 'e' }],
  ])('%s', (_name, answer, expected) => {
    expect(readInitError(answer)).toEqual(expected);
  });

  it.each([
    ['a missing error', { path: 'p' }],
    ['a number for the path', { path: 1, error: 'e' }],
    ['a text', 'broken'],
    ['nothing', undefined],
  ])('%s is refused', (_name, answer) => {
    expect(() => readInitError(answer)).toThrow(/get_init_error/);
  });
});
