// Credit balances as the member balance command returns them: a bare number or numeric text,
// or a record whose field names differ between account kinds and cloud versions. Every reader
// here is total: an unknown shape gives null, never an error.

export interface BalanceSummary {
  credits: number | null;
  parentUsername: string | null;
  parentCredits: number | null;
}

const CREDIT_KEYS = ['totalAvailableCredits', 'credits', 'credit', 'balance'] as const;
const PARENT_NAME_KEYS = ['parentUsername', 'parentUserName', 'parentName', 'parentAccount', 'parent_account'] as const;
const PARENT_CREDIT_KEYS = ['parentTotalAvailableCredits', 'parentTotalBalance', 'parentBalance', 'parentCredits', 'parentCredit'] as const;

// Balances at or below this are shown as a warning.
export const LOW_CREDITS_LIMIT = 5000;

// A finite number, or a text that is one once trimmed and freed of thousands commas.
export function parseCreditNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const text = value.trim().replace(/,/g, '');
  if (text === '') return null;
  const number = Number(text);
  return Number.isFinite(number) ? number : null;
}

function firstNumber(record: Record<string, unknown>, keys: readonly string[]): number | null {
  for (const key of keys) {
    const number = parseCreditNumber(record[key]);
    if (number !== null) return number;
  }
  return null;
}

function firstText(record: Record<string, unknown>, keys: readonly string[]): string | null {
  for (const key of keys) {
    const value = record[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return null;
}

export function readBalanceSummary(record: unknown): BalanceSummary {
  const own = parseCreditNumber(record);
  if (own !== null || record === null || typeof record !== 'object' || Array.isArray(record)) {
    return { credits: own, parentUsername: null, parentCredits: null };
  }
  const fields = record as Record<string, unknown>;
  return {
    credits: firstNumber(fields, CREDIT_KEYS),
    parentUsername: firstText(fields, PARENT_NAME_KEYS),
    parentCredits: firstNumber(fields, PARENT_CREDIT_KEYS),
  };
}

// Grouped digits with at most two decimals, the same in both interface languages.
const creditFormat = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 2 });

export function formatCredits(value: number | null | undefined): string {
  return value === null || value === undefined || !Number.isFinite(value) ? '--' : creditFormat.format(value);
}

export function isLowCredits(value: number | null | undefined): boolean {
  return value !== null && value !== undefined && value <= LOW_CREDITS_LIMIT;
}
