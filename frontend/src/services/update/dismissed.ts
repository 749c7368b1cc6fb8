import { distributionProfile } from '../edition';

// The version of an update the user chose to skip. It is kept in local storage, which every
// window of the program shares, so a skipped version stays skipped in other windows and after a
// restart. Earlier versions of the program kept it under an unprefixed key; the first read moves
// it over.

export const DISMISSED_VERSION_KEY = distributionProfile.updateDismissedKey;
export const LEGACY_DISMISSED_VERSION_KEY = 'dismissedUpdateVersion';

/** The part of `Storage` the dismissed version needs. */
export type DismissedStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export function browserStorage(): DismissedStorage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: storage refused to this page remembers nothing
    return null; // storage refused to this page: nothing is remembered
  }
}

// Storage failures (quota, a refused page) leave the choice unremembered; they never fail a check.
function attempt<T>(run: () => T, fallback: T): T {
  try {
    return run();
  } catch (error) {
    console.warn('[update] dismissed version storage failed', error);
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: storage refused to this page leaves the choice unremembered; it never fails a check
    return fallback;
  }
}

/** The dismissed version, "" when none; moves the older key's value over when the new key is empty. */
export function readDismissedVersion(storage: DismissedStorage | null, key = DISMISSED_VERSION_KEY): string {
  if (!storage) return '';
  return attempt(() => {
    const current = storage.getItem(key) ?? '';
    if (current) return current;
    const legacy = storage.getItem(LEGACY_DISMISSED_VERSION_KEY) ?? '';
    if (!legacy) return '';
    storage.setItem(key, legacy);
    storage.removeItem(LEGACY_DISMISSED_VERSION_KEY);
    return legacy;
  }, '');
}

export function storeDismissedVersion(storage: DismissedStorage | null, version: string, key = DISMISSED_VERSION_KEY): void {
  if (!storage) return;
  attempt(() => {
    storage.setItem(key, version);
    storage.removeItem(LEGACY_DISMISSED_VERSION_KEY);
  }, undefined);
}

export function clearDismissedVersion(storage: DismissedStorage | null, key = DISMISSED_VERSION_KEY): void {
  if (!storage) return;
  attempt(() => {
    storage.removeItem(key);
    storage.removeItem(LEGACY_DISMISSED_VERSION_KEY);
  }, undefined);
}

/** Whether `availableVersion` is the one the user dismissed; an offer without a version never is. */
export function isVersionDismissed(storage: DismissedStorage | null, availableVersion: string, key = DISMISSED_VERSION_KEY): boolean {
  const dismissed = readDismissedVersion(storage, key);
  return availableVersion !== '' && dismissed === availableVersion;
}
