import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';

describe('errorText', () => {
  it.each([
    ['undefined', undefined, ''],
    ['null', null, ''],
    ['empty text', '', ''],
    ['a native error text', '项目不存在', '项目不存在'],
    ['a blank text stays itself', '  ', '  '],
    ['a number', 42, ''],
    ['false', false, ''],
    ['an Error', new Error('boom'), 'boom'],
    ['an Error with a blank message and a detail', Object.assign(new Error(' '), { detail: 'd' }), ''],
    ['an Error with an empty message and a payload', Object.assign(new Error(''), { payload: 'p' }), 'p'],
    ['a record with message', { message: 'm', error: 'e' }, 'm'],
    ['a record with error', { error: 'e', detail: 'd' }, 'e'],
    ['a record with detail', { detail: 'd' }, 'd'],
    ['a null message falls through', { message: null, detail: 'd' }, 'd'],
    ['a present blank message does not fall through', { message: ' ', detail: 'd' }, ''],
    ['a non-text message does not fall through', { message: 3, detail: 'd' }, ''],
    ['a text payload', { payload: 'p' }, 'p'],
    ['a payload holding only detail', { payload: { detail: 'x' } }, 'x'],
    ['a payload with message and error', { payload: { message: 'pm', error: 'pe' } }, 'pm'],
    ['a blank text payload', { payload: '  ' }, ''],
    ['an empty record', {}, ''],
    ['a list', ['a'], ''],
  ])('%s', (_name, value, expected) => {
    expect(errorText(value)).toBe(expected);
  });
});
