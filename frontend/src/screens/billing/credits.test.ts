import { describe, expect, it } from 'vitest';
import { formatCredits, isLowCredits, parseCreditNumber, readBalanceSummary } from './credits';

describe('parseCreditNumber', () => {
  it.each([
    [1234, 1234],
    [0, 0],
    [-12.5, -12.5],
    [' 1,234.5 ', 1234.5],
    ['1,234,567', 1234567],
    ['88', 88],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    ['', null],
    ['  ', null],
    [',', null],
    ['--', null],
    ['12abc', null],
    ['Infinity', null],
    [null, null],
    [undefined, null],
    [true, null],
    [{ balance: 1 }, null],
  ])('%j → %j', (value, expected) => {
    expect(parseCreditNumber(value)).toBe(expected);
  });
});

describe('readBalanceSummary', () => {
  it.each([
    ['a bare number', 4200, { credits: 4200, parentUsername: null, parentCredits: null }],
    ['a numeric text', '12,000', { credits: 12000, parentUsername: null, parentCredits: null }],
    ['a non-numeric balance', { balance: '--' }, { credits: null, parentUsername: null, parentCredits: null }],
    [
      'the first numeric key wins, skipping non-numbers',
      { totalAvailableCredits: 'n/a', credits: '', credit: '7,000', balance: 1 },
      { credits: 7000, parentUsername: null, parentCredits: null },
    ],
    [
      'total available credits before the others',
      { balance: 1, credits: 2, totalAvailableCredits: 3 },
      { credits: 3, parentUsername: null, parentCredits: null },
    ],
    [
      'a sub-account: first non-blank parent name, trimmed, and first numeric parent balance',
      {
        credits: 10,
        parentUsername: '  ',
        parentUserName: null,
        parentName: ' boss ',
        parentAccount: 'other',
        parentTotalAvailableCredits: 'x',
        parentTotalBalance: '9,999.5',
        parentBalance: 1,
      },
      { credits: 10, parentUsername: 'boss', parentCredits: 9999.5 },
    ],
    [
      'the snake-case parent account and the last parent balance key',
      { parent_account: 'team', parentCredit: 3 },
      { credits: null, parentUsername: 'team', parentCredits: 3 },
    ],
    ['nothing at all', null, { credits: null, parentUsername: null, parentCredits: null }],
    ['an array', [1, 2], { credits: null, parentUsername: null, parentCredits: null }],
  ])('%s', (_name, record, expected) => {
    expect(readBalanceSummary(record)).toEqual(expected);
  });
});

describe('display and low balance', () => {
  it.each([
    [12345.678, '12,345.68'],
    [1234, '1,234'],
    [0, '0'],
    [0.005, '0.01'],
    [-1500.5, '-1,500.5'],
    [1234567.1, '1,234,567.1'],
    [null, '--'],
    [undefined, '--'],
  ])('%j displays as %s', (value, text) => {
    expect(formatCredits(value)).toBe(text);
  });

  it('a record without a numeric balance displays as "--"', () => {
    expect(formatCredits(readBalanceSummary({ balance: '--' }).credits)).toBe('--');
  });

  it.each([
    [5000, true],
    [0, true],
    [-3, true],
    [5000.01, false],
    [12000, false],
    [null, false],
    [undefined, false],
  ])('%j is low: %s', (value, low) => {
    expect(isLowCredits(value)).toBe(low);
  });
});
