// Web checkout for overseas accounts: the edition site's billing page, signed in through a
// one-time hand-off token.

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

// The token of a hand-off reply: its `token` field, or the reply itself when it is a text.
export function handoffToken(reply: unknown): string | null {
  const value = isRecord(reply) ? reply.token : reply;
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

export const CHECKOUT_PAGE = '/billing/recharge?handoff={token}';

// The billing page on the site's origin; without a token it opens without the query.
export function checkoutUrl(siteUrl: string, token: string | null): string {
  const origin = new URL(siteUrl).origin;
  if (token === null) return `${origin}${CHECKOUT_PAGE.slice(0, CHECKOUT_PAGE.indexOf('?'))}`;
  return `${origin}${CHECKOUT_PAGE.replace('{token}', encodeURIComponent(token))}`;
}
