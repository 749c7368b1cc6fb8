import { describe, expect, it } from 'vitest';
import { clockText, parseCustomAmount, readFuelPackOrder, readPayStatus, readPriceAmounts } from './fuelPack';

describe('fuel pack amounts', () => {
  it.each([
    ['19', null],
    ['20.5', null],
    ['20', 20],
    ['1,000', 1000],
    [' 12,345 ', 12345],
    ['1,0,00', null],
    ['10,00', null],
    ['-50', null],
    ['', null],
    ['abc', null],
  ])('custom %j → %j', (text, amount) => {
    expect(parseCustomAmount(text)).toBe(amount);
  });

  it.each([
    [{ amounts: [30, '1,000', 0, -5, 'x'] }, [30, 1000]],
    ['{"amounts":[50,100]}', [50, 100]],
    [{ amounts: [] }, [500, 2000, 10000]],
    ['not json', [500, 2000, 10000]],
    [null, [500, 2000, 10000]],
  ])('config %j → %j', (value, amounts) => {
    expect(readPriceAmounts(value)).toEqual(amounts);
  });
});

describe('fuel pack orders', () => {
  it('reads an order, taking the amount in fen from the reply or the yuan amount', () => {
    expect(readFuelPackOrder({ orderNo: 'F1', qrSvg: '<svg/>', amount: 1999 }, 20, 3)).toEqual({
      orderNo: 'F1',
      qrSvg: '<svg/>',
      amountFen: 1999,
      requestId: 3,
    });
    expect(readFuelPackOrder({ orderNo: 88, qrSvg: '<svg/>' }, 20.5, 1)?.amountFen).toBe(2050);
    expect(readFuelPackOrder({ orderNo: 'F1' }, 20, 1)).toBeNull();
    expect(readFuelPackOrder({ qrSvg: '<svg/>' }, 20, 1)).toBeNull();
  });

  it.each([
    [{ status: '10' }, 'paid'],
    [{ status: 10 }, 'paid'],
    [{ status: '30' }, 'closed'],
    [{ status: '20' }, 'pending'],
    [null, 'pending'],
  ] as const)('status %j is %s', (reply, status) => {
    expect(readPayStatus(reply)).toBe(status);
  });

  it.each([
    [180, '03:00'],
    [59, '00:59'],
    [0, '00:00'],
  ])('%i s reads %s', (seconds, text) => {
    expect(clockText(seconds)).toBe(text);
  });
});
