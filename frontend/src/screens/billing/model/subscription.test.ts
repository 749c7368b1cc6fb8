import { describe, expect, it } from 'vitest';
import {
  billingCycles,
  isSubscriptionActive,
  planAction,
  readCurrentSubscription,
  readPrivileges,
  readProducts,
  type CurrentSubscription,
} from './subscription';
import { checkoutUrl, handoffToken } from './checkout';
import { svgImageUrl } from './qr';

const NOW = Date.parse('2025-06-01T00:00:00Z');
const products = readProducts([
  { productCode: 'pro-12', periodUnit: 'MONTH', periodValue: 12, tierRank: 2, tierName: 'Pro' },
  { productCode: 'max-1', periodUnit: 'MONTH', periodValue: 1, tierRank: 3, tierName: 'Max' },
  { productCode: 'pro-1', periodUnit: 'MONTH', periodValue: '1', tierRank: 2, tierName: 'Pro' },
  { productCode: 'basic-1', periodUnit: 'MONTH', periodValue: 1, tierRank: 1 },
  { productCode: 'day-pass', periodUnit: 'DAY', periodValue: 1, tierRank: 1 },
]);
const active = (fields: Partial<CurrentSubscription> = {}): CurrentSubscription => ({
  status: 'ACTIVE',
  periodEnd: '2025-07-01 00:00:00',
  currentProductCode: 'pro-1',
  tierRank: 2,
  tierName: 'Pro',
  subscriptionAvailableCredits: 100,
  ...fields,
});

describe('products', () => {
  it('keeps monthly-cycle products, by cycle then tier', () => {
    expect(products.map((p) => p.productCode)).toEqual(['basic-1', 'pro-1', 'max-1', 'pro-12']);
    expect(billingCycles(products)).toEqual([1, 12]);
    expect(products[0].currency).toBe('CNY');
  });

  it('reads privileges, treating unreadable text as empty', () => {
    expect(readPrivileges('{"highlights":["4K"],"limits":[{"label":"并发","value":3}]}')).toEqual({
      highlights: ['4K'],
      limits: [{ label: '并发', value: '3' }],
    });
    expect(readPrivileges('{oops')).toEqual({ highlights: [], limits: [] });
  });
});

describe('current subscription', () => {
  it.each([
    ['no end date', active({ periodEnd: '' }), true],
    ['an unreadable end date', active({ periodEnd: 'someday' }), true],
    ['an end in the past', active({ periodEnd: '2025-05-01 00:00:00' }), false],
    ['an end ahead', active(), true],
    ['not ACTIVE', active({ status: 'EXPIRED' }), false],
    ['none', null, false],
  ])('%s', (_name, current, expected) => {
    expect(isSubscriptionActive(current, NOW)).toBe(expected);
  });

  it('reads the record, also under `subscription`', () => {
    expect(readCurrentSubscription({ subscription: { status: 'active', subscriptionAvailableCredits: '1,200' } })).toMatchObject({
      status: 'ACTIVE',
      subscriptionAvailableCredits: 1200,
    });
  });
});

describe('plan button', () => {
  const byCode = (code: string) => products.find((p) => p.productCode === code)!;
  it.each([
    ['the active product', 'pro-1', active(), 'current'],
    ['a lower tier', 'basic-1', active(), 'downgrade'],
    ['same tier, other cycle', 'pro-12', active(), 'renew'],
    ['a higher tier', 'max-1', active(), 'upgrade'],
    ['no subscription', 'pro-1', null, 'subscribe'],
    ['an expired one', 'pro-1', active({ periodEnd: '2024-01-01' }), 'subscribe'],
    ['rank taken from the product list', 'max-1', active({ tierRank: null }), 'upgrade'],
  ])('%s', (_name, code, current, action) => {
    expect(planAction(byCode(code), current, products, NOW)).toBe(action);
  });
});

describe('web checkout and QR pictures', () => {
  it.each([
    [{ token: ' abc ' }, 'abc'],
    ['tok', 'tok'],
    [{ token: '' }, null],
    [null, null],
    [{ url: 'x' }, null],
  ])('hand-off token of %j', (reply, token) => {
    expect(handoffToken(reply)).toBe(token);
  });

  it('builds the billing page on the site origin, the token encoded', () => {
    expect(checkoutUrl('https://quorvel.example/signup?x=1', 'a b&c')).toBe('https://quorvel.example/billing/recharge?handoff=a%20b%26c');
    expect(checkoutUrl('https://quorvel.example', null)).toBe('https://quorvel.example/billing/recharge');
  });

  it('turns SVG text into a data address, never markup', () => {
    const url = svgImageUrl('<svg onload="x()"><script>1</script></svg>');
    expect(url.startsWith('data:image/svg+xml;charset=utf-8,')).toBe(true);
    expect(url).not.toContain('<');
  });
});
