// Items the cloud offers only to programs of at least a given version: older programs do not
// know how to run them.
export const MIN_VERSION_BY_CODE: Readonly<Record<string, string>> = {
  r2v_minimax_h3_cheap: '3.1.6',
};

// "v3.1.6-beta" → [3, 1, 6]; null when any part is not a whole number.
function versionParts(version: string): number[] | null {
  const core = version.trim().replace(/^[vV]/, '').split('-')[0];
  const parts = core.split('.');
  if (!parts.every((part) => /^\d+$/.test(part))) return null;
  return parts.map(Number);
}

// An unreadable version on either side counts as too old, so gated items stay hidden.
export function isVersionAtLeast(version: string, minimum: string): boolean {
  const have = versionParts(version);
  const need = versionParts(minimum);
  if (!have || !need) return false;
  for (let i = 0; i < Math.max(have.length, need.length); i += 1) {
    const a = have[i] ?? 0;
    const b = need[i] ?? 0;
    if (a !== b) return a > b;
  }
  return true;
}

export function isOfferedToVersion(code: unknown, programVersion: string): boolean {
  const minimum = typeof code === 'string' ? MIN_VERSION_BY_CODE[code] : undefined;
  return minimum === undefined || isVersionAtLeast(programVersion, minimum);
}
