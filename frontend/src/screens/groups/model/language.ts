import { addTextFamily, textTables } from '../../../i18n';
import en from '../../../i18n/families/groups.en.json';
import zh from '../../../i18n/families/groups.zh.json';
import type { TextLanguage } from '../../assets';

// The groups family's texts travel with its chunk: they join the text tables when this module
// is first evaluated. The pure model looks them up by the interface language; components use the
// same keys through i18next and import this module before their first draw.
addTextFamily({ zh, en });

type Tree = { [key: string]: string | Tree };

function lookup(tree: Tree, key: string): string | undefined {
  let node: string | Tree | undefined = tree;
  for (const part of key.split('.')) node = node && typeof node === 'object' ? node[part] : undefined;
  return typeof node === 'string' ? node : undefined;
}

/** The text of `key` under the family's `groups.` root, Chinese when English lacks it, placeholders filled. */
export function groupsText(language: TextLanguage, key: string, vars: Record<string, string | number> = {}): string {
  const full = `groups.${key}`;
  const template = lookup(textTables[language], full) ?? lookup(textTables.zh, full) ?? full;
  return template.replace(/\{\{(\w+)\}\}/g, (whole, name: string) => (name in vars ? String(vars[name]) : whole));
}
