// The form of an address that may be written to a log: scheme, host and path. Download and
// upload addresses are often pre-signed, and their query carries the signature and the
// credential; a fragment or user information may carry secrets too. None of that reaches a log.
export function urlForLog(url: string): string {
  const text = url.trim();
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    // Not an absolute address: keep what comes before any query or fragment.
    return text.replace(/[?#].*$/s, '');
  }
  // Addresses without a host (data:, blob:, mailto: ...) carry their content in the path.
  if (parsed.host === '' && parsed.protocol !== 'file:') return parsed.protocol;
  return `${parsed.protocol}//${parsed.host}${parsed.pathname}`;
}
