import profile from './edition.json';

// The page's copy of the edition profile. It agrees with the native profile and the
// distribution block on every shared key (a native test compares them), and nothing may change
// it at run time.
export interface DistributionProfile {
  readonly channel: string;
  readonly productName: string;
  readonly technicalName: string;
  readonly identifier: string;
  readonly updaterEndpoint: string;
  readonly region: string;
  readonly uiLanguage: string;
  readonly deepLinkScheme: string;
  readonly themeStorageKey: string;
  readonly updateDismissedKey: string;
  readonly regionStorageKey: string;
  readonly uiLanguageStorageKey: string;
  readonly registerUrl: string;
  readonly releaseNotesUrl: string;
}

export const distributionProfile: DistributionProfile = Object.freeze({ ...profile });

export type Region = 'CN' | 'EN';
export type UiLanguage = 'zh-CN' | 'en-US';
export type TableLanguage = 'zh' | 'en';

export function normalizeRegion(value: unknown): Region {
  return typeof value === 'string' && value.trim().toUpperCase() === 'EN' ? 'EN' : 'CN';
}

export function regionUiLanguage(region: unknown): UiLanguage {
  return normalizeRegion(region) === 'EN' ? 'en-US' : 'zh-CN';
}

// Only the two full tags count as a choice; anything else is the region's own language.
export function normalizeUiLanguage(value: unknown, region: unknown = 'CN'): UiLanguage {
  const trimmed = typeof value === 'string' ? value.trim() : '';
  return trimmed === 'en-US' || trimmed === 'zh-CN' ? trimmed : regionUiLanguage(region);
}

export function tableLanguage(tag: string): TableLanguage {
  return tag.startsWith('en') ? 'en' : 'zh';
}

function pageStorage(): Storage | undefined {
  return typeof window === 'undefined' ? undefined : window.localStorage;
}

// Storage failures never reach the caller: reading falls back to the region's language.
export function readStoredUiLanguage(region: unknown = distributionProfile.region): UiLanguage {
  if (typeof window === 'undefined') return regionUiLanguage(region);
  try {
    return normalizeUiLanguage(pageStorage()?.getItem(distributionProfile.uiLanguageStorageKey), region);
  } catch (error) {
    console.warn('[region] Failed to read stored UI language', error);
    return regionUiLanguage(region);
  }
}

export function persistRegion(): void {
  if (typeof window === 'undefined') return;
  try {
    pageStorage()?.setItem(distributionProfile.regionStorageKey, distributionProfile.region);
  } catch (error) {
    console.warn('[region] Failed to persist distribution region', error);
  }
}

export function persistUiLanguage(tag: unknown): void {
  if (typeof window === 'undefined') return;
  try {
    pageStorage()?.setItem(distributionProfile.uiLanguageStorageKey, normalizeUiLanguage(tag, distributionProfile.region));
  } catch (error) {
    console.warn('[region] Failed to persist UI language', error);
  }
}
