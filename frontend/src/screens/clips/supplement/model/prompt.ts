import { isJsonObject, type JsonObject } from '../../../../lib/aiJson';
import type { TextLanguage } from '../../../assets';
import { clipsText } from '../../model/language';
import {
  NO_SUBTITLES,
  REFERENCE_LINE_MARKERS,
  REFERENCE_LINE_PREFIX,
  REFERENCE_ITEM_SEPARATOR,
  STYLE_PREFIX,
  VOICE_RULE,
  VOICE_SEPARATOR,
  fileNameOf,
  phraseIn,
  type PromptPhrase,
} from '../../../groups';
import { kindLabelIn, mediaWord, type SupplementReference } from './references';

// The default prompt of a clip revision and the reference information line merged into it.

/** The requirements paragraph of a revision prompt. */
export const SUPPLEMENT_REQUIREMENTS: PromptPhrase = {
  zh:
    '要求：注意透视关系，人物、场景、道具比列协调。增加必要的音效和对白。依据需要演绎场景和道具的大小方位和方向，人物要完全一致。' +
    '人物的心理 OS 不要说出来，只有声音但是嘴不要动。场景参考图中有多个视角，请你灵活理解。',
  en:
    'Requirements: Preserve accurate perspective and keep characters, environments, and props proportionally consistent. ' +
    'Add the necessary sound effects and dialogue. Render the size, position, and direction of scenes and props as the ' +
    'story requires, and keep characters fully consistent. Do not speak characters\u2019 inner monologue aloud; it is heard ' +
    'only as voice, with the mouth still. Scene references show several angles; interpret them flexibly.',
};

export interface SupplementPromptProject {
  style?: { name?: string; description?: string } | null;
}

const SHOT_FIELDS = [
  'scene_number',
  'scene_title',
  'duration',
  'sound_effects',
  'narrator_instructions',
  'voice_type',
  'emotion',
  'voice_content',
  'scene_description',
  'video_description',
];

/** A shot as the prompt shows it: as stored without its translation, or its main fields when it has none. */
function promptShot(shot: JsonObject): JsonObject {
  if ('voice_content_translate' in shot) {
    const { voice_content_translate: _dropped, ...rest } = shot;
    return rest;
  }
  const picked: JsonObject = {};
  for (const key of SHOT_FIELDS) picked[key] = shot[key] ?? '';
  const duration = Number(shot.duration);
  picked.duration = Number.isFinite(duration) ? Math.max(1, duration) : 1;
  return picked;
}

/** The default prompt of the selected shots with the reference line merged in. */
export function buildSupplementPrompt(
  project: SupplementPromptProject,
  shots: readonly JsonObject[],
  references: readonly SupplementReference[],
  language: TextLanguage,
): string {
  const lines = [phraseIn(NO_SUBTITLES, language) + phraseIn(VOICE_SEPARATOR, language) + phraseIn(VOICE_RULE, language)];
  const style = project.style?.description?.trim() || project.style?.name?.trim() || '';
  if (style) lines.push(phraseIn(STYLE_PREFIX, language) + style);
  lines.push(phraseIn(SUPPLEMENT_REQUIREMENTS, language));
  const shown = shots.filter(isJsonObject).map(promptShot);
  if (shown.length > 0) lines.push(JSON.stringify(shown.length === 1 ? shown[0] : shown, null, 2));
  return mergeReferenceLine(lines.join('\n'), references, language);
}

const lineText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  clipsText(language, `supplement.references.${key}`, vars);

function categoryPart(item: SupplementReference, language: TextLanguage): string {
  if (item.source === 'uploaded') return lineText(language, `upload.${item.mediaType}`);
  const named = (label: string) => lineText(language, 'line.named', { label, name: item.name });
  if (item.kind === 'scene' || item.kind === 'prop') return named(kindLabelIn(item.kind === 'scene' ? '场景' : '道具', language));
  if (item.kind === 'character') return named(kindLabelIn(item.referenceSubtype || item.kindCn || '角色', language));
  return named(item.kindCn ? kindLabelIn(item.kindCn, language) : lineText(language, 'line.otherFallback'));
}

const fileOf = (item: SupplementReference) => {
  if (item.source === 'uploaded') {
    const last = item.label.split('·').pop()?.trim();
    if (last) return last;
  }
  return fileNameOf(item.path);
};

/** The reference information line of the items, "" when there are none. */
export function supplementReferenceLine(references: readonly SupplementReference[], language: TextLanguage): string {
  const counts = { image: 0, video: 0, audio: 0 };
  const items = references.map((item) => {
    counts[item.mediaType] += 1;
    const description = [categoryPart(item, language), lineText(language, 'line.fileName', { file: fileOf(item) })].join(
      lineText(language, 'line.join'),
    );
    return lineText(language, 'line.item', { media: mediaWord(item.mediaType, language), number: counts[item.mediaType], description });
  });
  return items.length ? phraseIn(REFERENCE_LINE_PREFIX, language) + items.join(phraseIn(REFERENCE_ITEM_SEPARATOR, language)) : '';
}

const isReferenceLine = (line: string) => REFERENCE_LINE_MARKERS.some((marker) => line.trimStart().startsWith(marker));

/**
 * The prompt with every reference line removed and the new one in place of the first (or first of
 * all when there was none); no references just remove the lines. The requirements paragraph of
 * either language becomes the one of `language`.
 */
export function mergeReferenceLine(prompt: string, references: readonly SupplementReference[], language: TextLanguage): string {
  const line = supplementReferenceLine(references, language);
  if (!prompt.trim()) return line;
  const lines = prompt.split('\n');
  const first = lines.findIndex(isReferenceLine);
  const out: string[] = [];
  lines.forEach((current, index) => {
    if (index === first && line) out.push(line);
    else if (!isReferenceLine(current)) out.push(current);
  });
  if (first < 0 && line) out.unshift(line);
  return withRequirementsIn(out.join('\n'), language);
}

/** The requirements paragraph of either language replaced by the one of `language`. */
export function withRequirementsIn(prompt: string, language: TextLanguage): string {
  const wanted = phraseIn(SUPPLEMENT_REQUIREMENTS, language);
  return prompt.split(SUPPLEMENT_REQUIREMENTS.zh).join(wanted).split(SUPPLEMENT_REQUIREMENTS.en).join(wanted);
}
