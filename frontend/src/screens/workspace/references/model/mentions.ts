import type { MediaKind } from './mediaKinds';
import { itemsInOrder, type ReferenceLists, type ReferenceListKey } from './referenceLists';

// "@" mentions in a prompt: the items a user may name, when the list opens, and what a choice
// inserts.

export interface MentionItem {
  id: string;
  label: string;
  kind: MediaKind;
  previewUrl?: string;
}

/** Every item of the lists in creation order; the whitelist only while its area is shown. */
export function mentionItemsOf(lists: ReferenceLists, includeWhitelist: boolean): MentionItem[] {
  const keys: ReferenceListKey[] = includeWhitelist ? ['assetWhitelist', 'images', 'videos', 'audios'] : ['images', 'videos', 'audios'];
  return itemsInOrder(lists, keys).map(({ id, label, kind, previewUrl }) => ({ id, label, kind, previewUrl }));
}

/** The list opens while the caret stands right after an "@". */
export const mentionOpensAt = (text: string, caret: number) => caret > 0 && caret <= text.length && text[caret - 1] === '@';

export interface TextWithCaret {
  text: string;
  caret: number;
}

// Inserts "@<label> " in place of the selection; an "@" right before it (the one just typed)
// is reused rather than doubled.
export function insertMention(text: string, selectionStart: number, selectionEnd: number, label: string): TextWithCaret {
  const start = Math.max(0, Math.min(selectionStart, text.length));
  const end = Math.max(start, Math.min(selectionEnd, text.length));
  const inserted = `${mentionOpensAt(text, start) ? '' : '@'}${label} `;
  return { text: text.slice(0, start) + inserted + text.slice(end), caret: start + inserted.length };
}

/** ArrowDown (+1) and ArrowUp (-1) cycle through the list. */
export function cycleIndex(current: number, step: 1 | -1, count: number): number {
  if (count <= 0) return 0;
  return (((current + step) % count) + count) % count;
}
