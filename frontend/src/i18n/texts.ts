import i18next, { type i18n as I18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { distributionProfile, readStoredUiLanguage, tableLanguage, type TableLanguage, type UiLanguage } from '../services/edition';
import en from './en.json';
import accountEn from './families/account.en.json';
import accountZh from './families/account.zh.json';
import viewersEn from './families/viewers.en.json';
import viewersZh from './families/viewers.zh.json';
import frontDoorEn from './families/front-door.en.json';
import frontDoorZh from './families/front-door.zh.json';
import zh from './zh.json';

// One text table per table language: a tree of groups whose leaves are texts, addressed by
// dotted keys. These lists hold what every window may show before any screen chunk is in (the
// common texts, start-up errors, the front door's notices, the bare player's title) and the
// account menu's texts, which several families share. A screen family's own pair of trees joins
// the tables with the chunk that reaches the family (`addTextFamily`), so no window's entry
// carries the texts of another window or section.
type TextTree = { [key: string]: string | TextTree };
const zhTrees: TextTree[] = [zh, accountZh, viewersZh, frontDoorZh];
const enTrees: TextTree[] = [en, accountEn, viewersEn, frontDoorEn];

function mergeInto(out: TextTree, tree: TextTree): void {
  for (const [key, value] of Object.entries(tree)) {
    const current = out[key];
    if (typeof value === 'object' && typeof current === 'object') mergeInto(current, value);
    else out[key] = typeof value === 'object' ? structuredClone(value) : value;
  }
}

function merge(trees: TextTree[]): TextTree {
  const out: TextTree = {};
  for (const tree of trees) {
    for (const [key, value] of Object.entries(tree)) {
      const current = out[key];
      out[key] = typeof value === 'object' && typeof current === 'object' ? merge([current, value]) : value;
    }
  }
  return out;
}

export const textTables: Record<TableLanguage, TextTree> = { zh: merge(zhTrees), en: merge(enTrees) };

// Every text instance made on this page, so that texts arriving later reach them too.
const instances = new Set<I18n>();

/**
 * The texts of a family that loads with its own chunk (a workspace section's screens and model):
 * the family's module adds them when it is first evaluated, before anything of it draws or
 * looks a text up, so the entry script carries only the texts of what every window shows.
 */
export function addTextFamily(trees: Record<TableLanguage, TextTree>): void {
  for (const language of ['zh', 'en'] as const) {
    mergeInto(textTables[language], trees[language]);
    for (const instance of instances) instance.addResourceBundle(language, 'translation', trees[language], true, true);
  }
}

function lookup(tree: TextTree, key: string): string | undefined {
  let node: string | TextTree | undefined = tree;
  for (const part of key.split('.')) node = node && typeof node === 'object' ? node[part] : undefined;
  return typeof node === 'string' ? node : undefined;
}

// A numeric `count` picks the key's plural form ("key_one", "key_other", by the language's
// plural rules), as i18next does; a key without plural forms stands for every count.
const pluralRules: Record<TableLanguage, Intl.PluralRules> = { zh: new Intl.PluralRules('zh'), en: new Intl.PluralRules('en') };

function pluralLookup(tree: TextTree, language: TableLanguage, key: string, count: unknown): string | undefined {
  if (typeof count !== 'number') return lookup(tree, key);
  return lookup(tree, `${key}_${pluralRules[language].select(count)}`) ?? lookup(tree, key);
}

/**
 * The text of a dotted key in a table language, the Chinese one when that table lacks it, else the
 * key; `{{name}}` placeholders filled, and a numeric `count` choosing the plural form. For pure
 * model code that chooses texts without i18next.
 */
export function tableText(language: TableLanguage, key: string, vars: Record<string, string | number> = {}): string {
  const template =
    pluralLookup(textTables[language], language, key, vars.count) ?? pluralLookup(textTables.zh, 'zh', key, vars.count) ?? key;
  return template.replace(/\{\{(\w+)\}\}/g, (whole, name: string) => (name in vars ? String(vars[name]) : whole));
}

export const fallbackTableLanguage: TableLanguage = tableLanguage(distributionProfile.uiLanguage);

// A fresh text instance in the given interface language. Lookups go to the current table, then
// the fallback (Chinese) table, then the default value, then the key itself; placeholders are
// inserted unescaped (React escapes what it renders); a numeric `count` picks a key's plural
// form ("…_one", "…_other") where the key has them, else the key itself.
export function createI18n(uiLanguage: UiLanguage): I18n {
  const instance = i18next.createInstance();
  instances.add(instance);
  void instance.use(initReactI18next).init({
    lng: tableLanguage(uiLanguage),
    fallbackLng: fallbackTableLanguage,
    supportedLngs: ['zh', 'en'],
    resources: { zh: { translation: textTables.zh }, en: { translation: textTables.en } },
    nsSeparator: false,
    keySeparator: '.',
    pluralSeparator: '_',
    interpolation: { escapeValue: false },
    returnNull: false,
    initAsync: false,
  });
  return instance;
}

export interface PageLanguage {
  uiLanguage: UiLanguage;
  i18n: I18n;
}

let pageLanguage: PageLanguage | undefined;

// The page's language, chosen once before the first render: the stored choice, else the
// region's own language. The document's language attribute carries the full tag.
export function startPageLanguage(region: string = distributionProfile.region): PageLanguage {
  if (!pageLanguage) {
    const uiLanguage = readStoredUiLanguage(region);
    document.documentElement.lang = uiLanguage;
    pageLanguage = { uiLanguage, i18n: createI18n(uiLanguage) };
  }
  return pageLanguage;
}

// Tests start each page anew.
export function resetPageLanguage(): void {
  pageLanguage = undefined;
}
