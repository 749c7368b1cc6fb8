// What the billing windows need of the signed-in session. The root passes its session value;
// the billing family never reaches into the sign-in family itself.
export interface BillingAccount {
  region: string;
  uiLanguage: string;
  userInfo: Record<string, unknown> | null;
  refreshSession(options?: { silent?: boolean }): Promise<void>;
}

// The payer's member number as text: `memberId`, else `id`, else empty.
export function memberIdOf(userInfo: Record<string, unknown> | null): string {
  for (const key of ['memberId', 'id'] as const) {
    const value = userInfo?.[key];
    if ((typeof value === 'string' || typeof value === 'number') && String(value).trim() !== '') return String(value).trim();
  }
  return '';
}
