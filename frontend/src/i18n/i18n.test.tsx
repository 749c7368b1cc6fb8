import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useTranslation } from 'react-i18next';
import { createI18n, UiLanguageProvider, useUiLanguage } from '.';
import en from './en.json';
import zh from './zh.json';
import { addTextFamily, resetPageLanguage, startPageLanguage, tableText } from './texts';

afterEach(() => {
  vi.restoreAllMocks();
  resetPageLanguage();
  document.documentElement.lang = 'zh-CN';
});

type Tree = { [key: string]: string | Tree };
function keysOf(tree: Tree, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([key, value]) =>
    typeof value === 'string' ? [`${prefix}${key}`] : keysOf(value, `${prefix}${key}.`),
  );
}

describe('language at page load', () => {
  it.each([
    ['nothing stored, China edition', null, 'CN', 'zh-CN', 'zh'],
    ['nothing stored, overseas edition', null, 'EN', 'en-US', 'en'],
    ['a full tag with blanks', ' en-US ', 'CN', 'en-US', 'en'],
    ['a bare "en" is no choice', 'en', 'CN', 'zh-CN', 'zh'],
    ['Chinese chosen in the overseas edition', 'zh-CN', 'EN', 'zh-CN', 'zh'],
  ])('%s', (_name, stored, region, tag, table) => {
    if (stored !== null) window.localStorage.setItem('quorvel.uiLanguage', stored);
    const page = startPageLanguage(region);
    expect(page.uiLanguage).toBe(tag);
    expect(page.i18n.language).toBe(table);
    expect(document.documentElement.lang).toBe(tag);
  });

  it('storage that cannot be read gives the region’s language, with a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(startPageLanguage('EN').uiLanguage).toBe('en-US');
    expect(warn).toHaveBeenCalledWith('[region] Failed to read stored UI language', expect.any(Error));
  });
});

describe('lookup', () => {
  it('falls back to the Chinese table, then the default text, then the key', () => {
    const i18n = createI18n('en-US');
    i18n.addResource('zh', 'translation', 'probe.onlyChinese', '只有中文');
    expect(i18n.t('probe.onlyChinese')).toBe('只有中文');
    expect(i18n.t('probe.missing', { defaultValue: '默认' })).toBe('默认');
    expect(i18n.t('probe.missing')).toBe('probe.missing');
    expect(i18n.t('common.cancel')).toBe('Cancel');
  });

  it('fills placeholders as they are: numbers, markup as text, colons in values and keys', () => {
    const i18n = createI18n('zh-CN');
    i18n.addResource('zh', 'translation', 'probe.count', '共 {{count}} 项：{{name}}');
    expect(i18n.t('probe.count', { count: 3, name: '<b>x</b>' })).toBe('共 3 项：<b>x</b>');
    expect(i18n.t('a:b', { defaultValue: 'kept' })).toBe('kept');
  });

  it('a count picks the plural form where the key has one, in i18next and in the table lookup alike', () => {
    const i18n = createI18n('en-US');
    i18n.addResource('en', 'translation', 'probe.clips_one', '{{count}} clip');
    i18n.addResource('en', 'translation', 'probe.clips_other', '{{count}} clips');
    i18n.addResource('en', 'translation', 'probe.plain', '{{count}} items');
    expect([0, 1, 2].map((count) => i18n.t('probe.clips', { count }))).toEqual(['0 clips', '1 clip', '2 clips']);
    expect(i18n.t('probe.plain', { count: 1 })).toBe('1 items');
    addTextFamily({
      zh: { probe: { files_one: '{{count}} 个文件', files_other: '{{count}} 个文件' } },
      en: { probe: { files_one: '{{count}} file', files_other: '{{count}} files' } },
    });
    expect([1, 2].map((count) => tableText('en', 'probe.files', { count }))).toEqual(['1 file', '2 files']);
    expect(tableText('zh', 'probe.files', { count: 1 })).toBe('1 个文件');
    // Without a count the key is taken as it is.
    expect(tableText('en', 'probe.files')).toBe('probe.files');
  });

  it('a value holding markup is shown as text, not markup', () => {
    const i18n = createI18n('zh-CN');
    i18n.addResource('zh', 'translation', 'probe.name', '名称：{{name}}');
    function Probe() {
      const { t } = useTranslation();
      return <p data-testid="probe">{t('probe.name', { name: '<b>粗</b>' })}</p>;
    }
    render(
      <UiLanguageProvider i18n={i18n}>
        <Probe />
      </UiLanguageProvider>,
    );
    expect(screen.getByTestId('probe').textContent).toBe('名称：<b>粗</b>');
    expect(screen.getByTestId('probe').querySelector('b')).toBeNull();
  });

  it('both tables have the same keys, and no leaf is empty', () => {
    expect(keysOf(en).sort()).toEqual(keysOf(zh).sort());
    // Every family's pair of files as well.
    const files = import.meta.glob<Tree>('./**/*.json', { eager: true, import: 'default' });
    const pairs = Object.keys(files).filter((name) => /(^|[./])zh\.json$/.test(name));
    expect(pairs.length).toBeGreaterThan(1);
    for (const name of pairs) {
      const other = name.replace(/zh\.json$/, 'en.json');
      expect(keysOf(files[other]).sort(), other).toEqual(keysOf(files[name]).sort());
    }
    for (const table of Object.values(files)) {
      for (const key of keysOf(table)) expect(key.split('.').reduce<unknown>((t, k) => (t as Tree)[k], table)).not.toBe('');
    }
  });
});

describe('UiLanguageProvider', () => {
  function Switcher() {
    const { uiLanguage, changeUiLanguage } = useUiLanguage();
    const { t } = useTranslation();
    return (
      <>
        <p>{`${uiLanguage} ${t('common.cancel')}`}</p>
        <button onClick={() => changeUiLanguage('en-US')}>en</button>
        <button onClick={() => changeUiLanguage('fr-FR')}>fr</button>
      </>
    );
  }

  it('changes the texts, the document language and the stored choice; anything else is the region’s default', async () => {
    render(
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <Switcher />
      </UiLanguageProvider>,
    );
    expect(screen.getByText('zh-CN 取消')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'en' }));
    expect(screen.getByText('en-US Cancel')).toBeInTheDocument();
    expect(document.documentElement.lang).toBe('en-US');
    expect(window.localStorage.getItem('quorvel.uiLanguage')).toBe('en-US');
    await userEvent.click(screen.getByRole('button', { name: 'fr' }));
    expect(screen.getByText('zh-CN 取消')).toBeInTheDocument();
    expect(window.localStorage.getItem('quorvel.uiLanguage')).toBe('zh-CN');
  });

  it('a choice that cannot be stored still holds for this page', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    render(
      <UiLanguageProvider i18n={createI18n('zh-CN')}>
        <Switcher />
      </UiLanguageProvider>,
    );
    await act(() => userEvent.click(screen.getByRole('button', { name: 'en' })));
    expect(screen.getByText('en-US Cancel')).toBeInTheDocument();
    expect(warn).toHaveBeenCalledWith('[region] Failed to persist UI language', expect.any(Error));
  });

  it('another open window follows a change, by the channel or by the shared storage, and tells no one', async () => {
    // Two windows joined by one event bus, as the shell joins them.
    const handlers = new Set<(value: unknown) => void>();
    const sent: string[] = [];
    const bus = {
      emit: async (uiLanguage: string) => {
        sent.push(uiLanguage);
        for (const handler of handlers) handler(uiLanguage);
      },
      listen: async (handler: (value: unknown) => void) => {
        handlers.add(handler);
        return () => handlers.delete(handler);
      },
    };
    const Shown = ({ id }: { id: string }) => {
      const { uiLanguage } = useUiLanguage();
      const { t } = useTranslation();
      return <p data-testid={id}>{`${uiLanguage} ${t('common.cancel')}`}</p>;
    };
    render(
      <>
        <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN" channel={bus}>
          <Switcher />
        </UiLanguageProvider>
        <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN" channel={bus}>
          <Shown id="other" />
        </UiLanguageProvider>
      </>,
    );
    await act(async () => undefined); // the listeners are in place
    await userEvent.click(screen.getByRole('button', { name: 'en' }));
    expect(screen.getByTestId('other')).toHaveTextContent('en-US Cancel');
    expect(sent).toEqual(['en-US']);

    // A window whose shell event went astray still follows the stored choice.
    act(() => {
      window.localStorage.setItem('quorvel.uiLanguage', 'zh-CN');
      window.dispatchEvent(new StorageEvent('storage', { key: 'quorvel.uiLanguage', newValue: 'zh-CN' }));
    });
    expect(screen.getByTestId('other')).toHaveTextContent('zh-CN 取消');
    expect(screen.getByText('zh-CN 取消', { selector: 'p:not([data-testid])' })).toBeInTheDocument();
    expect(sent).toEqual(['en-US']);
  });

  it('useUiLanguage outside the provider names the mistake', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const Orphan = () => <p>{useUiLanguage().uiLanguage}</p>;
    expect(() => render(<Orphan />)).toThrow('useUiLanguage must be used within UiLanguageProvider');
  });
});
