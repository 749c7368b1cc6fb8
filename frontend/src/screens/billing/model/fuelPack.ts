import { parseCreditNumber } from '../credits';

// Fuel packs: one-off credit purchases paid by a WeChat QR code inside the recharge window.

export const DEFAULT_AMOUNTS: readonly number[] = [500, 2000, 10000];
export const CREDITS_PER_YUAN = 250;
export const MIN_CUSTOM_AMOUNT = 20;
export const ORDER_LIFETIME_SECONDS = 180;
export const ORDER_POLL_MS = 3000;

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

// The amounts (yuan) the cloud's "pay_order_prices" value offers; an unreadable value, or one
// without a single positive amount, leaves the defaults.
export function readPriceAmounts(value: unknown): number[] {
  let config = value;
  if (typeof config === 'string') {
    try {
      config = JSON.parse(config);
    } catch {
      return [...DEFAULT_AMOUNTS];
    }
  }
  const list = isRecord(config) ? config.amounts : undefined;
  if (!Array.isArray(list)) return [...DEFAULT_AMOUNTS];
  const amounts = list.map(parseCreditNumber).filter((amount): amount is number => amount !== null && amount > 0);
  return amounts.length > 0 ? amounts : [...DEFAULT_AMOUNTS];
}

// A custom amount: a whole number of yuan, at least the minimum; thousands commas are allowed
// only where they group digits ("1,000", not "1,0,00").
export function parseCustomAmount(text: string): number | null {
  const trimmed = text.trim();
  if (!/^(\d+|\d{1,3}(,\d{3})+)$/.test(trimmed)) return null;
  const amount = Number(trimmed.replace(/,/g, ''));
  return Number.isSafeInteger(amount) && amount >= MIN_CUSTOM_AMOUNT ? amount : null;
}

export const creditsForYuan = (amountYuan: number) => amountYuan * CREDITS_PER_YUAN;

export interface FuelPackOrder {
  orderNo: string;
  amountFen: number;
  qrSvg: string;
  requestId: number;
}

// The order the QR command created, or null when the reply lacks its number or its code.
export function readFuelPackOrder(reply: unknown, amountYuan: number, requestId: number): FuelPackOrder | null {
  if (!isRecord(reply)) return null;
  const orderNo = reply.orderNo;
  const qrSvg = reply.qrSvg;
  if ((typeof orderNo !== 'string' && typeof orderNo !== 'number') || String(orderNo).trim() === '') return null;
  if (typeof qrSvg !== 'string' || qrSvg.trim() === '') return null;
  const amountFen = parseCreditNumber(reply.amount) ?? Math.round(amountYuan * 100);
  return { orderNo: String(orderNo).trim(), amountFen, qrSvg, requestId };
}

export type PayStatus = 'paid' | 'closed' | 'pending';

// The WeChat order's state: "10" paid, "30" closed, anything else still open.
export function readPayStatus(reply: unknown): PayStatus {
  const status = isRecord(reply) ? reply.status : undefined;
  const text = status === undefined || status === null ? '' : String(status).trim();
  if (text === '10') return 'paid';
  if (text === '30') return 'closed';
  return 'pending';
}

// Seconds as "mm:ss".
export function clockText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(whole / 60)).padStart(2, '0')}:${String(whole % 60).padStart(2, '0')}`;
}
