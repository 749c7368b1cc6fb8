import { describe, expect, it } from 'vitest';
import { formatCredits } from '../credits';
import { formatLedgerTime, hasNextPage, readLedgerPage, readLedgerRow, signedAmount, totalPages } from './ledger';

describe('ledger rows', () => {
  it.each([
    [
      'aliases: the first present key wins, numbers with commas',
      {
        transactionId: 'T-1',
        transaction_no: 'N-1',
        changeType: 'consume',
        remark: '生成视频',
        changeAmount: '1,234',
        surplusCredits: '8,766.5',
        gmtCreate: '2025-03-01 10:00',
        statusCode: 1,
      },
      {
        id: 'T-1',
        transactionNo: 'N-1',
        type: '消费',
        description: '生成视频',
        amount: 1234,
        balance: 8766.5,
        createdAt: '2025-03-01 10:00:00',
        status: '成功',
        direction: 'debit',
      },
    ],
    [
      'a Chinese type name, recharge fallback description, credit by type',
      { id: 7, bizType: '充值', num: 500, status: 'success' },
      { id: '7', transactionNo: '-', type: '充值', description: '充值', amount: 500, status: '成功', direction: 'credit' },
    ],
    [
      'unknown type: raw text; direction by the sign; an unknown status code reads as a word',
      { type: 'GIFT', amount: -3, status: 'ON_HOLD' },
      { id: 'row-4', type: 'GIFT', description: '-', direction: 'debit', status: '其他状态' },
    ],
    [
      'an adjustment with a positive amount is a credit',
      { type: 'ADJUST', credits: 10 },
      { type: '调整', direction: 'credit', status: '-' },
    ],
    [
      'refund is a credit even with a negative amount; statusName when the status is unknown',
      { type: 'REFUND', amount: -20, status: 9, statusName: '处理中' },
      { direction: 'credit', status: '处理中' },
    ],
    [
      'only a status name, from the table',
      { statusName: 'CANCELED' },
      { status: '已取消', type: '-', amount: null, balance: null, transactionNo: '-' },
    ],
  ])('%s', (_name, record, expected) => {
    expect(readLedgerRow(record, 4, 'zh')).toMatchObject(expected);
  });

  it.each([
    ['a plain time keeps its digits', '2026-11-30 01:34:00', '2026-11-30 01:34:00'],
    ['a plain time without seconds, written with a T', '2026-11-30T01:34', '2026-11-30 01:34:00'],
    ['an ISO time with its zone, in the local zone', '2026-11-30T06:47:00+08:00', '2026-11-30 06:47:00'],
    ['UTC, in the local zone', '2026-11-29T22:47:00.123Z', '2026-11-30 06:47:00'],
    ['a Unix time in milliseconds', '1796078820000', '2026-12-01 06:47:00'],
    ['a Unix time in seconds', '1796078820', '2026-12-01 06:47:00'],
    ['anything else as it came', '昨天', '昨天'],
  ])('times in one format: %s', (_name, raw, shown) => {
    expect(formatLedgerTime(raw, 'Asia/Shanghai')).toBe(shown);
  });

  it('unknown statuses in English: codes as words, names and free text as they are', () => {
    expect(readLedgerRow({ status: 'ON_HOLD' }, 0, 'en').status).toBe('On hold');
    expect(readLedgerRow({ status: '7' }, 0, 'en').status).toBe('Other status');
    expect(readLedgerRow({ status: 'ON_HOLD', statusName: 'Held' }, 0, 'en').status).toBe('Held');
    expect(readLedgerRow({ status: 'Waiting for bank' }, 0, 'en').status).toBe('Waiting for bank');
  });

  it('labels in English and the signed amount', () => {
    const row = readLedgerRow({ type: ' unfreeze ', amount: '1,234.567', status: '0' }, 0, 'en');
    expect(row).toMatchObject({ type: 'Unfreeze', status: 'Pending', direction: 'credit' });
    expect(signedAmount(row, formatCredits)).toBe('+1,234.57');
    expect(signedAmount(readLedgerRow({ type: 'FREEZE', amount: 50 }, 0, 'en'), formatCredits)).toBe('-50');
    expect(signedAmount(readLedgerRow({}, 0, 'en'), formatCredits)).toBe('--');
  });
});

describe('ledger pages', () => {
  it.each([
    ['a bare list', [{ id: 1 }], 1, { total: null, pages: null }],
    ['records and totals at the top', { records: [{ id: 1 }, { id: 2 }], total: '45', pages: 2 }, 2, { total: 45, pages: 2 }],
    [
      'rows and totals under page',
      { page: { rows: [{ id: 1 }], totalCount: 31, current: 2, size: 30 } },
      1,
      { total: 31, pageNum: 2, pageSize: 30 },
    ],
    ['a list nested in data', { data: { list: [{ id: 1 }], count: 1, totalPages: 1 } }, 1, { total: 1, pages: 1 }],
    ['nothing usable', 'oops', 0, { total: null }],
  ])('%s', (_name, reply, count, totals) => {
    const page = readLedgerPage(reply, 'zh');
    expect(page.rows).toHaveLength(count);
    expect(page).toMatchObject(totals);
  });

  it.each([
    [
      'pages given',
      { pages: 3, total: null, rows: 30 },
      3,
      [
        [2, true],
        [3, false],
      ],
    ],
    [
      'pages from the total',
      { pages: 0, total: 61, rows: 30 },
      3,
      [
        [3, false],
        [2, true],
      ],
    ],
    ['unknown total, a full page', { pages: null, total: null, rows: 30 }, null, [[5, true]]],
    ['unknown total, a short page', { pages: null, total: 0, rows: 29 }, null, [[1, false]]],
  ] as const)('%s', (_name, shape, count, nexts) => {
    const page = { pages: shape.pages, total: shape.total, rows: Array.from({ length: shape.rows }, (_, i) => readLedgerRow({}, i, 'zh')) };
    expect(totalPages(page)).toBe(count);
    for (const [current, next] of nexts) expect(hasNextPage(current, page)).toBe(next);
  });
});
