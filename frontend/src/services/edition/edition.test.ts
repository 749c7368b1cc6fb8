import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  distributionProfile,
  normalizeRegion,
  normalizeUiLanguage,
  persistRegion,
  persistUiLanguage,
  readStoredUiLanguage,
  regionUiLanguage,
  tableLanguage,
} from '.';

afterEach(() => vi.restoreAllMocks());

describe('edition profile', () => {
  it('has the fourteen keys and cannot be changed', () => {
    expect(Object.keys(distributionProfile)).toHaveLength(14);
    expect(Object.isFrozen(distributionProfile)).toBe(true);
    expect(() => {
      (distributionProfile as { region: string }).region = 'EN';
    }).toThrow();
    expect(distributionProfile.region).toBe('CN');
  });

  it.each([
    [' en ', 'EN'],
    ['En', 'EN'],
    ['US', 'CN'],
    ['', 'CN'],
    [null, 'CN'],
    [42, 'CN'],
    [undefined, 'CN'],
  ])('region of %j is %s', (value, region) => {
    expect(normalizeRegion(value)).toBe(region);
  });

  it.each([
    ['en-us', 'CN', 'zh-CN'],
    ['en-us', 'EN', 'en-US'],
    [' en-US ', 'CN', 'en-US'],
    ['zh-CN', 'EN', 'zh-CN'],
    ['en', 'CN', 'zh-CN'],
    [null, ' en', 'en-US'],
  ])('interface language of %j in region %s is %s', (value, region, language) => {
    expect(normalizeUiLanguage(value, region)).toBe(language);
  });

  it.each([
    ['en-GB', 'en'],
    ['en-US', 'en'],
    ['fr-FR', 'zh'],
    ['zh-CN', 'zh'],
  ])('table language of %s is %s', (tag, table) => {
    expect(tableLanguage(tag)).toBe(table);
  });

  it('a region gives its language', () => {
    expect(regionUiLanguage('EN')).toBe('en-US');
    expect(regionUiLanguage('CN')).toBe('zh-CN');
  });
});

describe('stored choices', () => {
  it('reads the stored tag, else the region’s language', () => {
    expect(readStoredUiLanguage('CN')).toBe('zh-CN');
    expect(readStoredUiLanguage('EN')).toBe('en-US');
    window.localStorage.setItem('quorvel.uiLanguage', ' en-US ');
    expect(readStoredUiLanguage('CN')).toBe('en-US');
  });

  it('storage failures never reach the caller; they warn', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(readStoredUiLanguage('EN')).toBe('en-US');
    expect(() => persistRegion()).not.toThrow();
    expect(() => persistUiLanguage('en-US')).not.toThrow();
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      '[region] Failed to read stored UI language',
      '[region] Failed to persist distribution region',
      '[region] Failed to persist UI language',
    ]);
  });

  it('writes the region and the normalised language', () => {
    persistRegion();
    persistUiLanguage('fr');
    expect(window.localStorage.getItem('quorvel.region')).toBe('CN');
    expect(window.localStorage.getItem('quorvel.uiLanguage')).toBe('zh-CN');
    persistUiLanguage(' en-US');
    expect(window.localStorage.getItem('quorvel.uiLanguage')).toBe('en-US');
  });
});
