import type { ScriptSplitOptions } from '../../../services/projects';
import type { ScriptTextLanguage } from './constants';
import { insertLengthMarkers } from './lengthSplit';
import { hasLengthMarker, normalizeLineEnds, numberLengthMarkers, removeAllMarkers, removeLengthMarkers } from './markers';

// What "Apply" sends to the native split: the marked content and the split options.

export type SplitMode = '' | 'episode' | 'length';

export interface ApplyInput {
  text: string;
  mode: SplitMode;
  splitLength: number;
  /** Length markers were inserted by the routine since the text was last edited. */
  autoMarkersInserted: boolean;
}

export interface ApplyRequest {
  content: string;
  options: ScriptSplitOptions;
}

/** null when the text is blank. */
export function applyRequest(input: ApplyInput, lang: ScriptTextLanguage = 'zh'): ApplyRequest | null {
  const text = normalizeLineEnds(input.text).trim();
  if (!text) return null;
  let content: string;
  if (input.mode === 'length' && !input.autoMarkersInserted && !hasLengthMarker(text)) {
    // Length mode splits at the chosen length even when the button was never pressed.
    content = numberLengthMarkers(insertLengthMarkers(removeAllMarkers(text), input.splitLength, lang).text);
  } else if (input.autoMarkersInserted || hasLengthMarker(text)) {
    content = numberLengthMarkers(text);
  } else {
    content = removeLengthMarkers(text);
  }
  const options: ScriptSplitOptions =
    input.mode === 'length'
      ? { splitMode: 'length', splitLength: input.splitLength }
      : input.mode === 'episode'
        ? { splitMode: 'episode' }
        : {};
  return { content, options };
}

/** The language the native side names the background file in: the task language's. */
export const processLanguageOf = (taskLanguage: string): 'en-US' | 'zh-CN' =>
  taskLanguage.toLowerCase().startsWith('en') ? 'en-US' : 'zh-CN';
