// Loads and plan computations number their requests: only the newest one may apply its result,
// so an older request that finishes later is dropped. Sections use it for latest-only loads.

export interface LatestRequest {
  /** Starts a request; its `isLatest` stays true until a newer one starts (or `cancel`). */
  begin(): { isLatest(): boolean };
  /** Makes every started request stale (the view went away). */
  cancel(): void;
}

export function createLatestRequest(): LatestRequest {
  let current = 0;
  return {
    begin() {
      current += 1;
      const mine = current;
      return { isLatest: () => mine === current };
    },
    cancel() {
      current += 1;
    },
  };
}

/**
 * Runs `load` as a new request of `latest`: answers its value, or null when a newer request started
 * meanwhile; a failure rejects only while the request is still the newest.
 */
export async function latestOnly<T>(latest: LatestRequest, load: () => Promise<T>): Promise<{ value: T } | null> {
  const request = latest.begin();
  try {
    const value = await load();
    return request.isLatest() ? { value } : null;
  } catch (error) {
    if (request.isLatest()) throw error;
    return null;
  }
}
