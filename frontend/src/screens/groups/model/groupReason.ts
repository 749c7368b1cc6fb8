import type { TextLanguage } from '../../assets';
import { groupsText } from './language';

// A group's reason is stored as it was written: by the grouping task, in the task language, or by
// the boundary adjustment, in Chinese. The reasons of known wording are shown in the interface
// language; anything else (a reason the model wrote freely, one the user typed) is shown as it is.
// Only what is shown changes: the group files keep their reasons word for word.

const REASON_KEYS = ['consecutive', 'adjusted'] as const;
const LANGUAGES: readonly TextLanguage[] = ['zh', 'en'];

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A template as a whole-text pattern: each placeholder takes a number, blanks around it optional.
function templatePattern(template: string): RegExp {
  const source = template
    .split(/(\{\{\w+\}\})/)
    .map((part) => {
      const name = /^\{\{(\w+)\}\}$/.exec(part)?.[1];
      return name ? `\\s*(?<${name}>\\d+(?:\\.\\d+)?)\\s*` : escapeRegExp(part).replace(/\s+/g, '\\s*');
    })
    .join('');
  return new RegExp(`^${source}$`);
}

/** The reason as the interface shows it: a reason of known wording in `language`, any other as it is. */
export function shownGroupReason(reason: string, language: TextLanguage): string {
  const text = reason.trim();
  for (const key of REASON_KEYS) {
    for (const written of LANGUAGES) {
      const match = templatePattern(groupsText(written, `reasons.${key}`)).exec(text);
      if (match) return groupsText(language, `reasons.${key}`, { ...match.groups });
    }
  }
  return reason;
}
