import { parseCreditNumber } from '../credits';

// The credit ledger as the member transactions command returns it. The cloud has answered in
// several shapes over time (a bare list, a page object, the page nested under `data` or
// `page`) and with several names for the same field; every reader here takes the first key
// present and never throws.

export type Language = 'zh' | 'en';
export type Direction = 'debit' | 'credit';

export interface LedgerRow {
  id: string;
  transactionNo: string;
  rawType: string;
  type: string;
  description: string;
  amount: number | null;
  subscriptionConsumed: number | null;
  topUpConsumed: number | null;
  balance: number | null;
  createdAt: string;
  status: string;
  direction: Direction;
}

export interface LedgerPage {
  rows: LedgerRow[];
  total: number | null;
  pages: number | null;
  pageNum: number | null;
  pageSize: number | null;
}

export const LEDGER_PAGE_SIZE = 30;

type Fields = Record<string, unknown>;

const isRecord = (value: unknown): value is Fields => value !== null && typeof value === 'object' && !Array.isArray(value);

const present = (value: unknown) => value !== undefined && value !== null && !(typeof value === 'string' && value.trim() === '');

function firstPresent(record: Fields, keys: readonly string[]): unknown {
  for (const key of keys) if (present(record[key])) return record[key];
  return undefined;
}

function firstNumber(record: Fields, keys: readonly string[]): number | null {
  for (const key of keys) {
    const number = parseCreditNumber(record[key]);
    if (number !== null) return number;
  }
  return null;
}

const asText = (value: unknown): string => (present(value) ? String(value).trim() : '');

// Type keys with their Chinese names and the labels shown in each language.
const TYPES: Record<string, { zh: string; en: string }> = {
  RECHARGE: { zh: '充值', en: 'Recharge' },
  CONSUME: { zh: '消费', en: 'Consume' },
  FREEZE: { zh: '冻结', en: 'Freeze' },
  REFUND: { zh: '退款', en: 'Refund' },
  UNFREEZE: { zh: '解冻', en: 'Unfreeze' },
  ADJUST: { zh: '调整', en: 'Adjustment' },
  COMMITMENT: { zh: '承诺', en: 'Commitment' },
  COMMITMENT_CANCEL: { zh: '取消承诺', en: 'Cancel commitment' },
  COMMITMENT_SETTLE: { zh: '承诺结算', en: 'Commitment settlement' },
};
const TYPE_BY_NAME = new Map<string, string>();
for (const [key, label] of Object.entries(TYPES)) {
  TYPE_BY_NAME.set(key, key);
  TYPE_BY_NAME.set(label.zh, key);
}

const STATUSES: { names: string[]; zh: string; en: string }[] = [
  { names: ['0', 'PENDING', '待处理'], zh: '待处理', en: 'Pending' },
  { names: ['1', 'SUCCESS', '成功'], zh: '成功', en: 'Success' },
  { names: ['2', 'FAILED', '失败'], zh: '失败', en: 'Failed' },
  { names: ['3', 'REFUNDED', '已退款'], zh: '已退款', en: 'Refunded' },
  { names: ['4', 'CANCELLED', 'CANCELED', '已取消'], zh: '已取消', en: 'Cancelled' },
];
const STATUS_BY_NAME = new Map<string, (typeof STATUSES)[number]>();
for (const status of STATUSES) for (const name of status.names) STATUS_BY_NAME.set(name, status);

// A status the table does not know: its name when the cloud sends one, else a plain word in
// place of an internal code ("ON_HOLD" reads "On hold" in English, "其他状态" in Chinese), else
// the text as it came.
const OTHER_STATUS = { zh: '其他状态', en: 'Other status' } as const;
const STATUS_CODE = /^[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*$/;
const NUMERIC_CODE = /^-?\d+$/;

function otherStatus(raw: string, language: Language): string {
  if (STATUS_CODE.test(raw)) {
    if (language === 'zh') return OTHER_STATUS.zh;
    const words = raw.toLowerCase().replace(/_/g, ' ');
    return words.charAt(0).toUpperCase() + words.slice(1);
  }
  if (NUMERIC_CODE.test(raw)) return OTHER_STATUS[language];
  return raw;
}

// Times as "YYYY-MM-DD HH:mm:ss". One with a zone (ISO "…T06:47:00+08:00", "…Z") or a Unix
// time in seconds or milliseconds is shown in this computer's time; a plain date and time is
// already the wall time and keeps its digits; anything else is shown as it came.
const PLAIN_TIME = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?$/;
const ZONED_TIME = /^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(?::\d{2})?(?:\.\d+)?(?:Z|[+-]\d{2}:?\d{2})$/i;
const UNIX_TIME = /^\d{10}(?:\d{3})?$/;

const two = (value: number) => String(value).padStart(2, '0');

export function formatLedgerTime(raw: string, timeZone?: string): string {
  const text = raw.trim();
  const plain = PLAIN_TIME.exec(text);
  if (plain) return `${plain[1]} ${plain[2]}:${plain[3]}:${plain[4] ?? '00'}`;
  let date: Date | null = null;
  if (ZONED_TIME.test(text)) date = new Date(text.replace(' ', 'T'));
  else if (UNIX_TIME.test(text)) date = new Date(text.length === 10 ? Number(text) * 1000 : Number(text));
  if (!date || Number.isNaN(date.getTime())) return text;
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat('en-US', {
      timeZone,
      hourCycle: 'h23',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
    })
      .formatToParts(date)
      .map((part) => [part.type, part.value]),
  );
  const [year, month, day, hour, minute, second] = ['year', 'month', 'day', 'hour', 'minute', 'second'].map((k) => Number(parts[k]));
  return `${year}-${two(month)}-${two(day)} ${two(hour)}:${two(minute)}:${two(second)}`;
}

// Looked up as written (trimmed), then in upper case.
function lookup<T>(table: Map<string, T>, raw: string): T | undefined {
  return table.get(raw) ?? table.get(raw.toUpperCase());
}

export function typeKey(raw: string): string | undefined {
  return lookup(TYPE_BY_NAME, raw.trim());
}

export function typeLabel(raw: string, language: Language): string {
  const key = typeKey(raw);
  if (key) return TYPES[key][language];
  return raw.trim() || '-';
}

const DEBIT_TYPES = new Set(['CONSUME', 'FREEZE']);
const CREDIT_TYPES = new Set(['RECHARGE', 'REFUND', 'UNFREEZE']);

export function direction(rawType: string, amount: number | null): Direction {
  const key = typeKey(rawType);
  if (key && DEBIT_TYPES.has(key)) return 'debit';
  if (key && CREDIT_TYPES.has(key)) return 'credit';
  return amount !== null && amount < 0 ? 'debit' : 'credit';
}

const ID_KEYS = ['id', 'transactionId', 'transactionNo', 'orderNo', 'serialNo'];
const NO_KEYS = ['transactionNo', 'transaction_no', 'transactionId', 'orderNo', 'serialNo'];
const TYPE_KEYS = ['transactionType', 'changeType', 'type', 'bizType'];
const DESCRIPTION_KEYS = ['description', 'remark', 'title', 'source', 'memo', 'bizTypeName', 'typeName', 'businessType'];
const AMOUNT_KEYS = ['amount', 'changeAmount', 'credits', 'credit', 'integral', 'num'];
const BALANCE_KEYS = ['afterBalance', 'balance', 'surplusCredits', 'remainCredits'];
const TIME_KEYS = ['createTime', 'createdAt', 'gmtCreate', 'time', 'transactionTime'];
const STATUS_KEYS = ['status', 'statusCode', 'statusEnum', 'statusName'];

export function readLedgerRow(value: unknown, index: number, language: Language): LedgerRow {
  const record = isRecord(value) ? value : {};
  const rawType = asText(firstPresent(record, TYPE_KEYS));
  const type = typeLabel(rawType, language);
  const amount = firstNumber(record, AMOUNT_KEYS);

  let description = asText(firstPresent(record, DESCRIPTION_KEYS));
  if (!description) description = typeKey(rawType) === 'RECHARGE' ? type : '-';

  const rawStatus = asText(firstPresent(record, STATUS_KEYS));
  const statusName = asText(record.statusName);
  const known = rawStatus ? lookup(STATUS_BY_NAME, rawStatus) : undefined;
  const status = known ? known[language] : statusName || (rawStatus ? otherStatus(rawStatus, language) : '-');

  return {
    id: asText(firstPresent(record, ID_KEYS)) || `row-${index}`,
    transactionNo: asText(firstPresent(record, NO_KEYS)) || '-',
    rawType,
    type,
    description,
    amount,
    subscriptionConsumed: parseCreditNumber(record.subscriptionConsumed),
    topUpConsumed: parseCreditNumber(record.topUpConsumed),
    balance: firstNumber(record, BALANCE_KEYS),
    createdAt: formatLedgerTime(asText(firstPresent(record, TIME_KEYS))),
    status,
    direction: direction(rawType, amount),
  };
}

const ROW_KEYS = ['records', 'rows', 'list', 'items', 'data'];

// The record list of a reply and the object that held it (where its totals may sit too).
function findRows(reply: unknown): { list: unknown[]; holder: Fields | null } {
  if (Array.isArray(reply)) return { list: reply, holder: null };
  if (!isRecord(reply)) return { list: [], holder: null };
  for (const key of ROW_KEYS) {
    const value = reply[key];
    if (Array.isArray(value)) return { list: value, holder: reply };
  }
  for (const key of [...ROW_KEYS, 'page']) {
    const inner = reply[key];
    if (!isRecord(inner)) continue;
    for (const innerKey of ROW_KEYS) {
      const value = inner[innerKey];
      if (Array.isArray(value)) return { list: value, holder: inner };
    }
  }
  return { list: [], holder: null };
}

function totalsFrom(places: Fields[], keys: readonly string[]): number | null {
  for (const place of places) {
    const number = firstNumber(place, keys);
    if (number !== null) return number;
  }
  return null;
}

export function readLedgerPage(reply: unknown, language: Language): LedgerPage {
  const { list, holder } = findRows(reply);
  const places: Fields[] = [];
  if (isRecord(reply)) {
    places.push(reply);
    if (isRecord(reply.page)) places.push(reply.page);
  }
  if (holder && !places.includes(holder)) places.push(holder);
  return {
    rows: list.map((entry, index) => readLedgerRow(entry, index, language)),
    total: totalsFrom(places, ['total', 'totalCount', 'count']),
    pages: totalsFrom(places, ['pages', 'totalPages', 'pageCount']),
    pageNum: totalsFrom(places, ['pageNum', 'current', 'page']),
    pageSize: totalsFrom(places, ['pageSize', 'size', 'limit']),
  };
}

// The page count, or null when the reply gives no usable total.
export function totalPages(page: Pick<LedgerPage, 'pages' | 'total'>, pageSize = LEDGER_PAGE_SIZE): number | null {
  if (page.pages !== null && page.pages > 0) return page.pages;
  if (page.total !== null && page.total > 0) return Math.ceil(page.total / pageSize);
  return null;
}

// With no known total a full page suggests there may be more.
export function hasNextPage(current: number, page: Pick<LedgerPage, 'pages' | 'total' | 'rows'>, pageSize = LEDGER_PAGE_SIZE): boolean {
  const count = totalPages(page, pageSize);
  if (count !== null) return current < count;
  return page.rows.length >= pageSize;
}

// "+1,234" or "-56.5" by the row's direction; "--" without an amount.
export function signedAmount(row: Pick<LedgerRow, 'amount' | 'direction'>, format: (value: number) => string): string {
  if (row.amount === null) return '--';
  return `${row.direction === 'debit' ? '-' : '+'}${format(Math.abs(row.amount))}`;
}
