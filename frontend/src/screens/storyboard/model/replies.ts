import { parseAiJson } from '../../../lib/aiJson';
import type { TextLanguage } from '../../assets';
import { storyboardText } from './language';

// A model reply of the storyboard flows read as JSON (a fenced block first, else the whole text,
// else the span from the first "{" to the last "}"). These flows name a reply that holds no JSON
// in their own words, in the interface language, never with the JSON parser's message.

export function parseStoryboardReply(reply: unknown, language: TextLanguage = 'zh'): unknown {
  const text = typeof reply === 'string' ? reply.trim() : '';
  if (!text) throw new Error(storyboardText(language, 'texts.aiEmptyReply'));
  try {
    return parseAiJson(text);
  } catch (error) {
    throw new Error(storyboardText(language, 'texts.aiInvalidJson'), { cause: error });
  }
}
