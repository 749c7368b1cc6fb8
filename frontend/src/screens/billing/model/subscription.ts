import { parseCreditNumber } from '../credits';

// Memberships: monthly-cycle products, the member's current subscription and the orders that
// buy one. Readers are total; unknown shapes give empty values.

type Fields = Record<string, unknown>;
const isRecord = (value: unknown): value is Fields => value !== null && typeof value === 'object' && !Array.isArray(value);
const text = (value: unknown): string => (value === undefined || value === null || typeof value === 'object' ? '' : String(value).trim());

export interface PrivilegeLimit {
  label: string;
  value: string;
}

export interface SubscriptionProduct {
  productCode: string;
  periodUnit: string;
  periodValue: number;
  tierCode: string;
  tierRank: number;
  tierName: string;
  description: string;
  priceAmount: number | null;
  originalPriceAmount: number | null;
  currency: string;
  discountText: string;
  badgeText: string;
  bonusCredits: number;
  highlights: string[];
  limits: PrivilegeLimit[];
}

export interface CurrentSubscription {
  status: string;
  periodEnd: string;
  currentProductCode: string;
  tierRank: number | null;
  tierName: string;
  subscriptionAvailableCredits: number | null;
}

export interface SubscriptionOrder {
  subscriptionOrderNo: string;
  status: string;
  priceAmount: number | null;
  currency: string;
  purchaseType: string;
  periodStatus: string;
  periodStart: string;
  paidTime: string;
  fulfilledTime: string;
  tierName: string;
}

// A list straight, or under one of the usual page keys.
export function listOf(reply: unknown): unknown[] {
  if (Array.isArray(reply)) return reply;
  if (!isRecord(reply)) return [];
  for (const key of ['records', 'rows', 'list', 'items', 'data', 'products']) {
    if (Array.isArray(reply[key])) return reply[key] as unknown[];
  }
  return [];
}

export function readPrivileges(json: unknown): { highlights: string[]; limits: PrivilegeLimit[] } {
  let value: unknown = json;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- display only: privileges that are not JSON show none
      value = null;
    }
  }
  if (!isRecord(value)) return { highlights: [], limits: [] };
  const highlights = Array.isArray(value.highlights) ? value.highlights.map(text).filter(Boolean) : [];
  const limits = Array.isArray(value.limits)
    ? value.limits
        .filter(isRecord)
        .map((limit) => ({ label: text(limit.label), value: text(limit.value) }))
        .filter((limit) => limit.label || limit.value)
    : [];
  return { highlights, limits };
}

export function readProduct(value: unknown): SubscriptionProduct {
  const record = isRecord(value) ? value : {};
  return {
    productCode: text(record.productCode),
    periodUnit: text(record.periodUnit).toUpperCase(),
    periodValue: parseCreditNumber(record.periodValue) ?? 0,
    tierCode: text(record.tierCode),
    tierRank: parseCreditNumber(record.tierRank) ?? 0,
    tierName: text(record.tierName),
    description: text(record.description),
    priceAmount: parseCreditNumber(record.priceAmount),
    originalPriceAmount: parseCreditNumber(record.originalPriceAmount),
    currency: text(record.currency) || 'CNY',
    discountText: text(record.discountText),
    badgeText: text(record.badgeText),
    bonusCredits: parseCreditNumber(record.bonusCredits) ?? 0,
    ...readPrivileges(record.privilegesJson),
  };
}

// The products on offer: monthly-cycle ones only, by cycle length, then tier.
export function readProducts(reply: unknown): SubscriptionProduct[] {
  return listOf(reply)
    .map(readProduct)
    .filter((product) => product.periodUnit === 'MONTH' && product.productCode !== '')
    .sort((a, b) => a.periodValue - b.periodValue || a.tierRank - b.tierRank);
}

export function billingCycles(products: SubscriptionProduct[]): number[] {
  return [...new Set(products.map((product) => product.periodValue))];
}

// Longer cycles carry more bonus credits.
export const CYCLE_BONUS_PERCENT: Record<number, number> = { 3: 40, 12: 80 };

export function readCurrentSubscription(reply: unknown): CurrentSubscription | null {
  const record = isRecord(reply) && isRecord(reply.subscription) ? reply.subscription : reply;
  if (!isRecord(record)) return null;
  return {
    status: text(record.status).toUpperCase(),
    periodEnd: text(record.periodEnd),
    currentProductCode: text(record.currentProductCode),
    tierRank: parseCreditNumber(record.tierRank),
    tierName: text(record.tierName),
    subscriptionAvailableCredits: parseCreditNumber(record.subscriptionAvailableCredits),
  };
}

// Active: status ACTIVE and an end that is absent, unreadable or still ahead.
export function isSubscriptionActive(current: CurrentSubscription | null, now = Date.now()): boolean {
  if (!current || current.status !== 'ACTIVE') return false;
  if (current.periodEnd === '') return true;
  const end = Date.parse(current.periodEnd.replace(' ', 'T'));
  return Number.isNaN(end) || end > now;
}

export type PlanAction = 'current' | 'downgrade' | 'renew' | 'upgrade' | 'subscribe';

// What a product's button offers against the member's current subscription.
export function planAction(
  product: SubscriptionProduct,
  current: CurrentSubscription | null,
  products: SubscriptionProduct[] = [],
  now = Date.now(),
): PlanAction {
  if (!current || !isSubscriptionActive(current, now)) return 'subscribe';
  if (current.currentProductCode !== '' && current.currentProductCode === product.productCode) return 'current';
  const currentRank = current.tierRank ?? products.find((entry) => entry.productCode === current.currentProductCode)?.tierRank ?? null;
  if (currentRank === null) return 'subscribe';
  if (product.tierRank < currentRank) return 'downgrade';
  if (product.tierRank === currentRank) return 'renew';
  return 'upgrade';
}

export function readOrder(value: unknown): SubscriptionOrder | null {
  const record = isRecord(value) && isRecord(value.order) ? value.order : value;
  if (!isRecord(record)) return null;
  const orderNo = text(record.subscriptionOrderNo) || text(record.orderNo);
  if (!orderNo) return null;
  return {
    subscriptionOrderNo: orderNo,
    status: text(record.status).toUpperCase(),
    priceAmount: parseCreditNumber(record.priceAmount),
    currency: text(record.currency) || 'CNY',
    purchaseType: text(record.purchaseType).toUpperCase(),
    periodStatus: text(record.periodStatus).toUpperCase(),
    periodStart: text(record.periodStart),
    paidTime: text(record.paidTime),
    fulfilledTime: text(record.fulfilledTime),
    tierName: text(record.tierName),
  };
}

// A created order and its QR code.
export function readCreatedOrder(reply: unknown): { order: SubscriptionOrder; qrSvg: string } | null {
  if (!isRecord(reply)) return null;
  const order = readOrder(reply.order ?? reply);
  return order ? { order, qrSvg: typeof reply.qrSvg === 'string' ? reply.qrSvg : '' } : null;
}

export function readOrderPage(reply: unknown): { records: SubscriptionOrder[]; pages: number } {
  const records = listOf(reply)
    .map(readOrder)
    .filter((order): order is SubscriptionOrder => order !== null);
  const pages = isRecord(reply) ? (parseCreditNumber(reply.pages) ?? 0) : 0;
  return { records, pages: Math.max(1, pages) };
}

export const ORDER_STATUS_KEYS = ['WAIT_PAY', 'PAID', 'FULFILLED', 'CLOSED'] as const;

// A price in the product's currency with up to two decimals.
export function formatPrice(amount: number | null, currency: string, locale: string): string {
  if (amount === null) return '--';
  try {
    return new Intl.NumberFormat(locale, {
      style: 'currency',
      currency: currency || 'CNY',
      minimumFractionDigits: 0,
      maximumFractionDigits: 2,
    }).format(amount);
  } catch {
    return `${new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format(amount)} ${currency}`;
  }
}

// Cloud times ("2025-03-01 10:00:00" or ISO) as a medium date, optionally with a short time;
// an unreadable time is shown as written.
export function formatDate(value: string, locale: string, withTime = false): string {
  if (!value) return '';
  const date = new Date(value.includes('T') ? value : value.replace(' ', 'T'));
  if (Number.isNaN(date.getTime())) return value;
  return new Intl.DateTimeFormat(locale, withTime ? { dateStyle: 'medium', timeStyle: 'short' } : { dateStyle: 'medium' }).format(date);
}
